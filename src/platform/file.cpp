#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/fault.h"

namespace platform {

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(other.fd_), error_(other.error_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    error_ = other.error_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

bool File::Fail() {
  error_ = errno;
  return false;
}

File File::Open(const std::string& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kCreate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::kCreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
    case OpenMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  File file;
  file.path_ = path;
  if (FailInjected(Op::kOpen, path)) {
    file.error_ = errno;
    return file;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    file.error_ = errno;
    return file;
  }
  // A directory opens for reading on the host, but it is never a file of ours.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    file.error_ = EISDIR;
    return file;
  }
  file.fd_ = fd;
  return file;
}

File File::CreateUnique(std::string& path_template) {
  File file;
  if (FailInjected(Op::kOpen, path_template)) {
    file.error_ = errno;
    return file;
  }
  int fd = ::mkostemp(path_template.data(), O_CLOEXEC);
  if (fd < 0) {
    file.error_ = errno;
    return file;
  }
  file.fd_ = fd;
  file.path_ = path_template;
  return file;
}

long File::Read(void* dst, size_t n) {
  if (FailInjected(Op::kRead, path_)) {
    Fail();
    return -1;
  }
  char* out = static_cast<char*>(dst);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd_, out + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail();
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

bool File::WriteAll(const void* src, size_t n) {
  if (FailInjected(Op::kWrite, path_)) return Fail();
  const char* in = static_cast<const char*>(src);
  while (n > 0) {
    ssize_t w = ::write(fd_, in, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    in += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool File::Seek(uint64_t offset) {
  if (FailInjected(Op::kSeek, path_)) return Fail();
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Fail();
  return true;
}

int64_t File::Size() {
  if (FailInjected(Op::kSize, path_)) {
    Fail();
    return -1;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    Fail();
    return -1;
  }
  return st.st_size;
}

bool File::Truncate(uint64_t length) {
  if (FailInjected(Op::kTruncate, path_)) return Fail();
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return Fail();
  return true;
}

bool File::Sync() {
  if (FailInjected(Op::kSync, path_)) return Fail();
  if (::fsync(fd_) != 0) return Fail();
  return true;
}

bool File::CopyModeFrom(const File& other) {
  struct stat st;
  if (::fstat(other.fd_, &st) != 0) return Fail();
  if (::fchmod(fd_, st.st_mode & 07777) != 0) return Fail();
  return true;
}

bool File::Close() {
  if (fd_ < 0) return true;
  int fd = fd_;
  fd_ = -1;
  if (FailInjected(Op::kClose, path_)) {
    ::close(fd);
    return Fail();
  }
  if (::close(fd) != 0 && errno != EINTR) return Fail();
  return true;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (FailInjected(Op::kRename, from)) return errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // The file system refuses the flag: a hard link cannot replace a file either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

int RenameReplace(const std::string& from, const std::string& to) {
  if (FailInjected(Op::kRename, from)) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int Erase(const std::string& path) {
  if (FailInjected(Op::kErase, path)) return errno;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int SyncParentDirectory(const std::string& path) {
  std::string dir = ".";
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot flush a directory; that is no failure of the rename.
  return error == EINVAL ? 0 : error;
}

}  // namespace platform
