#include "util/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pak {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

NumberResult<uint32_t> Failure(size_t index) {
  return NumberResult<uint32_t>{false, 0, static_cast<uint32_t>(index + 1)};
}

// Trailing blanks removed, and the hexadecimal forms 1FH and 0x1F written as $1F, into
// room of the text's size plus one.
std::string_view Rewrite(std::string_view text, char* room) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() > 1 && (text.back() == 'H' || text.back() == 'h')) {
    room[0] = '$';
    text.copy(room + 1, text.size() - 1);
    return std::string_view(room, text.size());
  }
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'X' || text[1] == 'x')) {
    room[0] = '$';
    text.substr(2).copy(room + 1, text.size() - 2);
    return std::string_view(room, text.size() - 1);
  }
  return text;
}

NumberResult<uint32_t> ReadText(std::string_view text) {
  char room[Text::kMaxLength + 1];
  return ReadNumber(Rewrite(text.substr(0, Text::kMaxLength), room));
}

template <typename T>
NumberResult<T> Narrow(NumberResult<uint32_t> r) {
  return NumberResult<T>{r.Ok, static_cast<T>(r.Value), r.ErrorPosition};
}

}  // namespace

NumberResult<uint32_t> ReadNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t magnitude = 0;
  if (i < s.size() && s[i] == '$') {
    ++i;
    size_t first = i;
    int significant = 0;
    for (; i < s.size(); ++i) {
      int d = HexDigit(s[i]);
      if (d < 0) return Failure(i);
      if (significant > 0 || d != 0) {
        if (++significant > 8) return Failure(i);
      }
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
    }
    if (i == first) return Failure(i);
  } else {
    size_t first = i;
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return Failure(i);
      magnitude = magnitude * 10 + static_cast<uint64_t>(s[i] - '0');
      if (magnitude > limit) return Failure(i);
    }
    if (i == first) return Failure(i);
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return NumberResult<uint32_t>{true, bits};
}

NumberResult<int16_t> TextToInt(std::string_view text) {
  return Narrow<int16_t>(ReadText(text));
}

NumberResult<uint16_t> TextToWord(std::string_view text) {
  return Narrow<uint16_t>(ReadText(text));
}

NumberResult<uint32_t> TextToLongWord(std::string_view text) {
  return ReadText(text);
}

Text LongToText(int32_t n) {
  char digits[16];
  int length = std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(n));
  return Text(std::string_view(digits, static_cast<size_t>(length)));
}

namespace {

// x (not negative) rounded to a whole number, halves up, as std::round does; without the
// math library, which the programs would load at every start for this alone.
double RoundHalfUp(double x) {
  constexpr double kTwoTo52 = 4503599627370496.0;  // from here on every double is whole
  if (!(x < kTwoTo52)) return x;
  double whole = (x + kTwoTo52) - kTwoTo52;  // the nearest whole number, a half to the even one
  if (x - whole == 0.5) whole += 1;
  return whole;
}

}  // namespace

Text RealToText(double x, uint8_t width, int8_t places) {
  int decimals = places > 0 ? places : 0;
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  double scaled = RoundHalfUp(std::fabs(x) * scale);
  const char* sign = x < 0 && scaled > 0 ? "-" : "";
  // A number of any size: ask for the length first.
  int length = std::snprintf(nullptr, 0, "%s%.*f", sign, decimals, scaled / scale);
  std::string digits(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  std::snprintf(digits.data(), digits.size(), "%s%.*f", sign, decimals, scaled / scale);
  digits.pop_back();
  Text result;
  for (size_t i = digits.size(); i < width; ++i) result += ' ';
  result += digits;
  return result;
}

std::string AmountText(uint64_t bytes) {
  static constexpr struct {
    uint64_t Unit;
    const char* Name;
  } kUnits[] = {{1ull << 30, " GB"}, {1ull << 20, " MB"}, {1ull << 10, " KB"}};
  for (const auto& unit : kUnits) {
    if (bytes >= unit.Unit && bytes % unit.Unit == 0) {
      return std::to_string(bytes / unit.Unit) + unit.Name;
    }
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace pak
