#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace pak {

// Many upper-case patterns searched in one pass over a span, comparing every byte of the
// span through UpperChar as FindUpper does. Each pattern carries a rank; a search gives
// the lowest rank among the patterns that occur in the span. The pass moves by blocks
// of three bytes (two when a pattern is that short), Wu-Manber style: a block that ends
// no pattern's window lets it skip ahead by up to the shortest pattern's length, so the
// cost hardly grows with the number of patterns.
class PatternSet {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // Adds a pattern of 1 to 255 upper-case characters; ranks need not be in order.
  void Add(const Text& pattern, uint32_t rank);
  // Prepares the tables; call once after the last Add and before the first search.
  void Build();

  bool Empty() const { return patterns_.empty(); }
  // The lowest rank of all patterns.
  uint32_t LowestRank() const { return lowest_; }

  // The lowest rank below `below` of the patterns that occur in span, or kNone.
  uint32_t Search(std::string_view span, uint32_t below = kNone) const;

 private:
  struct Entry {
    Text Pattern;
    uint32_t Rank;
  };
  uint32_t SearchShort(std::string_view span, uint32_t below) const;
  template <int B>
  uint32_t SearchBlocks(std::string_view span, uint32_t below) const;
  bool Matches(const Entry& entry, const uint8_t* at, const uint8_t* end) const;

  std::vector<Entry> patterns_;
  uint32_t lowest_ = kNone;
  size_t window_ = 0;  // the length of the shortest pattern
  int block_ = 0;      // bytes per block: 3, or 2 when the shortest pattern has two
  // For each block (folded, hashed): how far the window may move when it ends there.
  std::unique_ptr<uint8_t[]> shift_;
  // The patterns whose window ends with each block, as ranges into candidates_.
  std::unique_ptr<uint32_t[]> bucket_start_;
  std::vector<uint32_t> candidates_;  // indexes into patterns_, lowest rank first
};

}  // namespace pak
