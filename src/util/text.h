#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pak {

// A text of 0 to 255 single-byte characters (code page 437). Positions count from 1.
// Whatever would make a text longer keeps its first 255 characters; the limit is
// enforced here and nowhere else.
class Text {
 public:
  static constexpr size_t kMaxLength = 255;

  Text() = default;
  Text(std::string_view s) { Append(s); }  // NOLINT: texts convert from strings freely
  Text(const char* s) : Text(std::string_view(s)) {}
  Text(const std::string& s) : Text(std::string_view(s)) {}

  size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  const char* Data() const { return data_; }
  std::string_view View() const { return std::string_view(data_, length_); }
  std::string Str() const { return std::string(data_, length_); }
  operator std::string_view() const { return View(); }  // NOLINT

  // The character at pos (1 to Length()); 0 outside the text.
  unsigned char At(size_t pos) const {
    return pos >= 1 && pos <= length_ ? static_cast<unsigned char>(data_[pos - 1]) : 0;
  }
  unsigned char Last() const { return At(length_); }

  // Up to count characters from pos on; empty when pos lies outside the text.
  Text Sub(size_t pos, size_t count = kMaxLength) const {
    if (pos < 1 || pos > length_) return Text();
    return Text(View().substr(pos - 1, count));
  }
  // Keeps the first n characters.
  void Cut(size_t n) { length_ = static_cast<uint8_t>(std::min<size_t>(n, length_)); }

  Text& Append(std::string_view s) {
    size_t n = std::min(s.size(), kMaxLength - length_);
    if (n > 0) std::memcpy(data_ + length_, s.data(), n);
    length_ = static_cast<uint8_t>(length_ + n);
    return *this;
  }
  Text& Append(char c) { return Append(std::string_view(&c, 1)); }
  Text& operator+=(std::string_view s) { return Append(s); }
  Text& operator+=(char c) { return Append(c); }

  friend Text operator+(Text a, std::string_view b) { return a.Append(b); }
  friend Text operator+(Text a, char b) { return a.Append(b); }
  friend Text operator+(const char* a, const Text& b) { return Text(a).Append(b.View()); }
  friend Text operator+(const std::string& a, const Text& b) { return Text(a).Append(b.View()); }
  friend bool operator==(const Text& a, std::string_view b) { return a.View() == b; }

 private:
  uint8_t length_ = 0;
  char data_[kMaxLength];
};

// The bytes with every control character (below 0x20, and 0x7F) in caret notation (0x0A as
// ^J, 0x1B as ^[), so that a file name from outside cannot break or forge a line of a log.
inline std::string CaretNotation(std::string_view bytes) {
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; })) {
    return std::string(bytes);
  }
  std::string shown;
  shown.reserve(bytes.size());
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      shown += '^';
      shown += static_cast<char>(u ^ 0x40);
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace pak
