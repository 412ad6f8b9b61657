#include "support/races.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "support/files.h"

namespace testing_support {

struct Race::State {
  std::mutex Mutex;
  std::vector<Step> Steps;
  std::vector<int> Seen;
  std::vector<bool> Came;
};

Race::Race(std::vector<Step> steps) : state_(std::make_shared<State>()) {
  state_->Steps = std::move(steps);
  state_->Seen.assign(state_->Steps.size(), 0);
  state_->Came.assign(state_->Steps.size(), false);
  std::weak_ptr<State> weak = state_;
  platform::SetOperationHook([weak](const platform::FileOp& op) {
    std::shared_ptr<State> state = weak.lock();
    if (!state) return 0;
    std::lock_guard<std::mutex> lock(state->Mutex);
    int error = 0;
    for (size_t i = 0; i < state->Steps.size(); ++i) {
      Step& step = state->Steps[i];
      if (state->Came[i] || !step.At(op) || ++state->Seen[i] != step.Nth) continue;
      state->Came[i] = true;
      if (int injected = step.Do ? step.Do() : 0; injected != 0 && error == 0) error = injected;
    }
    return error;
  });
}

Race::~Race() {
  platform::SetOperationHook(nullptr);
}

bool Race::Happened(size_t step) const {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  return state_->Came[step];
}

Race::When At(platform::Op op, const std::string& name_end, bool other) {
  return [op, name_end, other](const platform::FileOp& call) {
    const std::string& name = other ? call.Other : call.Path;
    return call.Kind == op && name.size() >= name_end.size() &&
           name.compare(name.size() - name_end.size(), name_end.size(), name_end) == 0;
  };
}

int ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string delivered = path + ".delivering";
  WriteFile(delivered, bytes);
  return std::rename(delivered.c_str(), path.c_str()) == 0 ? 0 : errno;
}

int AppendTo(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return errno;
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return whole ? 0 : EIO;
}

int RenameAway(const std::string& path, const std::string& to) {
  return std::rename(path.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int Deliver(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return errno;
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return whole ? 0 : EIO;
}

LockHolder::~LockHolder() {
  if (release_.joinable()) release_.join();
  if (fd_ >= 0) ::close(fd_);
}

int LockHolder::Take(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY);
  if (fd_ < 0) return errno;
  return ::flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

void LockHolder::ReleaseAfter(int ms) {
  const int fd = fd_;
  fd_ = -1;
  release_ = std::thread([fd, ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ::close(fd);
  });
}

}  // namespace testing_support
