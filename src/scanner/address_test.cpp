#include "scanner/address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/log.h"
#include "scanner/settings.h"
#include "util/words.h"

namespace pak {
namespace {

NetNode Node(uint16_t net, uint16_t node) { return NetNode{net, node}; }

TEST(NetNode, ParseAndFormat) {
  struct {
    const char* text;
    NetNode before;
    bool ok;
    NetNode after;
  } cases[] = {
      {"250/12", NetNode{}, true, Node(250, 12)},
      {"13", Node(250, 12), true, Node(250, 13)},
      {"13", NetNode{}, true, Node(65535, 13)},
      {"0xFA/0xC", NetNode{}, true, Node(250, 12)},
      {"$FA/Ch", NetNode{}, true, Node(250, 12)},
      {"-1/1", NetNode{}, true, Node(65535, 1)},
      {"250/x", NetNode{}, false, NetNode{}},
      {"250/", NetNode{}, false, NetNode{}},
      {"/12", NetNode{}, false, NetNode{}},
      {"1/2/3", NetNode{}, false, NetNode{}},
      {"", NetNode{}, false, NetNode{}},
      {"12\t250/13", NetNode{}, false, NetNode{}},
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
int Fires(PathRule rule, const std::vector<NetNode>& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    std::optional<NetNode> to;
    if (i + 1 < path.size()) to = path[i + 1];
    if (HopTest(rule, path[i], to)) return static_cast<int>(i);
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
      {"MYADDRESS=A anywhere", Rule(MyAddress, a), {x, a, y}, 1},
      {"MYADDRESS=A last", Rule(MyAddress, a), {x, y, a}, 2},
      {"MYADDRESS=A absent", Rule(MyAddress, a), {x, y}, -1},
      {"MYADDRESS=A TO L followed by L", Rule(MyAddress, a, {l}), {x, a, l}, 1},
      {"MYADDRESS=A TO L followed by other", Rule(MyAddress, a, {l}), {x, a, y}, -1},
      {"MYADDRESS=A TO L last", Rule(MyAddress, a, {l}), {x, a}, -1},
      {"CIRCULAR=A once", Rule(Circular, a), {x, a, y}, -1},
      {"CIRCULAR=A twice", Rule(Circular, a), {a, x, a, y}, 2},
      {"CIRCULAR=A twice, last", Rule(Circular, a), {a, x, a}, 2},
      {"CIRCULAR=A TO L twice", Rule(Circular, a, {l}), {a, l, x, a, l}, 3},
      {"CIRCULAR=A TO L once to L", Rule(Circular, a, {l}), {a, l, x, a, y}, -1},
      {"FORCEDPATH=A followed", Rule(ForcedPath, a), {x, a, y}, 1},
      {"FORCEDPATH=A last", Rule(ForcedPath, a), {x, a}, -1},
      {"FORCEDPATH=A TO L to L", Rule(ForcedPath, a, {l}), {x, a, l}, -1},
      {"FORCEDPATH=A TO L to other", Rule(ForcedPath, a, {l}), {x, a, y}, 1},
      {"FORCEDPATH=A TO L last", Rule(ForcedPath, a, {l}), {x, a}, 1},
      // The PATH 250/12 250/13 250/14 against rules on its addresses.
      {"MYADDRESS=250/13", Rule(MyAddress, a), {x, a, l}, 1},
      {"FORCEDPATH=250/13 TO 250/14", Rule(ForcedPath, a, {l}), {x, a, l}, -1},
      {"FORCEDPATH=250/14", Rule(ForcedPath, l), {x, a, l}, -1},
      {"FORCEDPATH=250/14 TO 250/13", Rule(ForcedPath, l, {a}), {x, a, l}, 2},
      {"CIRCULAR=250/13", Rule(Circular, a), {x, a, l}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Fires(c.rule, c.path), c.fires_at) << c.name;
}

TEST(HopTest, CountsOnlyHopsFromItsAddress) {
  PathRule rule = Rule(Circular, Node(250, 13));
  EXPECT_FALSE(HopTest(rule, Node(250, 12), Node(250, 13)));
  EXPECT_EQ(rule.HitCounter, 0);
  EXPECT_FALSE(HopTest(rule, Node(250, 13), Node(250, 12)));
  EXPECT_EQ(rule.HitCounter, 1);
  EXPECT_TRUE(HopTest(rule, Node(250, 13), std::nullopt));
  EXPECT_EQ(rule.HitCounter, 2);
}

TEST(KnownUserMismatch, NameExactAndOriginDifferent) {
  KnownUserEntry entry{Node(250, 12), Text("Test User")};
  EXPECT_TRUE(KnownUserMismatch(entry, "Test User", Node(250, 13)));
  EXPECT_FALSE(KnownUserMismatch(entry, "Test User", Node(250, 12)));
  EXPECT_FALSE(KnownUserMismatch(entry, "TEST USER", Node(250, 13)));
}

// Runs one entry operation and gives its confirmations with the stamps cut off.
struct EntryRun {
  bool ok;
  std::vector<std::string> confirmations;
};

template <typename Entry>
EntryRun RunEntry(Configuration& config, Entry entry) {
  std::string out, err;
  platform::TextOut out_stream(&out), err_stream(&err);
  Log log(out_stream, err_stream);
  log.LogLevel = 6;
  EntryRun run{entry(config, log), {}};
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    run.confirmations.push_back(out.substr(start + 23, end - start - 23));
  }
  return run;
}

using Lines = std::vector<std::string>;

TEST(AddressEntries, AddressLists) {
  struct {
    const char* value;
    bool ok;
    Lines confirmations;
  } cases[] = {
      {"250/12 13", true, {"Ignoring bad origin from 250/12", "Ignoring bad origin from 250/13"}},
      {"13 250/12", false, {}},
      {"250/12\t250/13", false, {}},
      {"65535/1", false, {}},
      {"250/12 x", false, {"Ignoring bad origin from 250/12"}},
      {"", true, {}},
      {"  250/12   251/1  ", true, {"Ignoring bad origin from 250/12",
                                    "Ignoring bad origin from 251/1"}},
  };
  for (const auto& c : cases) {
    Configuration config;
    EntryRun run = RunEntry(config, [&](Configuration& cf, Log& log) {
      return AddAlwaysWrong(Text(c.value), cf, log);
    });
    EXPECT_EQ(run.ok, c.ok) << c.value;
    EXPECT_EQ(run.confirmations, c.confirmations) << c.value;
  }
  Configuration config;
  EntryRun run = RunEntry(config, [](Configuration& cf, Log& log) {
    return AddIgnorePktFrom(Text("0xFA/0xC"), cf, log);
  });
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.confirmations, Lines{"Ignoring packets from 250/12"});
  EXPECT_EQ(config.IgnorePktFromList, std::vector<NetNode>{Node(250, 12)});
}

TEST(AddressEntries, PathRules) {
  struct {
    const char* key;
    const char* value;
    bool ok;
    const char* confirmation;
  } cases[] = {
      {"CIRCULAR", "all", true, "Checking path for ALL loops"},
      {"MYADDRESS", "ALL", false, nullptr},
      {"FORCEDPATH", "All", false, nullptr},
      {"FORCEDPATH", "250/12 250/13", false, nullptr},
      {"FORCEDPATH", "250/12 TO", false, nullptr},
      {"FORCEDPATH", "250/12 to 250/13", true, "Checking path for FORCEDPATH 250/12 to 250/13"},
      {"FORCEDPATH", "250/12 to 13 14", true, "Checking path for FORCEDPATH 250/12 to 13 14"},
      {"MYADDRESS", "0xFA/12", true, "Checking path for MYADDRESS 0xFA/12"},
      {"MYADDRESS", "12", false, nullptr},
      {"MYADDRESS", "", false, nullptr},
      {"CIRCULAR", "250/12 to x", false, nullptr},
  };
  for (const auto& c : cases) {
    Configuration config;
    EntryRun run = RunEntry(config, [&](Configuration& cf, Log& log) {
      return AddPathRule(Text(c.key), Text(c.value), cf, log);
    });
    EXPECT_EQ(run.ok, c.ok) << c.key << "=" << c.value;
    EXPECT_EQ(run.confirmations, c.confirmation ? Lines{c.confirmation} : Lines{})
        << c.key << "=" << c.value;
  }
  Configuration config;
  config.Settings.CurrentAction = StopMessage;
  RunEntry(config, [](Configuration& cf, Log& log) {
    return AddPathRule(Text("FORCEDPATH"), Text("250/12 to 13 14"), cf, log);
  });
  ASSERT_EQ(config.PathRules.List(StopMessage).size(), 1u);
  const PathRule& rule = config.PathRules.List(StopMessage)[0];
  EXPECT_EQ(rule.Kind, ForcedPath);
  EXPECT_EQ(rule.Address, Node(250, 12));
  EXPECT_EQ(rule.To, (std::vector<NetNode>{Node(250, 13), Node(250, 14)}));
}

TEST(AddressEntries, KnownUsers) {
  struct {
    const char* value;
    bool ok;
    const char* name;
    const char* confirmation;
  } cases[] = {
      {"Test From Here FROM 250/12", true, "Test From Here",
       "Added known user Test From Here from 250/12"},
      {"FROM 250/12", true, "", "Added known user  from 250/12"},
      {"Joe from 0xFA/1", true, "Joe", "Added known user Joe from 0xFA/1"},
      {"Joe AT 250/12", false, nullptr, nullptr},
      {"250/12", false, nullptr, nullptr},
      {"Joe FROM 12", false, nullptr, nullptr},
      {"", false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Configuration config;
    EntryRun run = RunEntry(config, [&](Configuration& cf, Log& log) {
      return AddKnownUser(Text(c.value), cf, log);
    });
    EXPECT_EQ(run.ok, c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_EQ(run.confirmations, Lines{c.confirmation}) << c.value;
    ASSERT_EQ(config.KnownUsers.List(StopPacket).size(), 1u);
    EXPECT_EQ(config.KnownUsers.List(StopPacket)[0].Name, c.name);
  }
}

TEST(AddressEntries, WrongPath) {
  struct {
    const char* value;
    bool ok;
    uint8_t mode;
  } cases[] = {{"NET", true, 1}, {"node", true, 2}, {"Node", true, 2}, {"both", false, 0},
               {"", false, 0}};
  for (const auto& c : cases) {
    Configuration config;
    config.Settings.CurrentAction = LogOnly;
    EntryRun run = RunEntry(config, [&](Configuration& cf, Log& log) {
      return SetWrongPath(Text(c.value), cf, log);
    });
    EXPECT_EQ(run.ok, c.ok) << c.value;
    EXPECT_EQ(config.Settings.WrongPathMode, c.mode) << c.value;
    if (c.ok) {
      EXPECT_EQ(config.Settings.WrongPathLevel, LogOnly);
      EXPECT_EQ(run.confirmations.at(0).substr(0, 42), "Will check that first PATH matches Origin ");
    }
  }
}

}  // namespace
}  // namespace pak
