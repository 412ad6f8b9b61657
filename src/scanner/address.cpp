#include "scanner/address.h"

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

bool InList(const std::vector<NetNode>& list, const NetNode& address) {
  for (const NetNode& entry : list) {
    if (entry == address) return true;
  }
  return false;
}

bool HopTest(const PathRule& rule, int16_t& bad_hops, const NetNode& from,
             const std::optional<NetNode>& to) {
  if (!(from == rule.Address)) return false;
  bool forced = rule.Kind == ForcedPath;
  bool bad;
  if (!to) {
    bad = forced ? !rule.To.empty() : rule.To.empty();
  } else if (!rule.To.empty()) {
    bad = forced ? !InList(rule.To, *to) : InList(rule.To, *to);
  } else {
    bad = true;
  }
  if (bad) ++bad_hops;
  return bad_hops >= (rule.Kind == Circular ? 2 : 1);
}

bool KnownUserMismatch(const KnownUserEntry& entry, const Text& name, const NetNode& origin) {
  return entry.Name == name.View() && !(entry.Address == origin);
}

}  // namespace pak
