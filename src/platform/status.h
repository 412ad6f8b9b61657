#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

// The result of an operation of the host layer: success, or the errno of the failure.
// Every operation that can fail gives one, and the caller must look at it.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  // A failure with the given errno; 0 stands for an error the system did not name (EIO).
  static Status Error(int error) { return Status(error != 0 ? error : kUnnamed); }
  // The failure of the last system call, by errno.
  static Status FromErrno() { return Error(errno); }

  bool Ok() const { return error_ == 0; }
  // The errno of the failure, 0 on success.
  int Errno() const { return error_; }
  bool Is(int error) const { return error_ == error; }
  // The system's words for the failure ("No space left on device"); empty on success.
  std::string Reason() const { return Ok() ? std::string() : std::strerror(error_); }
  // ": " and the system's words, as a line about a failure ends; empty on success.
  std::string Because() const { return Ok() ? std::string() : ": " + Reason(); }
  // Reads as the exit code of a program that ends on this failure: the errno, never 0.
  int ExitCode() const { return Ok() ? 0 : error_; }

  // Marks a result as looked at where a failure changes nothing (a clean-up that may
  // find nothing to clean).
  void Ignore() const {}

  friend bool operator==(const Status&, const Status&) = default;

 private:
  static constexpr int kUnnamed = 5;  // EIO
  explicit Status(int error) : error_(error) {}
  int error_ = 0;
};

}  // namespace platform
