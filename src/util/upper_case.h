#pragma once

#include <array>
#include <cstdint>

#include "util/text.h"

namespace pak {

// Upper-case forms of the characters 0x80 to 0xA5 of code page 437: a small accented
// letter maps to its capital where code page 437 has one, otherwise to the plain capital
// of its base letter (é to E, not to É). The host offers no country case map, so these
// built-in values are the table every program uses, from its first instruction on.
inline constexpr std::array<uint8_t, 38> UpperTable = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49,
    0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99,
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5,
};

// An ASCII letter in capitals, every other byte as it is: for names of the host and of
// archives, kludge names and keywords, which fold ASCII only.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

namespace detail {
// All 256 upper-case forms, so that UpperChar is one lookup.
constexpr std::array<uint8_t, 256> MakeUpperMap() {
  std::array<uint8_t, 256> map{};
  for (int c = 0; c < 256; ++c) {
    map[c] = static_cast<uint8_t>(AsciiUpper(static_cast<char>(c)));
  }
  for (int c = 0x80; c <= 0xA5; ++c) map[c] = UpperTable[c - 0x80];
  return map;
}
inline constexpr std::array<uint8_t, 256> UpperMap = MakeUpperMap();
}  // namespace detail

// ASCII letters to capitals, 0x80 to 0xA5 through UpperTable, everything else unchanged.
inline uint8_t UpperChar(uint8_t c) {
  return detail::UpperMap[c];
}

Text UpperText(const Text& text);

}  // namespace pak
