#pragma once

// Blanks and control characters at the ends of texts: taken off, or added up to a width.

#include <cstdint>

#include "util/text.h"

namespace pak {

// Without the leading characters of value 0x20 or below (blanks and control characters).
Text TrimLeft(const Text& text);
// Without the trailing, then the leading, characters of value 0x20 or below.
Text TrimBoth(const Text& text);
// Without the trailing and leading blanks (0x20 only): a tab stops it.
Text TrimSpaces(const Text& text);
// Filled on the right with fill up to width; a text of width or more is never cut.
Text PadRight(const Text& text, char fill, uint8_t width);
inline Text PadBlanks(const Text& text, uint8_t width) {
  return PadRight(text, ' ', width);
}

}  // namespace pak
