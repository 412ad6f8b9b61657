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
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

class SeenAddresses;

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
    std::vector<uint32_t> Blocks;  // the full blocks of its hops in the scratch file, in order
    std::vector<uint64_t> Pending;  // its hops not yet in a block
  };
  void Spill();
  void Keep(uint64_t hop, uint32_t key);

  size_t held_;
  uint64_t hops_ = 0;
  std::optional<Repeat> found_;
  std::unique_ptr<SeenAddresses> seen_;
  // Past held_ addresses:
  bool spilled_ = false;
  platform::File file_;
  platform::Status error_;
  uint32_t blocks_ = 0;  // written
  std::vector<Share> shares_;
};

}  // namespace pak
