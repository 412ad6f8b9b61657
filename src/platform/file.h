#pragma once

// Files of the host. Every path given here may use "\" as well as "/" between its parts:
// HostPath() turns it into the host's form at the system call, and nothing else does.
// Every operation that can fail gives a Status that names the file it worked on; the fault
// hook of tests (fault.h) sees each of them first. Not seen by the hook, as they change no
// file: File::Duplicate (a second descriptor of an open file, which fails only when the
// process has no descriptor left), the closing of a file in the destructor or on a path
// that already failed, and, in directory.h, AbsoluteDirectory (which only names a
// directory for a line). A text stream's writes (text_out.h) are not seen either: a failed
// one stops the program, as the tests show with standard output on /dev/full.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

enum class OpenMode {
  kRead,        // existing file, read only
  kReadPacket,  // existing regular file, read only: a FIFO, device or socket gives EINVAL
                // at once instead of waiting for a writer
  kUpdate,      // existing regular file, read and write (EINVAL as kReadPacket)
  kCreate,      // write only; created, or emptied when it exists
  kCreateNew,   // write only; fails with EEXIST when the name is taken
  kAppend,      // write only at the end; created when missing
  kScratch,     // read and write: a new file without a name in the directory that the path
                // names, gone when closed, for the program's own scratch data
};

// Which file a name or descriptor stands for, and its state. Two identities name the same
// file when device and inode agree; the file is unchanged when its size and time of last
// modification agree as well.
struct FileIdentity {
  enum Kind : uint8_t { kRegular, kDirectory, kSymbolicLink, kOther };
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t ModifiedNs = 0;  // nanoseconds since the epoch
  uint64_t Links = 0;      // names the file has (hard links)
  Kind Type = kOther;

  bool SameFile(const FileIdentity& other) const {
    return Device == other.Device && Inode == other.Inode;
  }
  bool Unchanged(const FileIdentity& other) const {
    return SameFile(other) && Size == other.Size && ModifiedNs == other.ModifiedNs;
  }
};

// An open file of the host, closed when destroyed.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path into *file (closing what it held); a failure leaves it closed.
  static Status Open(const std::string& path, OpenMode mode, File* file);

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Reads up to n bytes at the current offset; *got is less than n only at the end of
  // the file.
  Status Read(void* dst, size_t n, size_t* got);
  // Writes all n bytes or fails.
  Status WriteAll(const void* src, size_t n);
  // The same at a given offset, without moving the current one (pread, pwrite): several
  // users of one open file never disturb each other.
  Status ReadAt(void* dst, size_t n, uint64_t offset, size_t* got);
  Status WriteAllAt(const void* src, size_t n, uint64_t offset);
  Status Seek(uint64_t offset);
  Status Size(uint64_t* size);
  Status Truncate(uint64_t length);
  // Flushes the file's data to the disk (fsync).
  Status Sync();
  // Gives the file the permission bits of another open file.
  Status CopyModeFrom(const File& other);
  Status Identify(FileIdentity* identity) const;
  // Takes an exclusive lock on the file without waiting (flock): EWOULDBLOCK when another
  // open of it holds one. The lock lasts until every descriptor of this open is closed,
  // whatever names the file is given meanwhile, and ends with the process.
  Status TryLock();
  // A second descriptor of this open (same offset, same lock), closed on its own.
  Status Duplicate(File* copy) const;
  // Closes the file; a failure of the close is reported, the file is closed either way.
  Status Close();

 private:
  int fd_ = -1;
  std::string path_;  // for the fault hook of tests
};

// Renames without ever replacing an existing target: EEXIST when the target exists.
// Where the file system refuses the no-replace flag, a hard link and the removal of the
// old name do the same.
Status RenameNoReplace(const std::string& from, const std::string& to);
// Renames over an existing target in one step.
Status RenameReplace(const std::string& from, const std::string& to);
// Swaps two existing names in one step. EINVAL where the file system cannot.
Status Exchange(const std::string& a, const std::string& b);
// Gives an existing file a second name, which must not exist yet (EEXIST). EPERM or
// EOPNOTSUPP where the file system has no hard links.
Status Link(const std::string& existing, const std::string& name);
// Removes a name.
Status Erase(const std::string& path);
// Whether a file could be opened for appending, created when missing, without writing
// to it or creating it: success, or the reason it could not.
Status TryAppending(const std::string& path);
// True when the name exists and is not a directory. False for an empty name.
bool FileExists(const std::string& path);
// The identity of the file a name stands for; with follow_links false, of a symbolic link
// itself.
Status Identify(const std::string& path, FileIdentity* identity, bool follow_links = true);
// Flushes the directory that holds path, so that a rename or removal in it survives a
// crash. A file system that cannot flush a directory counts as success.
Status SyncDirectoryOf(const std::string& path);

// The path as the host takes it: every "\" becomes "/".
std::string HostPath(std::string_view path);
// The directory part of a path up to and including its last "/" or "\" (empty when it
// has none), and the name after it.
std::string_view DirectoryPart(std::string_view path);
std::string_view NamePart(std::string_view path);
// The directory that holds path, as it can be opened: its directory part, or "." for a path
// without one.
std::string DirectoryOf(std::string_view path);
// The longest name one directory entry may have.
constexpr size_t kMaxFileNameLength = 255;

}  // namespace platform
