#include "checks/path_repeats.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/fault.h"

namespace pak {
namespace {

// The first hop whose address an earlier one has, by a plain search.
std::optional<Repeat> PlainFirstRepeat(const std::vector<NetNode>& hops) {
  std::set<std::pair<uint16_t, uint16_t>> seen;
  for (size_t i = 0; i < hops.size(); ++i) {
    if (!seen.emplace(hops[i].Net, hops[i].Node).second) return Repeat{i, hops[i]};
  }
  return std::nullopt;
}

// The hops added until Add says a repeat is found, and what Find gives then.
std::optional<Repeat> Found(const std::vector<NetNode>& hops, size_t held) {
  FirstRepeat repeats(held);
  for (const NetNode& hop : hops) {
    if (!repeats.Add(hop)) break;
  }
  std::optional<Repeat> repeat;
  EXPECT_TRUE(repeats.Find(&repeat).Ok());
  return repeat;
}

// Paths of different addresses in few nets or many, with one repeat placed before, at and
// after the point where the hops go to the scratch file, held in memory or not at all.
TEST(FirstRepeat, AgreesWithAPlainSearch) {
  std::mt19937 random(7);
  struct {
    const char* name;
    size_t hops;
    uint16_t nets;  // the addresses' nets are 0 .. nets - 1 (few nets: one share, many blocks)
  } cases[] = {
      {"short", 40, 3},
      {"one share", 5000, 200},
      {"every share", 20000, 65535},
      {"net 65535 and node 65535", 3000, 0},
  };
  for (const auto& c : cases) {
    for (size_t held : {size_t{10}, size_t{1000}, FirstRepeat::kHeldAddresses}) {
      for (int trial = 0; trial < 12; ++trial) {
        std::vector<NetNode> hops;
        std::set<std::pair<uint16_t, uint16_t>> used;
        while (hops.size() < c.hops) {
          NetNode hop;
          hop.Net = c.nets == 0 ? 65535 : static_cast<uint16_t>(random() % c.nets);
          hop.Node = c.nets == 0 ? static_cast<uint16_t>(65535 - hops.size())
                                 : static_cast<uint16_t>(random());
          if (used.emplace(hop.Net, hop.Node).second) hops.push_back(hop);
        }
        // Trial 0 has no repeat; the others repeat an earlier hop, or two.
        if (trial > 0) {
          const size_t later = 1 + random() % (hops.size() - 1);
          hops.insert(hops.begin() + static_cast<long>(later), hops[random() % later]);
        }
        if (trial > 6) hops.push_back(hops[random() % hops.size()]);
        const std::optional<Repeat> expected = PlainFirstRepeat(hops);
        const std::optional<Repeat> got = Found(hops, held);
        ASSERT_EQ(got.has_value(), expected.has_value()) << c.name << " " << held << " " << trial;
        if (!got) continue;
        EXPECT_EQ(got->Hop, expected->Hop) << c.name << " " << held << " " << trial;
        EXPECT_EQ(got->Address, expected->Address) << c.name << " " << held << " " << trial;
      }
    }
  }
}

// A long PATH whose scratch file cannot be made, written or read is not searched: Find
// says why.
TEST(FirstRepeat, AScratchFileThatFailsIsAnError) {
  for (platform::Op failing : {platform::Op::kOpen, platform::Op::kWrite, platform::Op::kRead}) {
    platform::SetFaultHook(
        [failing](platform::Op op, const std::string&) { return op == failing ? ENOSPC : 0; });
    FirstRepeat repeats(10);
    for (uint16_t node = 0; node < 2000; ++node) repeats.Add(NetNode{0, node});
    std::optional<Repeat> repeat;
    const platform::Status found = repeats.Find(&repeat);
    platform::SetFaultHook(nullptr);
    EXPECT_TRUE(found.Is(ENOSPC)) << platform::OpName(failing);
    EXPECT_FALSE(repeat.has_value()) << platform::OpName(failing);
  }
}

}  // namespace
}  // namespace pak
