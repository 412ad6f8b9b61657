#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace platform {
namespace {

std::function<bool(const std::string&)>& MissingHook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}

}  // namespace

void SetMissingLibraryHook(std::function<bool(const std::string& soname)> missing) {
  MissingHook() = std::move(missing);
}

SharedLibrary::SharedLibrary(const std::string& soname) : soname_(soname) {
  if (MissingHook() && MissingHook()(soname)) {
    error_ = soname + ": cannot open shared object file: No such file or directory";
    return;
  }
  handle_ = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = why ? why : soname + " cannot be opened";
  }
}

SharedLibrary::~SharedLibrary() {
  if (handle_) ::dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* name) {
  if (!handle_) return nullptr;
  void* symbol = ::dlsym(handle_, name);
  if (!symbol && error_.empty()) error_ = soname_ + " has no " + name;
  return symbol;
}

}  // namespace platform
