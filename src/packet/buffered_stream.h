#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/file.h"

namespace pak {

enum class StreamMode {
  kRead,       // an existing file, read only
  kCreate,     // created, or emptied when it exists
  kReadWrite,  // an existing file, read and written
  kCreateNew,  // created; fails when the name is taken
  kCreateUnique,  // created under the path with its last six characters made unique
};

// The buffered file stream through which packets are read and written.
//
// Creation never fails: a file that cannot be opened gives a stream in its error state,
// so that its first read fails. A read of n bytes that cannot be met in full sets the
// error state and yields n zero bytes; in the error state reads yield zeros and consume
// nothing and writes are dropped, until Reset() or Seek() clears it. The position is the
// file offset of the next byte; after a read ran into the end of the file it is the size.
//
// Besides the error state, the stream keeps the first errno of a failed read (other than
// the end of the file) and of a failed write, flush, sync or close, so that writers can
// tell a complete file from an incomplete one.
class BufferedStream {
 public:
  BufferedStream(const std::string& path, StreamMode mode, size_t buffer_size);
  ~BufferedStream();
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  bool IsOpen() const { return file_.IsOpen(); }
  // The errno of a failed open, 0 when the file is open.
  int OpenError() const { return open_error_; }
  // The file's name; for kCreateUnique the name that was made.
  const std::string& Path() const { return path_; }

  bool Failed() const { return failed_; }
  void Reset() { failed_ = false; }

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
  bool CopyModeFrom(const BufferedStream& other) { return Check(file_.CopyModeFrom(other.file_)); }
  // Flushes and closes; false when this or any earlier write failed.
  bool Close();

  // The errno of the first failed read other than the end of the file; 0 when none.
  int ReadError() const { return read_error_; }
  // The errno of the first failed write, flush, sync or close; 0 when none.
  int WriteError() const { return write_error_; }

 private:
  bool Fill();
  bool FlushBuffer();
  void StartReading();
  void StartWriting();
  bool SeekFile(uint64_t offset);
  bool Check(bool ok);

  std::string path_;
  platform::File file_;
  int open_error_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_;
  uint64_t base_ = 0;         // file offset of buffer_[0]
  uint64_t file_offset_ = 0;  // where the descriptor stands
  size_t head_ = 0;           // reading: next unread byte
  size_t tail_ = 0;           // reading: end of the valid bytes; writing: bytes pending
  bool writing_ = false;
  bool failed_ = false;
  int read_error_ = 0;
  int write_error_ = 0;
};

}  // namespace pak
