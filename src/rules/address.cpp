#include "rules/address.h"

#include "util/numbers.h"

namespace pak {

Text FormatNetNode(const NetNode& address) {
  return Text(std::to_string(address.Net) + "/" + std::to_string(address.Node));
}

bool ParseNetNode(std::string_view text, NetNode& address) {
  std::string_view view = text.substr(0, Text::kMaxLength);
  size_t slash = view.find('/');
  if (slash == std::string_view::npos) {
    NumberResult<uint16_t> node = TextToWord(view);
    address.Node = node.Value;
    return node.Ok;
  }
  NumberResult<uint16_t> net = TextToWord(view.substr(0, slash));
  NumberResult<uint16_t> node = TextToWord(view.substr(slash + 1));
  address.Net = net.Value;
  address.Node = node.Value;
  return net.Ok && node.Ok;
}

bool ParseSystemAddress(std::string_view text, PacketAddress& address, std::string* why) {
  text = text.substr(0, Text::kMaxLength);
  const std::string forms = "an address here is NET/NODE, Z:NET/NODE or NET/NODE.POINT";
  auto fail = [&](std::string reason) {
    if (why) *why = forms + reason;
    return false;
  };
  const std::string not_one = ", such as 2:280/100.7, not " + CaretNotation(text);
  if (size_t at = text.find('@'); at != std::string_view::npos) {
    return fail("; the domain " + CaretNotation(text.substr(at)) + " is not written");
  }
  std::string_view rest = text;
  if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
    NumberResult<uint16_t> zone = TextToWord(rest.substr(0, colon));
    if (!zone.Ok || zone.Value == 0) return fail(not_one);
    address.Zone = zone.Value;
    rest.remove_prefix(colon + 1);
    if (rest.find('/') == std::string_view::npos) return fail(not_one);
  }
  address.Point = 0;
  if (size_t dot = rest.find('.'); dot != std::string_view::npos) {
    NumberResult<uint16_t> point = TextToWord(rest.substr(dot + 1));
    if (!point.Ok) return fail(not_one);
    address.Point = point.Value;
    rest = rest.substr(0, dot);
  }
  NetNode net_node{address.Net, address.Node};
  if (!ParseNetNode(rest, net_node)) return fail(not_one);
  address.Net = net_node.Net;
  address.Node = net_node.Node;
  return true;
}

bool SameSystem(const PacketAddress& configured, const PacketAddress& header) {
  return configured.Net == header.Net && configured.Node == header.Node &&
         configured.Point == header.Point &&
         (configured.Zone == 0 || header.Zone == 0 || configured.Zone == header.Zone);
}

bool InList(const std::vector<PacketAddress>& list, const PacketAddress& address) {
  for (const PacketAddress& entry : list) {
    if (SameSystem(entry, address)) return true;
  }
  return false;
}

bool InList(const std::vector<NetNode>& list, const NetNode& address) {
  for (const NetNode& entry : list) {
    if (entry == address) return true;
  }
  return false;
}

bool HopTest(const PathRule& rule, int16_t& bad_hops, const NetNode& from,
             const std::optional<NetNode>& to) {
  if (!(from == rule.Address)) return false;
  bool forced = rule.Kind == kForcedPath;
  bool bad;
  if (!to) {
    bad = forced ? !rule.To.empty() : rule.To.empty();
  } else if (!rule.To.empty()) {
    bad = forced ? !InList(rule.To, *to) : InList(rule.To, *to);
  } else {
    bad = true;
  }
  if (bad) ++bad_hops;
  return bad_hops >= (rule.Kind == kCircular ? 2 : 1);
}

bool KnownUserMismatch(const KnownUserEntry& entry, const Text& name, const PacketAddress& origin) {
  return entry.Name == name.View() && !SameSystem(entry.Address, origin);
}

}  // namespace pak
