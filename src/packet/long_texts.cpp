#include "packet/long_texts.h"

#include <cerrno>

namespace pak {

void TextBytes::Place(platform::File* file, uint64_t base, uint64_t size, size_t window,
                      std::shared_ptr<platform::File> scratch) {
  std::string().swap(held_);
  borrowed_ = nullptr;
  file_ = file;
  base_ = base;
  size_ = size;
  scratch_ = std::move(scratch);
  window = std::max<size_t>(window, 2 * kMaxPiece);
  if (capacity_ != window) window_.reset();  // taken when first read
  capacity_ = window;
  window_start_ = 0;
  window_size_ = 0;
  error_ = platform::Status();
}

void TextBytes::Forget() {
  borrowed_ = nullptr;
  file_ = nullptr;
  base_ = 0;
  window_size_ = 0;
  error_ = platform::Status();
}

void TextBytes::Clear() {
  // What a large text took goes back; the room of a usual one stays.
  if (held_.capacity() > 64 * 1024) std::string().swap(held_);
  held_.clear();
  size_ = 0;
  Forget();
  window_.reset();
  capacity_ = 0;
}

std::string_view TextBytes::Load(uint64_t start, uint64_t end) const {
  if (!window_) window_ = std::make_unique<char[]>(capacity_);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(capacity_, end - start));
  window_start_ = start;
  window_size_ = n;
  size_t got = 0;
  platform::Status status = file_->ReadAt(window_.get(), n, base_ + start, &got);
  if (status.Ok() && got < n) status = platform::Status::Error(ESTALE);  // grew shorter
  if (!status.Ok()) {
    if (error_.Ok()) error_ = status;
    std::memset(window_.get() + got, 0, n - got);
  }
  return std::string_view(window_.get(), n);
}

std::string_view TextBytes::WindowAt(uint64_t start, uint64_t end) const {
  const size_t want = static_cast<size_t>(std::min<uint64_t>(capacity_, end - start));
  if (start >= window_start_ && start + want <= window_start_ + window_size_) {
    return std::string_view(window_.get() + (start - window_start_), want);
  }
  return Load(start, start + want);
}

std::string_view TextBytes::WindowEndingAt(uint64_t end) const {
  if (end > window_start_ && end <= window_start_ + window_size_) {
    return std::string_view(window_.get(), static_cast<size_t>(end - window_start_));
  }
  return Load(end > capacity_ ? end - capacity_ : 0, end);
}

std::string_view TextBytes::PieceOfWindow(uint64_t at, size_t n) const {
  if (at < window_start_ || at + n > window_start_ + window_size_) {
    // Loaded so that the lines on either side of the piece come with it.
    const uint64_t before = std::min<uint64_t>(at, capacity_ / 4);
    Load(at - before, std::min(size_, at - before + capacity_));
  }
  return std::string_view(window_.get() + (at - window_start_), n);
}

uint64_t TextBytes::FindInWindows(char c, uint64_t from, uint64_t end) const {
  for (uint64_t at = from; at < end;) {
    const std::string_view window = WindowAt(at, end);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(window.size(), end - at));
    if (const void* hit = std::memchr(window.data(), c, n)) {
      return at + static_cast<uint64_t>(static_cast<const char*>(hit) - window.data());
    }
    at += n;
  }
  return kNone;
}

uint64_t TextBytes::FindLastInWindows(char c, uint64_t end) const {
  while (end > 0) {
    const std::string_view window = WindowEndingAt(end);
    const uint64_t start = end - window.size();
    if (const void* hit = memrchr(window.data(), c, window.size())) {
      return start + static_cast<uint64_t>(static_cast<const char*>(hit) - window.data());
    }
    end = start;
  }
  return kNone;
}

}  // namespace pak
