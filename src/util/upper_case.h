#pragma once

#include <array>
#include <cstdint>

#include "util/text.h"

namespace pak {

// Upper-case forms of the characters 0x80 to 0xA5 of code page 437: a small accented
// letter maps to its capital where code page 437 has one, otherwise to the plain capital
// of its base letter (é to E, not to É).
using UpperTableType = std::array<uint8_t, 38>;
extern const UpperTableType kBuiltInUpperTable;

// The working table, made from the built-in values at start-up.
extern UpperTableType UpperTable;

// Builds the working table. The host offers no country case map, so the built-in values
// are used. Every program calls this once before its main sequence.
void StartUpperTable();

namespace detail {
// All 256 upper-case forms, derived from UpperTable so that UpperChar is one lookup.
extern std::array<uint8_t, 256> UpperMap;
}  // namespace detail

// ASCII letters to capitals, 0x80 to 0xA5 through UpperTable, everything else unchanged.
inline uint8_t UpperChar(uint8_t c) {
  return detail::UpperMap[c];
}

Text UpperText(const Text& text);

}  // namespace pak
