#include "util/words.h"

namespace pak {

uint8_t CountWords(const Text& text, const DelimiterSet& delimiters) {
  uint8_t count = 0;
  size_t i = 1;
  const size_t n = text.Length();
  while (i <= n) {
    while (i <= n && delimiters.Has(text.At(i))) ++i;
    if (i > n) break;
    ++count;
    while (i <= n && !delimiters.Has(text.At(i))) ++i;
  }
  return count;
}

size_t WordStart(uint8_t n, const Text& text, const DelimiterSet& delimiters) {
  if (n == 0) return 0;
  uint8_t count = 0;
  size_t i = 1;
  const size_t length = text.Length();
  while (i <= length) {
    while (i <= length && delimiters.Has(text.At(i))) ++i;
    if (i > length) break;
    if (++count == n) return i;
    while (i <= length && !delimiters.Has(text.At(i))) ++i;
  }
  return 0;
}

Text NthWord(uint8_t n, const Text& text, const DelimiterSet& delimiters) {
  size_t start = WordStart(n, text, delimiters);
  if (start == 0) return Text();
  size_t end = start;
  while (end <= text.Length() && !delimiters.Has(text.At(end))) ++end;
  return text.Sub(start, end - start);
}

}  // namespace pak
