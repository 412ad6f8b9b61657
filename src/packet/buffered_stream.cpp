#include "packet/buffered_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace pak {
namespace {

platform::OpenMode HostMode(StreamMode mode) {
  switch (mode) {
    case StreamMode::kRead:
      return platform::OpenMode::kReadPacket;
    case StreamMode::kUpdate:
      return platform::OpenMode::kUpdate;
    case StreamMode::kCreate:
      return platform::OpenMode::kCreate;
    case StreamMode::kCreateNew:
      return platform::OpenMode::kCreateNew;
  }
  return platform::OpenMode::kReadPacket;
}

// The buffer of the last stream that the thread closed, kept for its next stream of the same
// size: a scan on several threads opens a stream for every packet, and a buffer taken from
// the allocator each time would have the threads wait on its locks.
struct SpareBuffer {
  std::unique_ptr<uint8_t[]> Bytes;
  size_t Size = 0;
};
thread_local SpareBuffer spare;

std::unique_ptr<uint8_t[]> TakeBuffer(size_t size) {
  if (spare.Bytes && spare.Size == size) {
    spare.Size = 0;
    return std::move(spare.Bytes);
  }
  return std::unique_ptr<uint8_t[]>(new uint8_t[size]);
}

void GiveBackBuffer(std::unique_ptr<uint8_t[]> bytes, size_t size) {
  if (!bytes || size > kStreamBufferSize) return;
  spare.Bytes = std::move(bytes);
  spare.Size = size;
}

}  // namespace

BufferedStream::BufferedStream(const std::string& path, StreamMode mode, size_t buffer_size)
    : path_(path),
      buffer_(TakeBuffer(std::max<size_t>(buffer_size, 1))),
      capacity_(std::max<size_t>(buffer_size, 1)) {
  open_status_ = platform::File::Open(path, HostMode(mode), &file_);
  failed_ = !open_status_.Ok();
}

BufferedStream::BufferedStream(platform::File file, size_t buffer_size)
    : path_(file.Path()),
      file_(std::move(file)),
      buffer_(TakeBuffer(std::max<size_t>(buffer_size, 1))),
      capacity_(std::max<size_t>(buffer_size, 1)) {
  if (!file_.IsOpen()) {
    open_status_ = platform::Status::Error(EBADF, path_);
    failed_ = true;
  }
}

BufferedStream::BufferedStream(std::unique_ptr<StreamSource> source, std::string name,
                               size_t buffer_size)
    : path_(std::move(name)),
      source_(std::move(source)),
      buffer_(TakeBuffer(std::max<size_t>(buffer_size, 1))),
      capacity_(std::max<size_t>(buffer_size, 1)) {
  if (!source_) {
    open_status_ = platform::Status::Error(EBADF, path_);
    failed_ = true;
  }
}

BufferedStream::~BufferedStream() {
  Close();
  GiveBackBuffer(std::move(buffer_), capacity_);
}

bool BufferedStream::Check(const platform::Status& status) {
  if (!status.Ok()) {
    failed_ = true;
    if (write_status_.Ok()) write_status_ = status;
  }
  return status.Ok();
}

uint64_t BufferedStream::Position() const {
  return base_ + (writing_ ? tail_ : head_);
}

std::span<const uint8_t> BufferedStream::Buffered() const {
  if (writing_ || failed_) return {};
  return std::span<const uint8_t>(buffer_.get() + head_, tail_ - head_);
}

void BufferedStream::StartReading() {
  if (!writing_) return;
  FlushBuffer();
  writing_ = false;
  head_ = tail_ = 0;
}

void BufferedStream::StartWriting() {
  if (writing_) return;
  base_ += head_;
  head_ = tail_ = 0;
  writing_ = true;
}

