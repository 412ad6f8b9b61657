#include "inbound/packet_lock.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace pak {
namespace {

// How often the lock of a packet in use is tried again.
constexpr int kPollMs = 20;

}  // namespace

LockedPacket::Result LockedPacket::Open(const std::string& path) {
  path_ = path;
  // A file that takes the name between the open and the check is tried again, a few times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Release();
    error_ = platform::File::Open(path, platform::OpenMode::kReadPacket, &file_);
    if (error_.Is(ENOENT)) return kGone;
    if (!error_.Ok()) {
      platform::Identify(path, &identity_).Ignore();  // what a rename must still find there
      return kFailed;
    }
    platform::Status locked = file_.TryLock();
    for (int waited = 0; locked.Is(EWOULDBLOCK) && waited < kInUseWaitMs; waited += kPollMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      locked = file_.TryLock();
    }
    if (locked.Is(EWOULDBLOCK)) {
      Release();
      return kInUse;
    }
    if (!locked.Ok() && !locked.Is(ENOLCK) && !locked.Is(EOPNOTSUPP) && !locked.Is(EINVAL)) {
      error_ = locked;
      Release();
      return kFailed;
    }
    error_ = file_.Identify(&identity_);
    if (!error_.Ok()) {
      Release();
      return kFailed;
    }
    platform::FileIdentity named;
    platform::Status status = platform::Identify(path, &named);
    if (status.Is(ENOENT)) {
      Release();
      error_ = status;
      return kGone;
    }
    if (status.Ok() && named.SameFile(identity_)) return kLocked;
  }
  Release();
  return kInUse;
}

std::unique_ptr<BufferedStream> LockedPacket::Reader(size_t buffer_size) const {
  platform::File copy;
  file_.Duplicate(&copy).Ignore();  // a copy that did not open reads as an unreadable file
  return std::make_unique<BufferedStream>(std::move(copy), buffer_size);
}

platform::Status LockedPacket::CheckUnchanged() const {
  if (!file_.IsOpen()) {
    // A file that could not be opened: its name must still stand for it as it was.
    platform::FileIdentity named;
    platform::Status status = platform::Identify(path_, &named);
    if (!status.Ok()) return status;
    return identity_.Inode != 0 && named.Unchanged(identity_) ? platform::Status()
                                                              : platform::Status::Error(ESTALE);
  }
  platform::FileIdentity now;
  platform::Status status = file_.Identify(&now);
  if (!status.Ok()) return status;
  if (!now.Unchanged(identity_)) return platform::Status::Error(ESTALE);
  platform::FileIdentity named;
  status = platform::Identify(path_, &named);
  if (!status.Ok()) return status;
  return named.SameFile(identity_) ? platform::Status() : platform::Status::Error(ESTALE);
}

LockedPacket::Change LockedPacket::Compare() const {
  platform::FileIdentity now, named;
  if (!file_.Identify(&now).Ok()) return kUnknown;
  platform::Status status = platform::Identify(path_, &named);
  if (status.Is(ENOENT)) return kRemoved;
  if (!status.Ok()) return kUnknown;
  if (!named.SameFile(identity_)) return kReplaced;
  return now.Unchanged(identity_) ? kUnchanged : kGrown;
}

void LockedPacket::Release() {
  file_.Close().Ignore();
  identity_ = platform::FileIdentity();
}

}  // namespace pak
