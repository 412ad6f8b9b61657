#include "util/words.h"

namespace pak {
namespace {

// Word n of text (from 1), as ForEachWord gives it; empty, with no data, when there is none.
std::string_view FindWord(uint8_t n, const Text& text, const DelimiterSet& delimiters) {
  std::string_view found;
  uint8_t count = 0;
  ForEachWord(text.View(), delimiters, [&](std::string_view word) {
    if (++count < n) return true;
    found = word;
    return false;
  });
  return found;
}

}  // namespace

uint8_t CountWords(const Text& text, const DelimiterSet& delimiters) {
  uint8_t count = 0;
  ForEachWord(text.View(), delimiters, [&count](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

size_t WordStart(uint8_t n, const Text& text, const DelimiterSet& delimiters) {
  if (n == 0) return 0;
  const std::string_view word = FindWord(n, text, delimiters);
  return word.empty() ? 0 : static_cast<size_t>(word.data() - text.Data()) + 1;
}

Text NthWord(uint8_t n, const Text& text, const DelimiterSet& delimiters) {
  if (n == 0) return Text();
  return Text(FindWord(n, text, delimiters));
}

}  // namespace pak
