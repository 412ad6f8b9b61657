#pragma once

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
NumberResult<uint32_t> ReadNumber(std::string_view text);

Text LongToText(int32_t n);
// x rounded to places decimals (halves away from zero), filled with blanks on the left
// to width characters and never cut.
Text RealToText(double x, uint8_t width, int8_t places);

// File names. A name has an extension when its last "." is not followed by a directory
// separator ("/" or "\"). Names are not texts: they are never cut.
struct ExtensionInfo {
  bool Has = false;
  size_t DotPos = 0;  // position of the last dot, from 1; 0 when there is none
};
ExtensionInfo FindExtension(std::string_view name);
// The extension (without its dot, cut to 4 characters) is added when the name has none.
std::string AddExtension(std::string_view name, std::string_view ext);
// The extension replaces the name's own, or is added when it has none.
std::string ReplaceExtension(std::string_view name, std::string_view ext);

// The names a bad packet, or the packet of its moved messages, may take: the extension
// first, then numbered variants of it (SF1 ... SF9, S10 ... S99, 100 ... 998), 999 in all.
constexpr int kMaxNames = 999;
// The extension tried after the n-th failed name: the digits of n after the first
// (3 - digits) characters of the extension, the whole cut to 3 characters.
Text NextExtension(int n, const Text& extension);
// The name tried after `failed` names failed (0 for the first): path with the extension or
// its numbered variant.
std::string CandidateName(std::string_view path, int failed, const Text& extension);

}  // namespace pak
