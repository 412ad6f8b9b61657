#include "rules/address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pak {
namespace {

NetNode Node(uint16_t net, uint16_t node) {
  return NetNode{net, node};
}

TEST(NetNode, ParseAndFormat) {
  struct {
    const char* text;
    NetNode before;
    bool ok;
    NetNode after;
  } cases[] = {
      {"250/12", NetNode{}, true, Node(250, 12)}, {"13", Node(250, 12), true, Node(250, 13)},
      {"13", NetNode{}, true, Node(65535, 13)},   {"0xFA/0xC", NetNode{}, true, Node(250, 12)},
      {"$FA/Ch", NetNode{}, true, Node(250, 12)}, {"-1/1", NetNode{}, true, Node(65535, 1)},
      {"250/x", NetNode{}, false, NetNode{}},     {"250/", NetNode{}, false, NetNode{}},
      {"/12", NetNode{}, false, NetNode{}},       {"1/2/3", NetNode{}, false, NetNode{}},
      {"", NetNode{}, false, NetNode{}},          {"12\t250/13", NetNode{}, false, NetNode{}},
  };
  for (const auto& c : cases) {
    NetNode address = c.before;
    EXPECT_EQ(ParseNetNode(Text(c.text), address), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.after) << c.text;
    }
  }
  EXPECT_EQ(FormatNetNode(Node(250, 12)), "250/12");
  EXPECT_EQ(FormatNetNode(Node(65535, 12)), "65535/12");
}

// Walks a PATH through one rule as the PATH check does: every address is the "from" of
// the hop to the next one, the last one of the end test; the walk stops when it fires.
// Gives the 0-based index of the address from which the rule fired, or -1.
int Fires(const PathRule& rule, const std::vector<NetNode>& path) {
  int16_t bad_hops = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    std::optional<NetNode> to;
    if (i + 1 < path.size()) to = path[i + 1];
    if (HopTest(rule, bad_hops, path[i], to)) return static_cast<int>(i);
  }
  return -1;
}

PathRule Rule(RuleKind kind, NetNode address, std::vector<NetNode> to = {}) {
  PathRule rule;
  rule.Kind = kind;
  rule.Address = address;
  rule.To = std::move(to);
  return rule;
}

