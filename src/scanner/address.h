#pragma once

// FidoNet addresses as net/node (zones and points play no part), and the address rules
// of the configuration: trusted systems, systems whose Origin never matches their PATH,
// rules over the hops of a PATH, and known users.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace pak {

class Log;
struct Configuration;

// A net and node. 65535 in the net means none: an address whose net is not known.
struct NetNode {
  static constexpr uint16_t kNone = 65535;
  uint16_t Net = kNone;
  uint16_t Node = kNone;
  bool HasNet() const { return Net != kNone; }
  friend bool operator==(const NetNode&, const NetNode&) = default;
};

// "250/12": both numbers unsigned decimal.
Text FormatNetNode(const NetNode& address);

// Reads "net/node" into address, or a bare node that keeps the net address already has.
// Numbers are decimal or hexadecimal ("$FA", "0xFA", "FAh"). False when a number does not
// read; address is then not to be used.
bool ParseNetNode(std::string_view text, NetNode& address);

enum RuleKind : uint8_t { MyAddress = 0, Circular = 1, ForcedPath = 2 };

// One CIRCULAR, MYADDRESS or FORCEDPATH rule.
struct PathRule {
  std::vector<NetNode> To;  // the addresses after TO, in order; empty without TO
  NetNode Address;          // the system the rule is about
  int16_t HitCounter = 0;   // bad hops from Address within one message's PATH
  RuleKind Kind = MyAddress;
};

// One KNOWNUSER line: the only packet origin accepted for a user's echomail.
struct KnownUserEntry {
  NetNode Address;
  Text Name;  // as written, case kept
};

// Tests the hop from one PATH address to the next, or to the end of the path (no to),
// counting a bad hop in the rule; true when the rule fires.
bool HopTest(PathRule& rule, const NetNode& from, const std::optional<NetNode>& to);

// The known user's echomail came from another system than the user's own.
bool KnownUserMismatch(const KnownUserEntry& entry, const Text& name, const NetNode& origin);

// address is in the list (exact net and node).
bool InList(const std::vector<NetNode>& list, const NetNode& address);

// The configuration entries of the address keywords, with the upper-case key and the
// value of the line. Each writes its confirmations at priority 6 and gives false when the
// value is not acceptable, which makes the line a bad line.
bool AddAlwaysWrong(const Text& value, Configuration& config, Log& log);
bool AddIgnorePktFrom(const Text& value, Configuration& config, Log& log);
bool AddPathRule(const Text& key, const Text& value, Configuration& config, Log& log);
bool AddKnownUser(const Text& value, Configuration& config, Log& log);
bool SetWrongPath(const Text& value, Configuration& config, Log& log);

}  // namespace pak
