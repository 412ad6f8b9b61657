#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/fault.h"

namespace platform {
namespace {

// The errno of a hook's injected failure or of the system call that failed, on path (and
// other, for an operation on two names).
Status Failed(std::string_view path) {
  return Status::FromErrno(path);
}
Status Failed(std::string_view path, std::string_view other) {
  return Status::Error(errno, path, other);
}

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.Device = static_cast<uint64_t>(st.st_dev);
  identity.Inode = static_cast<uint64_t>(st.st_ino);
  identity.Size = static_cast<uint64_t>(st.st_size);
  identity.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.Links = static_cast<uint64_t>(st.st_nlink);
  if (S_ISREG(st.st_mode)) {
    identity.Type = FileIdentity::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    identity.Type = FileIdentity::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    identity.Type = FileIdentity::kSymbolicLink;
  }
  return identity;
}

int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY;
    case OpenMode::kReadPacket:
      return O_RDONLY | O_NONBLOCK;
    case OpenMode::kUpdate:
      return O_RDWR | O_NONBLOCK;
    case OpenMode::kCreate:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::kCreateNew:
      return O_WRONLY | O_CREAT | O_EXCL;
    case OpenMode::kAppend:
      return O_WRONLY | O_CREAT | O_APPEND;
    case OpenMode::kScratch:
      return O_RDWR | O_TMPFILE | O_EXCL;
  }
  return O_RDONLY;
}

}  // namespace

