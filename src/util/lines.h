#pragma once

// The line rule of message texts, in one place: a line ends at a CR (which is no part of
// it), one LF right after that CR belongs to no line (many programs end lines with CR LF),
// the bytes after the last CR are a last line, and an empty text has no lines. A lone LF is
// an ordinary byte of its line.
//
// Whatever walks the lines of a text asks these: the line splitter and the finders of a
// message (packet/line_splitter.h, packet/message.h), the kludge search of the character
// set (charset.h). The copier that writes a text's lines sixteen bytes at a time
// (line_splitter.cpp) follows the same rule with bit masks, and its tests hold it to
// ForEachLine. Each takes the text as at(i), the byte at offset i, so that a text held in
// memory and one read a window at a time (long_texts.h) answer alike.

#include <cstdint>

namespace pak {

constexpr char kLineEnd = '\r';
// Belongs to no line right after a kLineEnd.
constexpr char kLineFeed = '\n';

// Where the line after the one that the CR at offset cr ends begins, in a text of size bytes:
// after the CR and after one LF right after it. size when no line begins there.
template <typename ByteAt>
uint64_t StartAfterLineEnd(uint64_t cr, uint64_t size, const ByteAt& at) {
  uint64_t start = cr + 1;
  if (start < size && at(start) == kLineFeed) ++start;
  return start;
}

// Whether a line begins at offset pos: the first byte, or one right after a CR or after the
// LF of a CR LF. (pos itself must be no LF that a CR before it takes.)
template <typename ByteAt>
bool BeginsLine(uint64_t pos, const ByteAt& at) {
  if (pos == 0) return true;
  const char before = at(pos - 1);
  return before == kLineEnd || (before == kLineFeed && pos >= 2 && at(pos - 2) == kLineEnd);
}

// The offset of the CR that ends the line before the one that begins at pos (pos > 0).
template <typename ByteAt>
uint64_t LineEndBefore(uint64_t pos, const ByteAt& at) {
  return at(pos - 1) == kLineEnd ? pos - 1 : pos - 2;
}

}  // namespace pak
