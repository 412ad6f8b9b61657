#include "scanner/address.h"

#include "scanner/log.h"
#include "scanner/settings.h"
#include "util/trim.h"
#include "util/upper_case.h"
#include "util/words.h"

namespace pak {
namespace {

const DelimiterSet kBlank(" ");

// Reads every word of value as an address, a bare node continuing the net before it,
// into list, confirming each; false at the first word that does not read or has no net.
bool AddAddressList(const Text& value, std::vector<NetNode>& list, std::string_view confirmation,
                    Log& log) {
  NetNode address;
  uint8_t words = CountWords(value, kBlank);
  for (uint8_t i = 1; i <= words; ++i) {
    if (!ParseNetNode(NthWord(i, value, kBlank), address) || !address.HasNet()) return false;
    list.push_back(address);
    log.WriteLog(6, confirmation + FormatNetNode(address));
  }
  return true;
}

}  // namespace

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

bool HopTest(PathRule& rule, const NetNode& from, const std::optional<NetNode>& to) {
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
  if (bad) ++rule.HitCounter;
  return rule.HitCounter >= (rule.Kind == Circular ? 2 : 1);
}

bool KnownUserMismatch(const KnownUserEntry& entry, const Text& name, const NetNode& origin) {
  return entry.Name == name.View() && !(entry.Address == origin);
}

bool AddAlwaysWrong(const Text& value, Configuration& config, Log& log) {
  return AddAddressList(value, config.AlwaysWrongList, "Ignoring bad origin from ", log);
}

bool AddIgnorePktFrom(const Text& value, Configuration& config, Log& log) {
  return AddAddressList(value, config.IgnorePktFromList, "Ignoring packets from ", log);
}

bool AddPathRule(const Text& key, const Text& value, Configuration& config, Log& log) {
  ScanSettings& settings = config.Settings;
  if (UpperText(value) == "ALL") {
    if (!(key == "CIRCULAR")) return false;
    settings.CircularAllLevel = settings.CurrentAction;
    log.WriteLog(6, "Checking path for ALL loops");
    return true;
  }
  NetNode address;
  Text first = NthWord(1, value, kBlank);
  if (!ParseNetNode(first, address) || !address.HasNet()) return false;

  PathRule rule;
  rule.Address = address;
  rule.Kind = key == "MYADDRESS" ? MyAddress : key == "CIRCULAR" ? Circular : ForcedPath;
  Text confirmation = Text("Checking path for ") + key + " " + first;
  uint8_t words = CountWords(value, kBlank);
  if (words > 1) {
    if (!(UpperText(NthWord(2, value, kBlank)) == "TO") || words < 3) return false;
    confirmation += " to";
    for (uint8_t i = 3; i <= words; ++i) {
      Text word = NthWord(i, value, kBlank);
      if (!ParseNetNode(word, address)) return false;
      rule.To.push_back(address);
      confirmation += " ";
      confirmation += word;
    }
  }
  config.PathRules.Add(settings.CurrentAction, std::move(rule));
  log.WriteLog(6, confirmation);
  return true;
}

bool AddKnownUser(const Text& value, Configuration& config, Log& log) {
  uint8_t n = CountWords(value, kBlank);
  if (n < 2 || !(UpperText(NthWord(n - 1, value, kBlank)) == "FROM")) return false;
  NetNode address;
  Text word = NthWord(n, value, kBlank);
  if (!ParseNetNode(word, address) || !address.HasNet()) return false;
  KnownUserEntry entry;
  entry.Address = address;
  entry.Name = TrimBoth(value.Sub(1, WordStart(n - 1, value, kBlank) - 1));
  log.WriteLog(6, Text("Added known user ") + entry.Name + " from " + word);
  config.KnownUsers.Add(config.Settings.CurrentAction, std::move(entry));
  return true;
}

bool SetWrongPath(const Text& value, Configuration& config, Log& log) {
  Text mode = UpperText(value);
  ScanSettings& settings = config.Settings;
  if (mode == "NET") {
    settings.WrongPathMode = 1;
  } else if (mode == "NODE") {
    settings.WrongPathMode = 2;
  } else {
    return false;
  }
  settings.WrongPathLevel = settings.CurrentAction;
  log.WriteLog(6, Text("Will check that first PATH matches Origin ") + mode);
  return true;
}

}  // namespace pak
