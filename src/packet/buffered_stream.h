#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/file.h"

namespace pak {

// The buffer size of the streams through which the programs read and write packets.
constexpr size_t kStreamBufferSize = 64 * 1024;

// What a stream can read from besides a file: the data of an entry of an archive, which is
// read from its start on. ReadAt gives what it can at offset, and less than n only at the
// end; Size the length of the data.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual platform::Status ReadAt(void* dst, size_t n, uint64_t offset, size_t* got) = 0;
  virtual platform::Status Size(uint64_t* size) = 0;
};

enum class StreamMode {
  kRead,       // an existing regular file, read only
  kUpdate,     // an existing regular file, read and written
  kCreate,     // created, or emptied when it exists
  kCreateNew,  // created; fails when the name is taken
};

// The buffered file stream through which packets are read and written.
//
// Creation never fails: a file that cannot be opened gives a stream in its error state,
// so that its first read fails. A read of n bytes that cannot be met in full sets the
// error state and yields n zero bytes; in the error state reads yield zeros and consume
// nothing and writes are dropped, until Reset() or Seek() clears it. The position is the
// file offset of the next byte; after a read ran into the end of the file it is the size.
//
// Besides the error state, the stream keeps the first failure of a read (other than the end
// of the file) and of a write, flush, sync or close, so that writers can tell a complete
// file from an incomplete one.
class BufferedStream {
 public:
  BufferedStream(const std::string& path, StreamMode mode, size_t buffer_size);
  // A stream over a file that is open already, from its start. The stream reads and writes
  // at its own positions (pread, pwrite), so several streams may share one open file.
  BufferedStream(platform::File file, size_t buffer_size);
  // A stream that only reads, from a source; name stands for its path in lines and reports.
  // Writes fail with EBADF.
  BufferedStream(std::unique_ptr<StreamSource> source, std::string name, size_t buffer_size);
  ~BufferedStream();
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  bool IsOpen() const { return file_.IsOpen() || source_ != nullptr; }
  // Why the file could not be opened; success when it is open.
  const platform::Status& OpenStatus() const { return open_status_; }
  const std::string& Path() const { return path_; }
  // The open file itself, for what the stream does not do (its identity, a lock).
  const platform::File& HostFile() const { return file_; }
  // The file the stream reads, to be read at any offset besides the stream's own reading;
  // null for a stream over a source, which reads forward only.
  platform::File* RandomAccessFile() { return !source_ && file_.IsOpen() ? &file_ : nullptr; }

  bool Failed() const { return failed_; }
  void Reset() { failed_ = false; }
  // Puts the stream in its error state for a failure found besides its own reading (a long
  // text read again through its file), kept as its read status.
  void Fail(const platform::Status& status) {
    failed_ = true;
    NoteReadFailure(status);
  }

  // Reads n bytes; false (and n zeros in dst) when they cannot all be read.
  bool Read(void* dst, size_t n);
  // Reads one byte; 0 when it cannot be read.
  uint8_t ReadByte();
  // Writes n bytes; dropped in the error state. A failed write sets the error state.
  void Write(const void* src, size_t n);
  // Copies n bytes from the position of another stream to this one. False when the
  // source could not give them all or a write failed; nothing is made up for the missing.
  bool CopyFrom(BufferedStream& source, uint64_t n);

  // Moves to an offset and clears the error state.
  bool Seek(uint64_t offset);
  // While reading on from offset (the position or before it), the bytes from there stay in
  // the buffer as long as they take at most half of it, so that a Seek back to offset reads
  // nothing again: a record read to find its end, then copied. HoldNothing() ends that.
  void HoldFrom(uint64_t offset) { hold_from_ = offset; }
  void HoldNothing() { hold_from_ = kNoHold; }
  uint64_t Position() const;
  // The file's length, including bytes not yet written out. 0 when it cannot be had,
  // which counts as a read error.
  uint64_t Size();
  // Cuts the file at the current position.
  bool Truncate();

  // The buffered bytes not yet consumed; empty unless the stream is reading.
  std::span<const uint8_t> Buffered() const;
  // Consumes n of the buffered bytes (n at most Buffered().size()).
  void Consume(size_t n) { head_ += n; }
  // Gives back the byte consumed last, so that the next read begins with it.
  void GiveBack() {
    if (head_ > 0) --head_;
  }

  // Writes out the buffer; Sync() also flushes the file to the disk.
  bool Flush();
  bool Sync();
  bool CopyModeFrom(const platform::File& other) { return Check(file_.CopyModeFrom(other)); }
  // Locks the file (platform::File::TryLock).
  platform::Status Lock() { return file_.TryLock(); }
  // Flushes and closes; false when this or any earlier write failed.
  bool Close();

  // The first failed read other than the end of the file; success when none.
  const platform::Status& ReadStatus() const { return read_status_; }
  // The first failed write, flush, sync or close; success when none.
  const platform::Status& WriteStatus() const { return write_status_; }

 private:
  bool Fill();
  bool FlushBuffer();
  void StartReading();
  void StartWriting();
  bool Check(const platform::Status& status);
  void NoteReadFailure(const platform::Status& status) {
    if (read_status_.Ok()) read_status_ = status;
  }

  std::string path_;
  platform::File file_;
  std::unique_ptr<StreamSource> source_;  // read instead of file_ when set
  platform::Status open_status_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_;
  uint64_t base_ = 0;  // file offset of buffer_[0]
  size_t head_ = 0;    // reading: next unread byte
  size_t tail_ = 0;    // reading: end of the valid bytes; writing: bytes pending
  static constexpr uint64_t kNoHold = UINT64_MAX;
  uint64_t hold_from_ = kNoHold;
  bool writing_ = false;
  bool failed_ = false;
  platform::Status read_status_;
  platform::Status write_status_;
};

}  // namespace pak