bool BufferedStream::Fill() {
  base_ += tail_;
  head_ = tail_ = 0;
  if (!IsOpen()) return false;
  size_t got = 0;
  platform::Status status = source_ ? source_->ReadAt(buffer_.get(), capacity_, base_, &got)
                                    : file_.ReadAt(buffer_.get(), capacity_, base_, &got);
  if (!status.Ok()) {
    NoteReadFailure(status);
    return false;
  }
  tail_ = got;
  return tail_ > 0;
}

bool BufferedStream::Read(void* dst, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  if (failed_) {
    std::memset(out, 0, n);
    return false;
  }
  StartReading();
  size_t done = 0;
  while (done < n) {
    if (head_ == tail_ && !Fill()) {
      std::memset(out, 0, n);
      failed_ = true;
      return false;
    }
    size_t k = std::min(n - done, tail_ - head_);
    std::memcpy(out + done, buffer_.get() + head_, k);
    head_ += k;
    done += k;
  }
  return true;
}

uint8_t BufferedStream::ReadByte() {
  uint8_t byte = 0;
  Read(&byte, 1);
  return byte;
}

bool BufferedStream::FlushBuffer() {
  if (!writing_ || tail_ == 0) return true;
  size_t pending = tail_;
  tail_ = 0;
  platform::Status status = source_ ? platform::Status::Error(EBADF, path_)
                                    : file_.WriteAllAt(buffer_.get(), pending, base_);
  base_ += pending;
  return Check(status);
}

void BufferedStream::Write(const void* src, size_t n) {
  if (failed_ || n == 0) return;
  StartWriting();
  const uint8_t* in = static_cast<const uint8_t*>(src);
  if (tail_ + n > capacity_) {
    if (!FlushBuffer()) return;
    if (n >= capacity_) {
      platform::Status status =
          source_ ? platform::Status::Error(EBADF, path_) : file_.WriteAllAt(in, n, base_);
      base_ += n;
      Check(status);
      return;
    }
  }
  std::memcpy(buffer_.get() + tail_, in, n);
  tail_ += n;
}

bool BufferedStream::CopyFrom(BufferedStream& source, uint64_t n) {
  while (n > 0) {
    if (failed_) return false;
    std::span<const uint8_t> ready = source.Buffered();
    if (ready.empty()) {
      if (source.failed_) return false;
      source.StartReading();
      if (!source.Fill()) {
        source.failed_ = true;
        return false;
      }
      continue;
    }
    size_t k = static_cast<size_t>(std::min<uint64_t>(n, ready.size()));
    Write(ready.data(), k);
    source.Consume(k);
    n -= k;
  }
  return !failed_;
}

bool BufferedStream::Seek(uint64_t offset) {
  failed_ = false;
  if (writing_) {
    if (!FlushBuffer()) return false;
    base_ = offset;
    return true;
  }
  if (offset >= base_ && offset <= base_ + tail_) {
    head_ = static_cast<size_t>(offset - base_);
    return true;
  }
  base_ = offset;
  head_ = tail_ = 0;
  return true;
}

uint64_t BufferedStream::Size() {
  if (!IsOpen()) return 0;
  FlushBuffer();
  uint64_t size = 0;
  platform::Status status = source_ ? source_->Size(&size) : file_.Size(&size);
  if (!status.Ok()) NoteReadFailure(status);
  return size;
}

bool BufferedStream::Truncate() {
  if (!FlushBuffer()) return false;
  uint64_t end = Position();
  if (!writing_) {
    base_ = end;
    head_ = tail_ = 0;
  }
  return Check(file_.IsOpen() ? file_.Truncate(end) : platform::Status::Error(EBADF, path_));
}

bool BufferedStream::Flush() {
  return FlushBuffer() && write_status_.Ok();
}

bool BufferedStream::Sync() {
  return FlushBuffer() && Check(file_.Sync()) && write_status_.Ok();
}

bool BufferedStream::Close() {
  if (!file_.IsOpen()) return write_status_.Ok() && open_status_.Ok();
  FlushBuffer();
  Check(file_.Close());
  return write_status_.Ok();
}

}  // namespace pak
