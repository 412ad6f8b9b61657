#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace pak {

// The message numbers selected for deletion. Numbers are 32-bit, so the set keeps ranges
// rather than bits: its size grows with the number of selections, never with the numbers
// they cover (1-4294967295 is one entry).
class DeleteSet {
 public:
  // Adds first to last, both included; nothing when first is greater than last.
  void MarkRange(uint32_t first, uint32_t last);
  // True when n is not selected.
  bool IsKept(uint32_t n) const;

 private:
  void Normalize() const;

  mutable std::vector<std::pair<uint32_t, uint32_t>> ranges_;
  mutable bool sorted_ = true;
};

}  // namespace pak