TEST(HopTest, WhatEachRuleFlags) {
  const NetNode a = Node(250, 13), l = Node(250, 14), x = Node(250, 12), y = Node(250, 20);
  struct {
    const char* name;
    PathRule rule;
    std::vector<NetNode> path;
    int fires_at;
  } cases[] = {
      {"MYADDRESS=A anywhere", Rule(kMyAddress, a), {x, a, y}, 1},
      {"MYADDRESS=A last", Rule(kMyAddress, a), {x, y, a}, 2},
      {"MYADDRESS=A absent", Rule(kMyAddress, a), {x, y}, -1},
      {"MYADDRESS=A TO L followed by L", Rule(kMyAddress, a, {l}), {x, a, l}, 1},
      {"MYADDRESS=A TO L followed by other", Rule(kMyAddress, a, {l}), {x, a, y}, -1},
      {"MYADDRESS=A TO L last", Rule(kMyAddress, a, {l}), {x, a}, -1},
      {"CIRCULAR=A once", Rule(kCircular, a), {x, a, y}, -1},
      {"CIRCULAR=A twice", Rule(kCircular, a), {a, x, a, y}, 2},
      {"CIRCULAR=A twice, last", Rule(kCircular, a), {a, x, a}, 2},
      {"CIRCULAR=A TO L twice", Rule(kCircular, a, {l}), {a, l, x, a, l}, 3},
      {"CIRCULAR=A TO L once to L", Rule(kCircular, a, {l}), {a, l, x, a, y}, -1},
      {"FORCEDPATH=A followed", Rule(kForcedPath, a), {x, a, y}, 1},
      {"FORCEDPATH=A last", Rule(kForcedPath, a), {x, a}, -1},
      {"FORCEDPATH=A TO L to L", Rule(kForcedPath, a, {l}), {x, a, l}, -1},
      {"FORCEDPATH=A TO L to other", Rule(kForcedPath, a, {l}), {x, a, y}, 1},
      {"FORCEDPATH=A TO L last", Rule(kForcedPath, a, {l}), {x, a}, 1},
      // The PATH 250/12 250/13 250/14 against rules on its addresses.
      {"MYADDRESS=250/13", Rule(kMyAddress, a), {x, a, l}, 1},
      {"FORCEDPATH=250/13 TO 250/14", Rule(kForcedPath, a, {l}), {x, a, l}, -1},
      {"FORCEDPATH=250/14", Rule(kForcedPath, l), {x, a, l}, -1},
      {"FORCEDPATH=250/14 TO 250/13", Rule(kForcedPath, l, {a}), {x, a, l}, 2},
      {"CIRCULAR=250/13", Rule(kCircular, a), {x, a, l}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Fires(c.rule, c.path), c.fires_at) << c.name;
}

TEST(HopTest, CountsOnlyHopsFromItsAddress) {
  PathRule rule = Rule(kCircular, Node(250, 13));
  int16_t bad_hops = 0;
  EXPECT_FALSE(HopTest(rule, bad_hops, Node(250, 12), Node(250, 13)));
  EXPECT_EQ(bad_hops, 0);
  EXPECT_FALSE(HopTest(rule, bad_hops, Node(250, 13), Node(250, 12)));
  EXPECT_EQ(bad_hops, 1);
  EXPECT_TRUE(HopTest(rule, bad_hops, Node(250, 13), std::nullopt));
  EXPECT_EQ(bad_hops, 2);
}

PacketAddress System(uint16_t zone, uint16_t net, uint16_t node, uint16_t point = 0) {
  return PacketAddress{zone, net, node, point};
}

TEST(KnownUserMismatch, NameExactAndOriginDifferent) {
  KnownUserEntry entry{System(0, 250, 12), Text("Test User"), {}};
  EXPECT_TRUE(KnownUserMismatch(entry, "Test User", System(0, 250, 13)));
  EXPECT_FALSE(KnownUserMismatch(entry, "Test User", System(2, 250, 12)));
  EXPECT_FALSE(KnownUserMismatch(entry, "TEST USER", System(0, 250, 13)));
  EXPECT_TRUE(KnownUserMismatch(entry, "Test User", System(2, 250, 12, 7))) << "a point";
}

// The forms of the lists compared with packet headers, and what each word continues.
TEST(SystemAddress, ParseAndFormat) {
  struct {
    const char* text;
    PacketAddress before;
    bool ok;
    PacketAddress after;
    const char* shown;  // with the zone
  } cases[] = {
      {"280/100", kNoSystem, true, System(0, 280, 100), "280/100"},
      {"2:280/100", kNoSystem, true, System(2, 280, 100), "2:280/100"},
      {"280/100.7", kNoSystem, true, System(0, 280, 100, 7), "280/100.7"},
      {"2:280/100.7", kNoSystem, true, System(2, 280, 100, 7), "2:280/100.7"},
      {"0xFA/0xC.$A", kNoSystem, true, System(0, 250, 12, 10), "250/12.10"},
      {"101", System(2, 280, 100, 7), true, System(2, 280, 101), "2:280/101"},
      {"281/5", System(2, 280, 100, 7), true, System(2, 281, 5), "2:281/5"},
      {"101.3", System(2, 280, 100), true, System(2, 280, 101, 3), "2:280/101.3"},
      {"1:280/100", System(2, 280, 5), true, System(1, 280, 100), "1:280/100"},
      {"280/100.0", kNoSystem, true, System(0, 280, 100), "280/100"},
      {"2:280", kNoSystem, false, {}, ""},
      {"0:280/100", kNoSystem, false, {}, ""},
      {"x:280/100", kNoSystem, false, {}, ""},
      {"280/100.", kNoSystem, false, {}, ""},
      {"280/100.x", kNoSystem, false, {}, ""},
      {"280/100@fidonet", kNoSystem, false, {}, ""},
      {"2:280/100.7.1", kNoSystem, false, {}, ""},
      {"", kNoSystem, false, {}, ""},
  };
  for (const auto& c : cases) {
    PacketAddress address = c.before;
    std::string why;
    EXPECT_EQ(ParseSystemAddress(c.text, address, &why), c.ok) << c.text;
    EXPECT_EQ(why.empty(), c.ok) << c.text << ": " << why;
    if (!c.ok) continue;
    EXPECT_EQ(address, c.after) << c.text;
    EXPECT_EQ(FormatPacketAddress(address, true), c.shown) << c.text;
  }
  EXPECT_EQ(FormatPacketAddress(System(2, 280, 100, 7)), "280/100.7") << "no zone unless asked";
}

TEST(SystemAddress, WhyAnAddressDoesNotRead) {
  struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"2:280/100@fidonet",
       "an address here is NET/NODE, Z:NET/NODE or NET/NODE.POINT; the domain @fidonet is not "
       "written"},
      {"2:280",
       "an address here is NET/NODE, Z:NET/NODE or NET/NODE.POINT, such as 2:280/100.7, not 2:280"},
      {"280/x\t1",
       "an address here is NET/NODE, Z:NET/NODE or NET/NODE.POINT, such as 2:280/100.7, not "
       "280/x^I1"},
  };
  for (const auto& c : cases) {
    PacketAddress address = kNoSystem;
    std::string why;
    EXPECT_FALSE(ParseSystemAddress(c.text, address, &why)) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
  }
}

// A point's packet is never its boss's; a zone counts where both sides name one.
TEST(SystemAddress, SameSystem) {
  struct {
    PacketAddress configured, header;
    bool same;
  } cases[] = {
      {System(0, 280, 100), System(0, 280, 100), true},
      {System(0, 280, 100), System(2, 280, 100), true},
      {System(2, 280, 100), System(0, 280, 100), true},
      {System(2, 280, 100), System(2, 280, 100), true},
      {System(2, 280, 100), System(1, 280, 100), false},
      {System(0, 280, 100), System(2, 280, 100, 7), false},
      {System(0, 280, 100, 7), System(2, 280, 100, 7), true},
      {System(0, 280, 100, 7), System(2, 280, 100, 8), false},
      {System(0, 280, 100, 7), System(0, 280, 100), false},
      {System(0, 280, 100), System(0, 280, 101), false},
      {System(0, 280, 100), System(0, 281, 100), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameSystem(c.configured, c.header), c.same)
        << FormatPacketAddress(c.configured, true) << " against "
        << FormatPacketAddress(c.header, true);
  }
}

}  // namespace
}  // namespace pak
