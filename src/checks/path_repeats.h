#pragma once

// The first hop of a PATH whose address an earlier hop has (CIRCULAR=ALL), however many
// hops the PATH has. A message of hundreds of megabytes can carry a PATH of millions of
// different addresses, and memory must not grow with it. The first addresses are held in a
// hash table of their own, which finds a repeat as soon as it is added; past a few hundred
// thousand different ones every hop goes, with its number, into a scratch file in one of
// 256 shares of the address space (by the high byte of the net), and Find then searches
// share after share with a bitmap of the 2^24 addresses a share can hold. Either way the
// hop found is the first whose address an earlier one has, and at most a few MB are held.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file.h"
#include "platform/status.h"
#include "rules/address.h"

namespace pak {

// A hop whose address an earlier hop has; hops count from 0.
struct Repeat {
  uint64_t Hop = 0;
  NetNode Address;
};

// The addresses seen so far: a short list searched in order, which turns into a hash table
// of the addresses themselves (open addressing, four bytes an address, at most half full)
// when there are more, so that no PATH costs more than linear time.
class SeenAddresses {
 public:
  // False when the address was seen before.
  bool Insert(uint32_t key) {
    if (table_.empty()) {
      for (size_t i = 0; i < few_count_; ++i) {
        if (few_[i] == key) return false;
      }
      if (few_count_ < few_.size()) {
        few_[few_count_++] = key;
        return true;
      }
      Grow();  // the short list is full: the table from now on
    }
    if (!Add(key)) return false;
    if (++count_ * 2 > table_.size()) Grow();
    return true;
  }
  // The addresses held.
  size_t Size() const { return table_.empty() ? few_count_ : count_; }
  // Calls visit(key) for every address held.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (size_t i = 0; i < few_count_; ++i) visit(few_[i]);
    for (uint32_t slot : table_) {
      if (slot != 0) visit(slot - 1);
    }
    if (max_seen_) visit(UINT32_MAX);
  }

 private:
  // A slot holds an address + 1, or 0 when free; the address 0xFFFFFFFF has a flag.
  bool Add(uint32_t key) {
    if (key == UINT32_MAX) {
      const bool fresh = !max_seen_;
      max_seen_ = true;
      return fresh;
    }
    const size_t mask = table_.size() - 1;
    // The high bits of a multiplicative hash, which every bit of net and node reaches.
    for (size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);;
         slot = (slot + 1) & mask) {
      if (table_[slot] == key + 1) return false;
      if (table_[slot] == 0) {
        table_[slot] = key + 1;
        return true;
      }
    }
  }
  void Grow() {
    std::vector<uint32_t> old = std::move(table_);
    table_.assign(old.empty() ? 256 : old.size() * 2, 0);
    shift_ = 64 - std::countr_zero(table_.size());
    for (uint32_t slot : old) {
      if (slot != 0) Add(slot - 1);
    }
    for (size_t i = 0; i < few_count_; ++i) Add(few_[i]);
    count_ = few_count_ + (old.empty() ? 0 : count_);
    few_count_ = 0;
  }

  std::array<uint32_t, 64> few_;  // for the usual PATH, without an allocation
  size_t few_count_ = 0;
  std::vector<uint32_t> table_;
  size_t count_ = 0;  // in table_, the flagged address included
  int shift_ = 0;     // 64 less the bits of a slot number
  bool max_seen_ = false;
};

class FirstRepeat {
 public:
  // How many different addresses are held in memory before the hops go to a scratch file.
  static constexpr size_t kHeldAddresses = size_t{1} << 17;

  explicit FirstRepeat(size_t held = kHeldAddresses);
  ~FirstRepeat();
  FirstRepeat(const FirstRepeat&) = delete;
  FirstRepeat& operator=(const FirstRepeat&) = delete;

  // Adds the address of the next hop. False when it is known at once to repeat an earlier
  // hop, as it always is while the addresses are held: a walk over the PATH can end here.
  bool Add(const NetNode& address);
  // The first hop among those added whose address an earlier one has, or none. Fails only
  // when the scratch file of a long PATH could not be made, written or read; nothing is
  // known then.
  platform::Status Find(std::optional<Repeat>* repeat);

 private:
  struct Share {
    std::vector<uint32_t> Blocks;   // the full blocks of its hops in the scratch file, in order
    std::vector<uint64_t> Pending;  // its hops not yet in a block
  };
  void Spill();
  void Keep(uint64_t hop, uint32_t key);

  size_t held_;
  uint64_t hops_ = 0;
  std::optional<Repeat> found_;
  SeenAddresses seen_;
  // Past held_ addresses:
  bool spilled_ = false;
  platform::File file_;
  platform::Status error_;
  uint32_t blocks_ = 0;  // written
  std::vector<Share> shares_;
};

}  // namespace pak
