#include "util/search.h"

#include "util/upper_case.h"

namespace pak {

SkipTable BuildSkipTable(const Text& pattern) {
  SkipTable table;
  const size_t m = pattern.Length();
  table.fill(static_cast<uint8_t>(m));
  for (size_t i = 1; i < m; ++i) table[pattern.At(i)] = static_cast<uint8_t>(m - i);
  return table;
}

std::optional<size_t> FindUpper(std::string_view span, const SkipTable& skip, const Text& pattern) {
  const size_t m = pattern.Length();
  const size_t n = span.size();
  if (m == 0 || n < m) return std::nullopt;
  const auto* text = reinterpret_cast<const uint8_t*>(span.data());
  const auto* p = reinterpret_cast<const uint8_t*>(pattern.Data());
  const uint8_t last = p[m - 1];
  size_t pos = m - 1;
  while (pos < n) {
    uint8_t c = UpperChar(text[pos]);
    if (c != last) {
      pos += skip[c];
      continue;
    }
    size_t k = 1;
    while (k < m && UpperChar(text[pos - k]) == p[m - 1 - k]) ++k;
    if (k == m) return pos - m + 1;
    pos += skip[last];
  }
  return std::nullopt;
}

}  // namespace pak
