#pragma once

// Words of a text: runs of characters between delimiters that the caller chooses.

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/text.h"

namespace pak {

// The characters that separate words, chosen by the caller.
class DelimiterSet {
 public:
  explicit DelimiterSet(std::string_view chars) {
    for (char c : chars) bits_.set(static_cast<unsigned char>(c));
  }
  bool Has(unsigned char c) const { return bits_.test(c); }

 private:
  std::bitset<256> bits_;
};

// Words are the maximal runs of characters that are not delimiters.
uint8_t CountWords(const Text& text, const DelimiterSet& delimiters);
// Position of the first character of word n (from 1); 0 when there is no such word.
size_t WordStart(uint8_t n, const Text& text, const DelimiterSet& delimiters);
// Word n, empty when there is none.
Text NthWord(uint8_t n, const Text& text, const DelimiterSet& delimiters);

// Calls visit with each word of text in order (as NthWord 1, 2, ... would give them), in
// one pass; stops when visit gives false.
template <typename Visit>
void ForEachWord(std::string_view text, const DelimiterSet& delimiters, Visit&& visit) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && delimiters.Has(static_cast<unsigned char>(text[i]))) ++i;
    if (i == n) return;
    size_t start = i;
    while (i < n && !delimiters.Has(static_cast<unsigned char>(text[i]))) ++i;
    if (!visit(text.substr(start, i - start))) return;
  }
}

}  // namespace pak
