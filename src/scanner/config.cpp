#include "scanner/config.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/file.h"
#include "util/dates.h"
#include "util/trim.h"
#include "util/upper_case.h"
#include "util/words.h"

namespace pak {
namespace {

const DelimiterSet kBlank(" ");

// Reads a text line by line: lines end with LF, a CR right before the LF belongs to the
// line end, and only the first 255 characters of a line are kept. The text comes in
// pieces from read, which gives the bytes it put into a buffer (0 at the end).
class LineReader {
 public:
  using Source = std::function<platform::Status(char* buffer, size_t n, size_t* got)>;
  explicit LineReader(Source read) : read_(std::move(read)) {}

  // False at the end of the file; *failed tells a read error from the end.
  bool Next(Text& line, bool* failed) {
    *failed = false;
    std::string kept;  // the first 256 bytes: enough to tell a CR of the line end
    size_t length = 0;
    bool last_was_cr = false;
    bool ended = false;  // by a LF
    while (!ended) {
      if (head_ == tail_) {
        if (at_end_) break;
        size_t got = 0;
        if (!read_(buffer_, sizeof buffer_, &got).Ok()) {
          *failed = true;
          return false;
        }
        at_end_ = got == 0;
        head_ = 0;
        tail_ = got;
        continue;
      }
      char c = buffer_[head_++];
      if (c == '\n') {
        ended = true;
      } else {
        ++length;
        last_was_cr = c == '\r';
        if (kept.size() <= Text::kMaxLength) kept.push_back(c);
      }
    }
    if (!ended && length == 0) return false;
    if (last_was_cr && kept.size() == length) kept.pop_back();
    line = Text(kept);
    return true;
  }

 private:
  Source read_;
  char buffer_[8192];
  size_t head_ = 0;
  size_t tail_ = 0;
  bool at_end_ = false;
};

// One line of the file as the keyword handlers see it.
struct Line {
  Text Key;    // trimmed and upper-cased
  Text Value;  // trimmed, unquoted, case kept
  bool HasEquals = false;
};

class Reader {
 public:
  Reader(Configuration& config, Log& log) : config_(config), s_(config.Settings), log_(log) {}

  // The outcome of one line: true when it was taken. A line that ends the run for
  // another reason than being bad leaves its message in AbortMessage().
  bool TakeLine(const Text& current);
  const std::string& AbortMessage() const { return abort_message_; }

 private:
  bool Keyword(const Line& line);
  bool Number(const Text& value, int16_t& setting) {
    NumberResult<int16_t> n = TextToInt(value);
    if (n.Ok) setting = n.Value;
    return n.Ok;
  }
  void Confirm(std::string_view text) { log_.WriteLog(6, text); }
  void SetAction(Action action, std::string_view name) {
    s_.CurrentAction = action;
    Confirm(Text("Set action to ") + name);
  }
  bool Age(const Text& value);
  bool Date(const Text& value);
  bool AddressList(const Text& value, std::vector<NetNode>& list, std::string_view confirmation);
  bool PathRuleLine(const Text& key, const Text& value);
  bool KnownUser(const Text& value);
  bool WrongPath(const Text& value);

