#pragma once

// Stages what another process does while the code under test works, through the host
// layer's operation hook: at a chosen call of a file operation, before the call is carried
// out, a step of the other process runs: a tosser removes a packet, a mailer delivers a new
// file under a name or appends to one, another program takes a lock. A step may also make
// the call itself fail. The steps work on the files directly, not through the host layer, so
// that the code under test sees them as another process's.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault.h"

namespace testing_support {

class Race {
 public:
  // The calls a step comes at.
  using When = std::function<bool(const platform::FileOp& op)>;
  struct Step {
    When At;
    int Nth = 1;              // at the n-th call that At is true for
    std::function<int()> Do;  // the other process's step: an errno for the call, or 0
  };

  // Installs the steps for as long as the race lives.
  explicit Race(std::vector<Step> steps);
  ~Race();
  Race(const Race&) = delete;
  Race& operator=(const Race&) = delete;

  // Whether the step came.
  bool Happened(size_t step) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A call of op whose first name (or, with other, second name) ends in name_end.
Race::When At(platform::Op op, const std::string& name_end, bool other = false);

// Steps of another process, each giving 0 (the call goes on) or the errno of a failure to
// inject into it.
// A new file of these bytes under path, written under another name first and renamed over
// path, as a mailer delivers: whatever path named loses the name.
int ReplaceFile(const std::string& path, const std::string& bytes);
// More bytes at the end of the file at path, as its writer adds them.
int AppendTo(const std::string& path, const std::string& bytes);
// The file at path takes the name to.
int RenameAway(const std::string& path, const std::string& to);
// A new file under a name that is free, as a mailer delivers one.
int Deliver(const std::string& path, const std::string& bytes);

// An exclusive lock another process holds, as a live run of the programs holds its files.
class LockHolder {
 public:
  LockHolder() = default;
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Takes the lock of the file at path (0, or the errno of the failure).
  int Take(const std::string& path);
  // Lets go of it after ms milliseconds, from another thread.
  void ReleaseAfter(int ms);

 private:
  int fd_ = -1;
  std::thread release_;
};

}  // namespace testing_support
