#pragma once

// FidoNet addresses and the address rules of the configuration: trusted systems, systems
// whose Origin never matches their PATH, rules over the hops of a PATH, and known users. The
// configuration reader (config.cpp) makes the rules; the checks (checks.cpp) apply them.
//
// The addresses of Origin lines, MSGIDs and PATHs, and the rules about them, are net/node:
// zones and points play no part there. The systems of Ignore_Pkt_From and KnownUser are
// compared with the origin of a packet header, which names zone and point where its kind
// does (packet_file.h): an address written without a point means the node itself (point 0),
// and a zone counts only where both the address and the header name one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packet/packet_file.h"
#include "rules/config_line.h"
#include "util/text.h"

namespace pak {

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

// Reads an address of a list compared with packet headers: NET/NODE, Z:NET/NODE,
// NET/NODE.POINT or Z:NET/NODE.POINT, the numbers as ParseNetNode reads them; a bare NODE
// names a node with the zone and net that address has. False when it does not read, with
// why (in a few words) when asked; address is then not to be used.
bool ParseSystemAddress(std::string_view text, PacketAddress& address, std::string* why = nullptr);
// An address with no net yet, to start a list from.
constexpr PacketAddress kNoSystem{0, NetNode::kNone, NetNode::kNone, 0};

// Whether a system as written (configured) is the one a packet header names: net, node
// and point equal, and the zones too where both name one.
bool SameSystem(const PacketAddress& configured, const PacketAddress& header);
// address is in the list, as SameSystem compares.
bool InList(const std::vector<PacketAddress>& list, const PacketAddress& address);

enum RuleKind : uint8_t { kMyAddress = 0, kCircular = 1, kForcedPath = 2 };

// One CIRCULAR, MYADDRESS or FORCEDPATH rule.
struct PathRule {
  std::vector<NetNode> To;  // the addresses after TO, in order; empty without TO
  NetNode Address;          // the system the rule is about
  RuleKind Kind = kMyAddress;
  uint16_t Index = 0;  // 0, 1, 2, ... in the order the rules were read
  ConfigLine Line;     // that made the rule
};

// One KNOWNUSER line: the only packet origin accepted for a user's echomail.
struct KnownUserEntry {
  PacketAddress Address;
  Text Name;  // as written, case kept
  ConfigLine Line;
};

// Tests the hop from one PATH address to the next, or to the end of the path (no to),
// counting a bad hop in bad_hops (the rule's count within one message's PATH, 0 at its
// start); true when the rule fires.
bool HopTest(const PathRule& rule, int16_t& bad_hops, const NetNode& from,
             const std::optional<NetNode>& to);

// The known user's echomail came from another system than the user's own.
bool KnownUserMismatch(const KnownUserEntry& entry, const Text& name, const PacketAddress& origin);

// address is in the list (exact net and node).
bool InList(const std::vector<NetNode>& list, const NetNode& address);

}  // namespace pak
