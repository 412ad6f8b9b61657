#pragma once

// Numbers read from texts and written as texts, in the notations the configuration and
// paktrim's command line take.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/text.h"

namespace pak {

// A number read from a text: on success Value holds its low bits; on failure Value is 0 and
// ErrorPosition the position (from 1) of the first character that is not part of a valid
// number.
template <typename T>
struct NumberResult {
  bool Ok = false;
  T Value = 0;
  uint32_t ErrorPosition = 0;
};

// Decimal (signed 32-bit range), or hexadecimal with a leading "$", a leading "0x" or a
// trailing "H", up to 8 significant digits; trailing blanks are ignored, leading ones
// skipped, a sign is allowed. Only the low 16 bits are kept: 70000 gives 4464.
// (A text longer than 255 characters is read as its first 255, as a Text would hold it.)
NumberResult<int16_t> TextToInt(std::string_view text);
NumberResult<uint16_t> TextToWord(std::string_view text);
// The same reading keeping the low 32 bits, for message numbers.
NumberResult<uint32_t> TextToLongWord(std::string_view text);

// The bare number reader under the hexadecimal rewriting: leading blanks, an optional
// sign, then "$" and hexadecimal digits or decimal digits, nothing after them. Used for
// the fields of dates. The low 32 bits of the number, or the failing position.
NumberResult<uint32_t> ReadNumber(std::string_view s);

Text LongToText(int32_t n);
// x rounded to places decimals (halves away from zero), filled with blanks on the left
// to width characters and never cut.
Text RealToText(double x, uint8_t width, int8_t places);

// An amount of bytes as a sysop reads it, in the largest unit it is a whole number of: "1 GB",
// "256 KB", "1000 bytes". Lines that name a limit write it so.
std::string AmountText(uint64_t bytes);

}  // namespace pak