std::string HostPath(std::string_view path) {
  std::string host(path);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

std::string_view DirectoryPart(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view NamePart(std::string_view path) {
  return path.substr(DirectoryPart(path).size());
}

std::string DirectoryOf(std::string_view path) {
  const std::string_view part = DirectoryPart(path);
  return part.empty() ? std::string(".") : std::string(part);
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

Status File::Open(const std::string& path, OpenMode mode, File* file) {
  *file = File();
  file->path_ = path;
  if (FailInjected(Op::kOpen, path)) return Failed(path);
  const std::string host = HostPath(path);
  int fd;
  do {
    fd = ::open(host.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed(path);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Status status = Failed(path);
    ::close(fd);
    return status;
  }
  // A directory opens for reading on the host, but it is never a file of ours; a packet
  // is never anything but a regular file.
  int refused = 0;
  if (S_ISDIR(st.st_mode)) {
    refused = EISDIR;
  } else if ((mode == OpenMode::kReadPacket || mode == OpenMode::kUpdate) && !S_ISREG(st.st_mode)) {
    refused = EINVAL;
  }
  if (refused != 0) {
    ::close(fd);
    return Status::Error(refused, path);
  }
  if (mode == OpenMode::kReadPacket || mode == OpenMode::kUpdate) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  file->fd_ = fd;
  return Status();
}

Status File::Read(void* dst, size_t n, size_t* got) {
  *got = 0;
  if (FailInjected(Op::kRead, path_, {}, fd_)) return Failed(path_);
  char* out = static_cast<char*>(dst);
  while (*got < n) {
    ssize_t r = ::read(fd_, out + *got, n - *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Failed(path_);
    }
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return Status();
}

Status File::WriteAll(const void* src, size_t n) {
  if (FailInjected(Op::kWrite, path_, {}, fd_)) return Failed(path_);
  const char* in = static_cast<const char*>(src);
  while (n > 0) {
    ssize_t w = ::write(fd_, in, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Failed(path_);
    }
    in += w;
    n -= static_cast<size_t>(w);
  }
  return Status();
}

Status File::ReadAt(void* dst, size_t n, uint64_t offset, size_t* got) {
  *got = 0;
  if (FailInjected(Op::kRead, path_, {}, fd_)) return Failed(path_);
  char* out = static_cast<char*>(dst);
  while (*got < n) {
    ssize_t r = ::pread(fd_, out + *got, n - *got, static_cast<off_t>(offset + *got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Failed(path_);
    }
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return Status();
}

Status File::WriteAllAt(const void* src, size_t n, uint64_t offset) {
  if (FailInjected(Op::kWrite, path_, {}, fd_)) return Failed(path_);
  const char* in = static_cast<const char*>(src);
  while (n > 0) {
    ssize_t w = ::pwrite(fd_, in, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return Failed(path_);
    }
    in += w;
    offset += static_cast<uint64_t>(w);
    n -= static_cast<size_t>(w);
  }
  return Status();
}

Status File::Seek(uint64_t offset) {
  if (FailInjected(Op::kSeek, path_, {}, fd_)) return Failed(path_);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Failed(path_);
  return Status();
}

Status File::Size(uint64_t* size) {
  *size = 0;
  if (FailInjected(Op::kSize, path_, {}, fd_)) return Failed(path_);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Failed(path_);
  *size = static_cast<uint64_t>(st.st_size);
  return Status();
}

Status File::Truncate(uint64_t length) {
  if (FailInjected(Op::kTruncate, path_, {}, fd_)) return Failed(path_);
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return Failed(path_);
  return Status();
}

Status File::Sync() {
  if (FailInjected(Op::kSync, path_, {}, fd_)) return Failed(path_);
  if (::fsync(fd_) != 0) return Failed(path_);
  return Status();
}

Status File::CopyModeFrom(const File& other) {
  if (FailInjected(Op::kChmod, path_, other.path_, fd_)) return Failed(path_);
  struct stat st;
  if (::fstat(other.fd_, &st) != 0) return Failed(path_);
  if (::fchmod(fd_, st.st_mode & 07777) != 0) return Failed(path_);
  return Status();
}

Status File::Identify(FileIdentity* identity) const {
  *identity = FileIdentity();
  if (FailInjected(Op::kStat, path_, {}, fd_)) return Failed(path_);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Failed(path_);
  *identity = IdentityOf(st);
  return Status();
}

Status File::TryLock() {
  if (FailInjected(Op::kLock, path_, {}, fd_)) return Failed(path_);
  int r;
  do {
    r = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? Status() : Failed(path_);
}

Status File::Duplicate(File* copy) const {
  *copy = File();
  copy->path_ = path_;
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Failed(path_);
  copy->fd_ = fd;
  return Status();
}

Status File::Close() {
  if (fd_ < 0) return Status();
  int fd = fd_;
  fd_ = -1;
  if (FailInjected(Op::kClose, path_, {}, fd)) {
    Status injected = Failed(path_);
    ::close(fd);
    return injected;
  }
  if (::close(fd) != 0 && errno != EINTR) return Failed(path_);
  return Status();
}

Status RenameNoReplace(const std::string& from, const std::string& to) {
  // An injected EINVAL stands for a file system that refuses the flag, so that tests can
  // take the other way.
  int error = InjectedFault(Op::kRename, from, to);
  if (error == 0 && CurrentHostLimits().NoRenameFlags) error = EINVAL;
  if (error == 0) {
    const std::string host_from = HostPath(from), host_to = HostPath(to);
    if (::renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) ==
        0) {
      return Status();
    }
    error = errno;
  }
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return Status::Error(error, from, to);
  // The file system refuses the flag: a hard link cannot replace a file either. The new
  // name reaches the disk before the old one goes, so that a power cut leaves the file under
  // one of its names or both, never under none. A failure of a step is the rename's.
  if (Status linked = Link(from, to); !linked.Ok()) return linked;
  if (Status synced = SyncDirectoryOf(to); !synced.Ok()) {
    Erase(to).Ignore();
    return Status::Error(synced.Errno(), from, to);
  }
  if (Status erased = Erase(from); !erased.Ok()) {
    Erase(to).Ignore();
    return Status::Error(erased.Errno(), from, to);
  }
  return Status();
}

Status RenameReplace(const std::string& from, const std::string& to) {
  if (FailInjected(Op::kRename, from, to)) return Failed(from, to);
  return ::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0 ? Status() : Failed(from, to);
}

Status Exchange(const std::string& a, const std::string& b) {
  if (FailInjected(Op::kExchange, a, b)) return Failed(a, b);
  if (CurrentHostLimits().NoRenameFlags) return Status::Error(EINVAL, a, b);
  const std::string host_a = HostPath(a), host_b = HostPath(b);
  if (::renameat2(AT_FDCWD, host_a.c_str(), AT_FDCWD, host_b.c_str(), RENAME_EXCHANGE) == 0) {
    return Status();
  }
  return errno == ENOSYS || errno == ENOTSUP ? Status::Error(EINVAL, a, b) : Failed(a, b);
}

Status Link(const std::string& existing, const std::string& name) {
  if (FailInjected(Op::kLink, existing, name)) return Failed(existing, name);
  if (CurrentHostLimits().NoHardLinks) return Status::Error(EPERM, existing, name);
  return ::link(HostPath(existing).c_str(), HostPath(name).c_str()) == 0 ? Status()
                                                                         : Failed(existing, name);
}

Status Erase(const std::string& path) {
  if (FailInjected(Op::kErase, path)) return Failed(path);
  return ::unlink(HostPath(path).c_str()) == 0 ? Status() : Failed(path);
}

Status TryAppending(const std::string& path) {
  const std::string host = HostPath(path);
  if (FailInjected(Op::kOpen, path)) return Failed(path);
  const int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return Status();
  }
  if (errno != ENOENT) return Failed(path);
  return ::access(DirectoryOf(host).c_str(), W_OK | X_OK) == 0 ? Status() : Failed(path);
}

bool FileExists(const std::string& path) {
  if (path.empty() || FailInjected(Op::kStat, path)) return false;
  struct stat st;
  return ::stat(HostPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

Status Identify(const std::string& path, FileIdentity* identity, bool follow_links) {
  *identity = FileIdentity();
  if (FailInjected(Op::kStat, path)) return Failed(path);
  struct stat st;
  const std::string host = HostPath(path);
  int r = follow_links ? ::stat(host.c_str(), &st) : ::lstat(host.c_str(), &st);
  if (r != 0) return Failed(path);
  *identity = IdentityOf(st);
  return Status();
}

Status SyncDirectoryOf(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  if (FailInjected(Op::kSync, dir)) return Failed(path);
  int fd = ::open(HostPath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed(path);
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot flush a directory; that is no failure of the rename.
  if (error == EINVAL) error = 0;
  return error == 0 ? Status() : Status::Error(error, path);
}

}  // namespace platform
