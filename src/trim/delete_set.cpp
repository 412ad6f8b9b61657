#include "trim/delete_set.h"

#include <algorithm>

namespace pak {

void DeleteSet::MarkRange(uint32_t first, uint32_t last) {
  if (first > last) return;
  ranges_.emplace_back(first, last);
  sorted_ = false;
}

void DeleteSet::Normalize() const {
  if (sorted_) return;
  std::sort(ranges_.begin(), ranges_.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto& range : ranges_) {
    if (!merged.empty() && range.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  ranges_.swap(merged);
  sorted_ = true;
}

bool DeleteSet::IsKept(uint32_t n) const {
  Normalize();
  // The first range that ends at or after n holds n when it starts at or before it.
  auto it = std::lower_bound(ranges_.begin(), ranges_.end(), n,
                             [](const auto& range, uint32_t v) { return range.second < v; });
  return it == ranges_.end() || it->first > n;
}

}  // namespace pak