  Configuration& config_;
  ScanSettings& s_;
  Log& log_;
  std::string abort_message_;
};

bool Reader::TakeLine(const Text& current) {
  if (current.Empty() || current.At(1) == ';') return true;
  Line line;
  size_t equals = current.View().find('=');
  if (equals == std::string_view::npos) {
    line.Key = UpperText(current);
  } else {
    line.HasEquals = true;
    line.Key = UpperText(TrimBoth(current.Sub(1, equals)));
    line.Value = TrimBoth(current.Sub(equals + 2));
  }
  if (line.Value.At(1) == '\'') {
    if (line.Value.Last() != '\'') return false;
    line.Value = line.Value.Sub(2, line.Value.Length() >= 2 ? line.Value.Length() - 2 : 0);
  }
  if (line.HasEquals) {
    SearchKey search = ParseSearchKey(line.Key);
    if (search.Bad) return false;
    if (search.Fields != 0) {
      Confirm(Text("Searching for ") + line.Key + "=" + line.Value);
      config_.HitLists.Add(s_.CurrentAction, HitPattern(line.Value, search.Fields));
      return true;
    }
  }
  return Keyword(line);
}

bool Reader::Age(const Text& value) {
  int16_t days = 0;
  if (!Number(value, days)) return false;
  int32_t& date = days > 0 ? s_.OldestLegalDate : s_.NewestLegalDate;
  if (date != kNoDate) return false;
  date = Today() - days;
  s_.AgeLevel = s_.CurrentAction;
  Confirm(Text(days > 0 ? "Set oldest legal date to " : "Set newest legal date to ") +
          FormatDate("dd nnn yy", date));
  return true;
}

bool Reader::Date(const Text& value) {
  Text trimmed = TrimSpaces(value);
  if (UpperText(trimmed) == "BAD") {
    s_.BadDateLevel = s_.CurrentAction;
    Confirm("Will flag unreadable dates as illegal");
    return true;
  }
  int32_t day = ParseDate("dd nnn yy", PadBlanks(trimmed, 9));
  if (day == kNoDate) return false;
  config_.IllegalDates.Add(s_.CurrentAction, day);
  Confirm(Text("Set ") + FormatDate("dd nnn yy", day) + " as illegal date");
  return true;
}

// Reads every word of value as an address, a bare node continuing the net before it,
// into list, confirming each; false at the first word that does not read or has no net.
bool Reader::AddressList(const Text& value, std::vector<NetNode>& list,
                         std::string_view confirmation) {
  NetNode address;
  uint8_t words = CountWords(value, kBlank);
  for (uint8_t i = 1; i <= words; ++i) {
    if (!ParseNetNode(NthWord(i, value, kBlank), address) || !address.HasNet()) return false;
    list.push_back(address);
    Confirm(confirmation + FormatNetNode(address));
  }
  return true;
}

bool Reader::PathRuleLine(const Text& key, const Text& value) {
  ScanSettings& settings = s_;
  if (UpperText(value) == "ALL") {
    if (!(key == "CIRCULAR")) return false;
    settings.CircularAllLevel = settings.CurrentAction;
    Confirm("Checking path for ALL loops");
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
  rule.Index = static_cast<uint16_t>(config_.PathRules.Size());
  config_.PathRules.Add(settings.CurrentAction, std::move(rule));
  Confirm(confirmation);
  return true;
}

bool Reader::KnownUser(const Text& value) {
  uint8_t n = CountWords(value, kBlank);
  if (n < 2 || !(UpperText(NthWord(n - 1, value, kBlank)) == "FROM")) return false;
  NetNode address;
  Text word = NthWord(n, value, kBlank);
  if (!ParseNetNode(word, address) || !address.HasNet()) return false;
  KnownUserEntry entry;
  entry.Address = address;
  entry.Name = TrimBoth(value.Sub(1, WordStart(n - 1, value, kBlank) - 1));
  Confirm(Text("Added known user ") + entry.Name + " from " + word);
  config_.KnownUsers.Add(s_.CurrentAction, std::move(entry));
  return true;
}

bool Reader::WrongPath(const Text& value) {
  Text mode = UpperText(value);
  ScanSettings& settings = s_;
  if (mode == "NET") {
    settings.WrongPathMode = 1;
  } else if (mode == "NODE") {
    settings.WrongPathMode = 2;
  } else {
    return false;
  }
  settings.WrongPathLevel = settings.CurrentAction;
  Confirm(Text("Will check that first PATH matches Origin ") + mode);
  return true;
}

bool Reader::Keyword(const Line& line) {
  const Text& key = line.Key;
  const Text& v = line.Value;
  if (key == "AGE") return Age(v);
  if (key == "ALWAYSWRONG") {
    return AddressList(v, config_.AlwaysWrongList, "Ignoring bad origin from ");
  }
  if (key == "CIRCULAR" || key == "FORCEDPATH" || key == "MYADDRESS") return PathRuleLine(key, v);
  if (key == "COUNT") {
    if (!Number(v, s_.Count)) return false;
    Confirm(Text("Set count to ") + v);
    return true;
  }
  if (key == "DATE") return Date(v);
  if (key == "EXTENSION") {
    s_.Extension = TrimBoth(v).Sub(1, 3);
    Confirm(Text("Set extension to ") + v);
    return true;
  }
  if (key == "IGNORE_PKT_FROM") {
    return AddressList(v, config_.IgnorePktFromList, "Ignoring packets from ");
  }
  if (key == "KNOWNUSER") return KnownUser(v);
  if (key == "LOGBADMSG") {
    if (!Number(v, s_.LogBadMsg)) return false;
    Confirm(Text("Will dump up to ") + LongToText(s_.LogBadMsg) + " messages per pkt");
    return true;
  }
  if (key == "LOGFILE") {
    s_.LogFile = TrimBoth(v).Str();
    if (!log_.OpenLogFile(s_.LogFile)) {
      abort_message_ = "Unable to open logfile " + s_.LogFile;
      return false;
    }
    Confirm(Text("Set logfile to ") + s_.LogFile);
    return true;
  }
  if (key == "LOGLEVEL") {
    if (!Number(v, log_.LogLevel)) return false;
    Confirm(Text("Set loglevel to ") + v);
    return true;
  }
  if (key == "LOGONLY") {
    SetAction(LogOnly, "LogOnly");
    return true;
  }
  if (key == "ONEORIGIN") {
    s_.OneOriginLevel = s_.CurrentAction;
    Confirm("Checking for only one Origin line.");
    return true;
  }
  if (key == "ONEPATH") {
    s_.OnePathLevel = s_.CurrentAction;
    Confirm("Checking for only one PATH");
    return true;
  }
  if (key == "BUNDLES") {
    config_.BundleFileSets.push_back(TrimBoth(v).Str());
    Confirm(Text("Added bundle fileset ") + v);
    return true;
  }
  if (key == "PACKETS") {
    config_.PacketFileSets.push_back(TrimBoth(v).Str());
    Confirm(Text("Added fileset ") + v);
    return true;
  }
  if (key == "PERCENT") {
    if (!Number(v, s_.Percent)) return false;
    Confirm(Text("Set percent to ") + v);
    return true;
  }
  if (key == "SCREENLEVEL") {
    if (!Number(v, log_.ScreenLevel)) return false;
    Confirm(Text("Set screenlevel to ") + v);
    return true;
  }
  if (key == "STOPMESSAGE") {
    SetAction(StopMessage, "StopMessage");
    return true;
  }
  if (key == "STOPPACKET") {
    SetAction(StopPacket, "StopPacket");
    return true;
  }
  if (key == "WRONGPATH") return WrongPath(v);
  if (key == "WRONGMSGID") {
    s_.WrongMsgIdLevel = s_.CurrentAction;
    Confirm("Will check that MSGID matches Origin");
    return true;
  }
  return false;
}

void DeriveFlags(Configuration& config) {
  ScanSettings& s = config.Settings;
  s.OriginNeeded = s.WrongPathMode > 0 || s.WrongMsgIdLevel > 0;
  s.DateCheckOn = s.OldestLegalDate != kNoDate || s.NewestLegalDate != kNoDate ||
                  !config.IllegalDates.Empty() || s.BadDateLevel > 0;
  s.PathCheckOn = !config.PathRules.Empty() || s.CircularAllLevel > 0 || s.WrongPathMode > 0;
  s.KnownUserCheckOn = !config.KnownUsers.Empty();
}

ConfigResult Abort(std::string message) {
  return ConfigResult{ConfigResult::kAbort, std::move(message)};
}

// Reads every line of a configuration; name says where it came from in a read error.
ConfigResult ReadLines(LineReader& lines, const std::string& name, Configuration& config,
                       Log& log) {
  log.StartConfiguration();
  config.Settings.JunkDate = DayNumber(1, 1, 1980);
  Reader reader(config, log);
  Text line;
  bool failed = false;
  while (lines.Next(line, &failed)) {
    Text current = TrimLeft(line);
    if (!reader.TakeLine(current)) {
      if (!reader.AbortMessage().empty()) return Abort(reader.AbortMessage());
      return Abort("Bad config line: " + current.Str());
    }
  }
  if (failed) return Abort("Read error reading config file " + name);

  DeriveFlags(config);
  const ScanSettings& s = config.Settings;
  if (config.HitLists.Empty() && !s.OriginNeeded && !s.DateCheckOn && !s.PathCheckOn &&
      !s.KnownUserCheckOn) {
    return Abort("No hit criteria specified.");
  }
  if (config.PacketFileSets.empty() && config.BundleFileSets.empty()) return Abort("No packet filesets specified.");
  config.Search.Build(config.HitLists);
  return ConfigResult{};
}

}  // namespace

ConfigResult ReadConfiguration(const std::vector<std::string>& args, Configuration& config,
                               Log& log) {
  if (args.size() != 1) return ConfigResult{ConfigResult::kSyntax, ""};
  const std::string name = AddExtension(args[0], "CFG");
  platform::File file;
  if (platform::Status opened = platform::File::Open(name, platform::OpenMode::kRead, &file);
      !opened.Ok()) {
    log.StartConfiguration();
    return Abort("Unable to open config file " + name + ": " + opened.Reason());
  }
  LineReader lines([&file](char* buffer, size_t n, size_t* got) {
    return file.Read(buffer, n, got);
  });
  return ReadLines(lines, name, config, log);
}

ConfigResult ReadConfigurationText(std::string_view text, Configuration& config, Log& log) {
  LineReader lines([&text](char* buffer, size_t n, size_t* got) {
    *got = std::min(n, text.size());
    std::memcpy(buffer, text.data(), *got);
    text.remove_prefix(*got);
    return platform::Status();
  });
  return ReadLines(lines, "(text)", config, log);
}

void ShowSyntax(const Configuration& config, Log& log, platform::TextOut* to) {
  const ScanSettings& s = config.Settings;
  platform::TextOut& out = to ? *to : log.Screen();
  auto n = [](long v) { return std::to_string(v); };
  const std::string lines[] = {
      "",
      "Syntax:  PAKSIFT configfile[.cfg] [>>logfile]",
      "",
      "Config file search entries:",
      " Any, Age, Date, From, Kludge, Origin, Path, Subject, Tearline, Text, To",
      "",
      "Other config file entries:",
      " AlwaysWrong=        List of systems with Origin different from PATH",
      " Bundles=            ARCmail bundle file set to search",
      " Circular=           Check for loops in the path",
      " Count=[" + n(s.Count) + "], Percent=[" + n(s.Percent) +
          "]  number/percent of hits to beat to mark packet bad",
      " Extension=[" + s.Extension.Str() + "]     new extension to use when renaming",
      " ForcedPath=         Check for bad connections in path",
      " Ignore_Pkt_From=    List of trustworthy originating systems",
      " KnownUser=          Check that user's messages always come from the same place",
      " LogBadMsg=[" + n(s.LogBadMsg) + "]       Number of bad messages to dump to log",
      " LogFile=            Log file",
      " LogLevel=[" + n(log.LogLevel) + "], ScreenLevel=[" + n(log.ScreenLevel) +
          "]  priority for log/screen messages",
      " LogOnly, StopPacket, StopMessage  Different actions to take",
      " MyAddress=          Check for your own address in the PATH",
      " OneOrigin, OnePath  Check that each message has only one Origin or PATH",
      " Packets=            Packet file set to search",
      " WrongMsgID, WrongPath=  Check that Origin matches MSGID or PATH",
  };
  for (const std::string& line : lines) out.WriteLine(line);
}

}  // namespace pak
