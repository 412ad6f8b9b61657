#pragma once

// The plain search of one upper-case pattern in a span, comparing every byte through
// UpperChar (a Horspool search). The programs search with PatternSet (pattern_set.h); this is
// the reference that the tests, the fuzz targets and the benchmarks hold PatternSet and the
// scanner's criteria (MatchesMessage) against.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "util/text.h"

namespace pak {

// Horspool shift for every byte value, for one upper-case pattern.
using SkipTable = std::array<uint8_t, 256>;

// The shift table of an upper-case pattern of 1 to 255 characters: each byte's distance
// from the end of the pattern at its last position before the final character, the
// pattern's length for every other byte.
SkipTable BuildSkipTable(const Text& pattern);

// The offset of the first occurrence of an upper-case pattern in span, comparing every
// byte of the span through UpperChar; none for an empty pattern or a shorter span. Never
// reads outside the span.
std::optional<size_t> FindUpper(std::string_view span, const SkipTable& skip, const Text& pattern);

}  // namespace pak
