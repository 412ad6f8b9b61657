#pragma once

// The bytes of a message text, however long. A text of up to kHeldText bytes, as nearly
// every one is, is held in memory. A longer one is not: it stays where it lies, in the
// packet file at the text's offset (or, for a packet read forward only such as an entry
// of a bundle, in a scratch file it was copied to as it was read), and whoever reads it
// reads it a window at a time. Memory therefore does not grow with a text; the one window
// of a long text is all it takes.
//
// Every reader of a text goes through the few operations here: find a byte forward or
// backward, look at a short piece, walk the text in windows that overlap. Offsets and
// lengths are 64-bit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/status.h"

#if defined(__GLIBC__) || defined(__linux__)
#include <string.h>  // memrchr
#endif

namespace pak {

// The longest text held in memory, and the window through which a longer one is read.
constexpr size_t kHeldText = 256 * 1024;
constexpr size_t kTextWindow = 128 * 1024;
// The longest piece Piece gives.
constexpr size_t kMaxPiece = 256;

class TextBytes {
 public:
  static constexpr uint64_t kNone = UINT64_MAX;

  TextBytes() = default;
  TextBytes(TextBytes&&) noexcept = default;
  TextBytes& operator=(TextBytes&&) noexcept = default;

  // The text's length in bytes, its NUL not counted.
  uint64_t Size() const { return size_; }
  // Whether the text is held whole: Whole() then gives it.
  bool Held() const { return file_ == nullptr; }
  // The whole text when it is held; empty otherwise.
  std::string_view Whole() const {
    return Held() ? std::string_view(HeldData(), size_) : std::string_view();
  }

  // Makes the text the one held, as given.
  void Hold(std::string_view text) {
    Forget();
    held_.assign(text.data(), text.size());
    size_ = text.size();
  }
  // Makes the text one held in another's memory, not copied: it is good only while those
  // bytes stay as they are.
  void Borrow(std::string_view text) {
    Forget();
    held_.clear();
    borrowed_ = text.data();
    size_ = text.size();
  }
  // The buffer of a held text, for the reader to fill; Adopt() then takes its length.
  std::string& HeldBuffer() {
    borrowed_ = nullptr;
    return held_;
  }
  void Adopt() { size_ = held_.size(); }
  // Makes the text one of size bytes at offset base of file, which must stay open and
  // unchanged while the text is read; read through windows of window bytes. The file is
  // the caller's, or (scratch set) the scratch file that holds the text, kept here.
  void Place(platform::File* file, uint64_t base, uint64_t size, size_t window,
             std::shared_ptr<platform::File> scratch = nullptr);
  // The scratch file of a text that was placed in one, for a reader to use again.
  const std::shared_ptr<platform::File>& Scratch() const { return scratch_; }
  // Empties the text; a held text keeps its room when it is not large.
  void Clear();

  // The first byte c in [from, end), or kNone.
  uint64_t Find(char c, uint64_t from, uint64_t end) const {
    if (from >= end) return kNone;
    if (Held()) {
      const void* hit = std::memchr(HeldData() + from, c, end - from);
      return hit ? static_cast<uint64_t>(static_cast<const char*>(hit) - HeldData()) : kNone;
    }
    return FindInWindows(c, from, end);
  }
  // The last byte c in [0, end), or kNone.
  uint64_t FindLast(char c, uint64_t end) const {
    if (end == 0) return kNone;
    if (Held()) {
      const void* hit = memrchr(HeldData(), c, end);
      return hit ? static_cast<uint64_t>(static_cast<const char*>(hit) - HeldData()) : kNone;
    }
    return FindLastInWindows(c, end);
  }
  // The byte at (less than Size()).
  char At(uint64_t at) const { return Held() ? HeldData()[at] : Piece(at, 1)[0]; }
  // The n bytes from at, fewer at the end of the text; n at most kMaxPiece. Good until the
  // next call of any operation here.
  std::string_view Piece(uint64_t at, size_t n) const {
    if (at >= size_) return {};
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - at));
    if (Held()) return std::string_view(HeldData() + at, n);
    return PieceOfWindow(at, n);
  }
  // Whether the bytes at at begin with prefix.
  bool HasAt(uint64_t at, std::string_view prefix) const {
    if (at > size_ || size_ - at < prefix.size()) return false;
    if (Held()) return std::memcmp(HeldData() + at, prefix.data(), prefix.size()) == 0;
    return PieceOfWindow(at, prefix.size()) == prefix;
  }

  // Calls visit(bytes, offset) for stretches of [from, end) in order, each starting
  // overlap bytes before the end of the one before (overlap less than half a window), so
  // that every run of overlap + 1 bytes lies whole in one of them; stops when visit gives
  // false. A held text is one stretch.
  template <typename Visit>
  void ForEachWindow(uint64_t from, uint64_t end, size_t overlap, Visit&& visit) const {
    end = std::min(end, size_);
    if (from >= end) return;
    if (Held()) {
      visit(std::string_view(HeldData() + from, static_cast<size_t>(end - from)), from);
      return;
    }
    for (uint64_t at = from;;) {
      const std::string_view window = WindowAt(at, end);
      if (!visit(window, at)) return;
      if (at + window.size() >= end || window.size() <= overlap) return;
      at += window.size() - overlap;
    }
  }

  // The first failure to read a long text again (a read error, or the file grew shorter);
  // what could not be read reads as zeros. Success for a held text.
  const platform::Status& Error() const { return error_; }
  // Notes a failure to copy or read the text.
  void Fail(const platform::Status& status) {
    if (error_.Ok()) error_ = status;
  }

 private:
  const char* HeldData() const { return borrowed_ ? borrowed_ : held_.data(); }
  void Forget();
  uint64_t FindInWindows(char c, uint64_t from, uint64_t end) const;
  uint64_t FindLastInWindows(char c, uint64_t end) const;
  std::string_view PieceOfWindow(uint64_t at, size_t n) const;
  // Loads the window that starts at start (and holds at most up to end).
  std::string_view WindowAt(uint64_t start, uint64_t end) const;
  // Loads the window that ends at end.
  std::string_view WindowEndingAt(uint64_t end) const;
  std::string_view Load(uint64_t start, uint64_t end) const;

  std::string held_;
  const char* borrowed_ = nullptr;  // a held text that lies in another's memory (Borrow)
  uint64_t size_ = 0;
  platform::File* file_ = nullptr;  // of a long text
  uint64_t base_ = 0;               // the file offset of its first byte
  std::shared_ptr<platform::File> scratch_;
  size_t capacity_ = 0;  // of the window
  mutable std::unique_ptr<char[]> window_;
  mutable uint64_t window_start_ = 0;
  mutable size_t window_size_ = 0;
  mutable platform::Status error_;
};

}  // namespace pak
