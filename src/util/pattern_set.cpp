#include "util/pattern_set.h"

#include <algorithm>

#include "util/upper_case.h"

namespace pak {
namespace {

constexpr size_t kBlocks = 65536;

// The table index of the block that ends at last, its bytes folded. Two bytes index the
// table exactly; three are hashed, and blocks that share an index only make the skips
// smaller, never wrong.
template <int B>
inline uint32_t Block(const uint8_t* last) {
  if constexpr (B == 2) {
    return (uint32_t{UpperChar(last[-1])} << 8) | UpperChar(last[0]);
  } else {
    return ((uint32_t{UpperChar(last[-2])} << 11) ^ (uint32_t{UpperChar(last[-1])} << 5) ^
            UpperChar(last[0])) &
           (kBlocks - 1);
  }
}

}  // namespace

void PatternSet::Add(const Text& pattern, uint32_t rank) {
  if (pattern.Empty()) return;
  patterns_.push_back(Entry{pattern, rank});
}

void PatternSet::Build() {
  if (patterns_.empty()) return;
  // Lowest rank first, so that a search can stop at the first candidate that matches.
  std::stable_sort(patterns_.begin(), patterns_.end(),
                   [](const Entry& a, const Entry& b) { return a.Rank < b.Rank; });
  lowest_ = patterns_.front().Rank;
  window_ = patterns_.front().Pattern.Length();
  for (const Entry& e : patterns_) window_ = std::min(window_, e.Pattern.Length());
  if (window_ < 2) return;  // single characters are searched byte by byte
  block_ = window_ >= 3 ? 3 : 2;

  // Every pattern is looked for by its first window_ characters: a window ending in a
  // block that ends at position e of a pattern's window may move by window_ - e.
  const uint8_t longest_shift = static_cast<uint8_t>(std::min<size_t>(window_ - block_ + 1, 255));
  shift_.reset(new uint8_t[kBlocks]);
  std::fill(shift_.get(), shift_.get() + kBlocks, longest_shift);
  // The candidates of each block, lowest rank first, in one array: count, then place.
  bucket_start_.reset(new uint32_t[kBlocks + 1]());
  auto window_end = [this](uint32_t i) {
    const auto* p = reinterpret_cast<const uint8_t*>(patterns_[i].Pattern.Data());
    return block_ == 3 ? Block<3>(p + window_ - 1) : Block<2>(p + window_ - 1);
  };
  for (uint32_t i = 0; i < patterns_.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(patterns_[i].Pattern.Data());
    for (size_t e = static_cast<size_t>(block_); e <= window_; ++e) {
      uint32_t block = block_ == 3 ? Block<3>(p + e - 1) : Block<2>(p + e - 1);
      uint8_t distance = static_cast<uint8_t>(std::min<size_t>(window_ - e, 255));
      shift_[block] = std::min(shift_[block], distance);
    }
    ++bucket_start_[window_end(i) + 1];
  }
  for (size_t b = 0; b < kBlocks; ++b) bucket_start_[b + 1] += bucket_start_[b];
  candidates_.assign(patterns_.size(), 0);
  std::vector<uint32_t> placed(bucket_start_.get(), bucket_start_.get() + kBlocks);
  for (uint32_t i = 0; i < patterns_.size(); ++i) candidates_[placed[window_end(i)]++] = i;
}

bool PatternSet::Matches(const Entry& entry, const uint8_t* at, const uint8_t* end) const {
  const size_t m = entry.Pattern.Length();
  if (static_cast<size_t>(end - at) < m) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(entry.Pattern.Data());
  for (size_t k = 0; k < m; ++k) {
    if (UpperChar(at[k]) != p[k]) return false;
  }
  return true;
}

uint32_t PatternSet::SearchShort(std::string_view span, uint32_t below) const {
  const auto* text = reinterpret_cast<const uint8_t*>(span.data());
  const uint8_t* end = text + span.size();
  uint32_t best = kNone;
  for (const uint8_t* at = text; at < end; ++at) {
    for (const Entry& e : patterns_) {
      if (e.Rank >= below || e.Rank >= best) break;
      if (Matches(e, at, end)) {
        best = e.Rank;
        if (best == lowest_) return best;
        break;
      }
    }
  }
  return best;
}

uint32_t PatternSet::Search(std::string_view span, uint32_t below) const {
  if (patterns_.empty() || lowest_ >= below || span.size() < window_) return kNone;
  if (window_ < 2) return SearchShort(span, below);
  return block_ == 3 ? SearchBlocks<3>(span, below) : SearchBlocks<2>(span, below);
}

template <int B>
uint32_t PatternSet::SearchBlocks(std::string_view span, uint32_t below) const {
  const auto* text = reinterpret_cast<const uint8_t*>(span.data());
  const uint8_t* end = text + span.size();
  const uint8_t* shift = shift_.get();
  uint32_t best = below;
  // pos is the last byte of the window; the window starts window_ - 1 bytes before it.
  for (const uint8_t* pos = text + window_ - 1; pos < end;) {
    uint32_t block = Block<B>(pos);
    if (uint8_t s = shift[block]) {
      pos += s;
      continue;
    }
    const uint8_t* start = pos + 1 - window_;
    for (uint32_t c = bucket_start_[block]; c < bucket_start_[block + 1]; ++c) {
      const Entry& e = patterns_[candidates_[c]];
      if (e.Rank >= best) break;
      if (Matches(e, start, end)) {
        best = e.Rank;
        if (best == lowest_) return best;
        break;
      }
    }
    ++pos;
  }
  return best == below ? kNone : best;
}

}  // namespace pak
