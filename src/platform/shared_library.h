#pragma once

// A shared library opened when the program first needs it, rather than by the loader at
// every start: a run that never needs it never pays for it. A library once opened stays
// loaded for the rest of the process, so that opening it again costs only a look-up.

#include <functional>
#include <string>

namespace platform {

class SharedLibrary {
 public:
  // Opens the library of this name (its soname, such as "libz.so.1"), found as the loader
  // finds libraries; Error() says why when it cannot be.
  explicit SharedLibrary(const std::string& soname);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // Why the library or a symbol could not be had; empty while nothing failed.
  const std::string& Error() const { return error_; }

  // The function of this name, as a pointer of type F; null when the library has none (then
  // Error() says so).
  template <typename F>
  F Function(const char* name) {
    return reinterpret_cast<F>(Symbol(name));
  }

 private:
  void* Symbol(const char* name);

  void* handle_ = nullptr;
  std::string soname_;
  std::string error_;
};

// For tests only: while set, a library whose soname the hook answers true for cannot be
// opened, as when it is not installed. Programs never set it.
void SetMissingLibraryHook(std::function<bool(const std::string& soname)> missing);

}  // namespace platform
