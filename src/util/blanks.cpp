#include "util/blanks.h"

namespace pak {
namespace {

bool IsControlOrBlank(unsigned char c) {
  return c <= 0x20;
}
bool IsBlank(unsigned char c) {
  return c == 0x20;
}

template <typename Predicate>
Text Strip(const Text& text, bool front, bool back, Predicate strip) {
  size_t first = 1;
  size_t last = text.Length();
  if (back) {
    while (last >= first && strip(text.At(last))) --last;
  }
  if (front) {
    while (first <= last && strip(text.At(first))) ++first;
  }
  return text.Sub(first, last + 1 - first);
}

}  // namespace

Text TrimLeft(const Text& text) {
  return Strip(text, true, false, IsControlOrBlank);
}
Text TrimBoth(const Text& text) {
  return Strip(text, true, true, IsControlOrBlank);
}
Text TrimSpaces(const Text& text) {
  return Strip(text, true, true, IsBlank);
}

Text PadRight(const Text& text, char fill, uint8_t width) {
  Text padded = text;
  while (padded.Length() < width) padded += fill;
  return padded;
}

}  // namespace pak
