#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pak {

// Calls visit(offset, length) for every line of a message text, in order: lines end at
// CR, one LF right after a CR belongs to no line, text after the last CR is a last line,
// and an empty text has no lines. The text is scanned for CRs sixteen bytes at a time.
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
  const char* base = text.data();
  const size_t n = text.size();
  size_t line = 0;  // where the current line begins
  auto end_line = [&](size_t cr) {
    visit(line, cr - line);
    line = cr + 1;
    if (line < n && base[line] == '\n') ++line;
  };
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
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
    if (base[at] == '\r') end_line(at);
  }
  if (line < n) visit(line, n - line);
}

// True when text holds no LF and no line longer than max_line (at most 240) bytes can be
// in it, so that its lines are exactly the pieces between its CRs. May give false for a
// text that is plain after all (a line of 240 to 255 bytes): callers then take the line
// by line way, which is always right.
inline bool IsPlainText(std::string_view text) {
  const char* base = text.data();
  const size_t n = text.size();
  size_t at = 0;
#if defined(__SSE2__)
  // A line of more than 255 bytes spans at least 15 whole blocks without a CR.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  int without_cr = 0;
  for (; at + 16 <= n; at += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)) != 0) return false;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)) != 0) {
      without_cr = 0;
    } else if (++without_cr >= 15) {
      return false;
    }
  }
  return std::memchr(base + at, '\n', n - at) == nullptr;
#else
  size_t line = 0;
  for (; at < n; ++at) {
    if (base[at] == '\n') return false;
    if (base[at] == '\r') {
      line = 0;
    } else if (++line > 240) {
      return false;
    }
  }
  return true;
#endif
}

}  // namespace pak
