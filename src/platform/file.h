#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class OpenMode {
  kRead,       // existing file, read only
  kCreate,     // write only; created, or emptied when it exists
  kReadWrite,  // existing file, read and write
  kCreateNew,  // write only; fails with EEXIST when the name is taken
  kAppend,     // write only at the end; created when missing
};

// An open file of the host, closed when destroyed. Every operation gives false (or -1) on
// failure and keeps the errno of the failure in LastError().
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path; check IsOpen(), and LastError() for the reason of a failure.
  static File Open(const std::string& path, OpenMode mode);
  // Creates a new file for writing whose name is path_template with its last six
  // characters ("XXXXXX") replaced so that the name is not taken; path_template is
  // updated to the name made.
  static File CreateUnique(std::string& path_template);

  bool IsOpen() const { return fd_ >= 0; }
  int LastError() const { return error_; }
  int Descriptor() const { return fd_; }

  // Reads up to n bytes at the current offset. Gives the count read (less than n only at
  // the end of the file), or -1 on an error.
  long Read(void* dst, size_t n);
  // Writes all n bytes or fails.
  bool WriteAll(const void* src, size_t n);
  bool Seek(uint64_t offset);
  // The file's length, or -1.
  int64_t Size();
  bool Truncate(uint64_t length);
  // Flushes the file's data to the disk (fsync).
  bool Sync();
  // Gives the file the permission bits of another open file.
  bool CopyModeFrom(const File& other);
  // Closes the file; false when the close reported an error. The file is closed either way.
  bool Close();

 private:
  bool Fail();

  int fd_ = -1;
  int error_ = 0;
  std::string path_;  // for the fault hook of tests
};

// Renames within the file system without ever replacing an existing target: gives 0, or
// the errno of the failure (EEXIST when the target exists).
int RenameNoReplace(const std::string& from, const std::string& to);

// Renames over an existing target in one step. Used only where a finished work file takes
// the place of the file it was made from.
int RenameReplace(const std::string& from, const std::string& to);

// Removes a file: 0 or the errno.
int Erase(const std::string& path);

// True when the name exists and is not a directory. False for an empty name.
bool FileExists(const std::string& path);

// Flushes the directory that holds path, so that a rename in it survives a crash.
int SyncParentDirectory(const std::string& path);

}  // namespace platform
