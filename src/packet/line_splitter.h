#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "packet/long_texts.h"
#include "platform/text_out.h"
#include "util/lines.h"
#include "util/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pak {

// Calls visit(offset, length) for every line of a message text, in order, as the line rule
// of util/lines.h makes them. The text is scanned for CRs sixteen bytes at a time.
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
  const char* base = text.data();
  const size_t n = text.size();
  const auto byte_at = [base](uint64_t i) { return base[i]; };
  size_t line = 0;  // where the current line begins
  auto end_line = [&](size_t cr) {
    visit(line, cr - line);
    line = static_cast<size_t>(StartAfterLineEnd(cr, n, byte_at));
  };
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kLineEnd);
  for (; at + 16 <= n; at += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
    while (mask != 0) {
      end_line(at + static_cast<size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; at < n; ++at) {
    if (base[at] == kLineEnd) end_line(at);
  }
  if (line < n) visit(line, n - line);
}

// The same for a text of any length. A long text is read in windows: visit may read it too.
template <typename Visit>
void ForEachLine(const TextBytes& text, Visit&& visit) {
  if (text.Held()) {
    ForEachLine(text.Whole(), visit);
    return;
  }
  const uint64_t n = text.Size();
  const auto byte_at = [&text](uint64_t i) { return text.At(i); };
  for (uint64_t line = 0; line < n;) {
    const uint64_t cr = text.Find(kLineEnd, line, n);
    if (cr == TextBytes::kNone) {
      visit(line, n - line);
      return;
    }
    visit(line, cr - line);
    line = StartAfterLineEnd(cr, n, byte_at);
  }
}

// Calls visit(line) for every line of a message text as ForEachLine finds it, cut to its
// first Text::kMaxLength bytes as GetLine gives it: the lines a listing shows.
template <typename Visit>
void ForEachShownLine(std::string_view text, Visit&& visit) {
  ForEachLine(text, [&visit, text](size_t offset, size_t length) {
    visit(text.substr(offset, length < Text::kMaxLength ? length : Text::kMaxLength));
  });
}
template <typename Visit>
void ForEachShownLine(const TextBytes& text, Visit&& visit) {
  ForEachLine(text, [&visit, &text](uint64_t offset, uint64_t length) {
    visit(text.Piece(offset,
                     length < Text::kMaxLength ? static_cast<size_t>(length) : Text::kMaxLength));
  });
}

// Writes every line of a message text as ForEachLine finds it, cut to its first
// Text::kMaxLength bytes as GetLine gives it, each followed by a line end. On a stream that takes
// bytes as they are the text is copied in one pass straight into the stream's buffer, each CR
// written as a line end; on the others (a terminal, a string) line by line through Write.
void WriteTextLines(platform::TextOut& out, std::string_view text);
void WriteTextLines(platform::TextOut& out, const TextBytes& text);

}  // namespace pak
