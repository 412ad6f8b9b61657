#pragma once

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The result of an operation of the host layer: success, or the errno of the failure with
// the file the failing operation worked on. Every operation that can fail gives one, and
// the caller must look at it. The host layer attaches the file once, where the system call
// failed, so that a caller passes the Status on and writes Message() at the end of its line
// ("Unable to create " + Message() reads "Unable to create in/x.$$$: Permission denied")
// instead of joining a name and a reason by hand.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  // A failure with the given errno; 0 stands for an error the system did not name (EIO).
  // path is the file the failing operation worked on: for an operation on two names, both
  // ("A to B"); empty when it worked on none.
  static Status Error(int error, std::string_view path = {}) {
    return Status(error != 0 ? error : kUnnamed, path);
  }
  static Status Error(int error, std::string_view path, std::string_view other) {
    std::string both(path);
    both += " to ";
    both += other;
    return Error(error, both);
  }
  // The failure of the last system call, by errno, on path.
  static Status FromErrno(std::string_view path = {}) { return Error(errno, path); }

  bool Ok() const { return error_ == 0; }
  // The errno of the failure, 0 on success.
  int Errno() const { return error_; }
  bool Is(int error) const { return error_ == error; }
  // The file the failing operation worked on, as it was named ("A to B" for two names);
  // empty on success and for a failure that names no file.
  std::string_view Path() const { return path_ ? std::string_view(*path_) : std::string_view(); }
  // The system's words for the failure ("No space left on device"); empty on success.
  std::string Reason() const { return Ok() ? std::string() : std::strerror(error_); }
  // ": " and the system's words, as a line about a failure ends where it names the file
  // itself; empty on success.
  std::string Because() const { return Ok() ? std::string() : ": " + Reason(); }
  // The file and the system's words, as a line about a failure ends: "in/0001.pkt:
  // Permission denied"; the words alone for a failure that names no file; empty on success.
  std::string Message() const {
    if (Ok()) return std::string();
    return path_ ? *path_ + Because() : Reason();
  }
  // Reads as the exit code of a program that ends on this failure: the errno, never 0.
  int ExitCode() const { return Ok() ? 0 : error_; }

  // Marks a result as looked at where a failure changes nothing (a clean-up that may
  // find nothing to clean).
  void Ignore() const {}

  friend bool operator==(const Status& a, const Status& b) {
    return a.error_ == b.error_ && a.Path() == b.Path();
  }

 private:
  static constexpr int kUnnamed = 5;  // EIO
  Status(int error, std::string_view path)
      : error_(error), path_(path.empty() ? nullptr : std::make_shared<const std::string>(path)) {}
  int error_ = 0;
  std::shared_ptr<const std::string> path_;  // shared: a Status is copied more than made
};

}  // namespace platform
