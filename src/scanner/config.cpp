#include "scanner/config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/file.h"
#include "util/blanks.h"
#include "util/dates.h"
#include "util/file_names.h"
#include "util/numbers.h"
#include "util/upper_case.h"
#include "util/words.h"

namespace pak {
namespace {

const DelimiterSet kBlank(" ");
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The keywords that take no value: one written after "=" is ignored.
constexpr std::string_view kWithoutValue[] = {"LOGONLY",   "STOPMESSAGE", "STOPPACKET",
                                              "ONEORIGIN", "ONEPATH",     "WRONGMSGID"};

// A line as a bad line shows it, so that what cannot be seen can be: control characters
// in caret notation (a tab as ^I), a UTF-8 byte-order mark as <BOM>, and the blanks at
// its end counted, as in "LOGONLY<2 blanks>".
std::string VisibleLine(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  const std::string_view seen = line.substr(0, end);
  std::string shown;
  for (size_t at = 0; at <= seen.size();) {
    const size_t mark = seen.find(kByteOrderMark, at);
    shown += CaretNotation(seen.substr(at, mark == std::string_view::npos ? mark : mark - at));
    if (mark == std::string_view::npos) break;
    shown += "<BOM>";
    at = mark + kByteOrderMark.size();
  }
  const size_t blanks = line.size() - end;
  if (blanks > 0) shown += "<" + std::to_string(blanks) + (blanks == 1 ? " blank>" : " blanks>");
  return shown;
}

// What the echo of a search line adds about the encodings its value is looked for in.
std::string_view EncodingNote(PatternEncoding encoding) {
  switch (encoding) {
    case PatternEncoding::kUtf8:
      return " (UTF-8 only: no CP437 form)";
    case PatternEncoding::kUtf8AndCp437:
      return " (UTF-8; also as CP437)";
    case PatternEncoding::kAsWritten:
      break;
  }
  return "";
}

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
  bool Quoted = false;  // in single quotes
};

class Reader {
 public:
  Reader(Configuration& config, Log& log) : config_(config), s_(config.Settings), log_(log) {}

  // The outcome of line number (from 1), after its leading blanks: true when it was taken.
  // A line that ends the run for another reason than being bad leaves its message in
  // AbortMessage().
  bool TakeLine(const Text& current, uint32_t number);
  const std::string& AbortMessage() const { return abort_message_; }
  // Why the line was bad, in a few words, where that was found out; empty otherwise.
  const std::string& Reason() const { return reason_; }

 private:
  bool Take(const Line& line);
  bool Keyword(const Line& line);
  // Warns about a value that was taken as it stands but looks meant otherwise.
  void WarnAboutValue(const Line& line);
  void Warn(std::string_view text) {
    log_.WriteLog(
        3, "Config line " + std::to_string(line_.Number) + " warning:  " + std::string(text));
  }
  bool Number(const Text& value, int16_t& setting) {
    NumberResult<int16_t> n = TextToInt(value);
    if (n.Ok) setting = n.Value;
    return n.Ok;
  }
  void Confirm(std::string_view text) { log_.WriteLog(6, text); }
  bool Age(const Text& value);
  bool Date(const Text& value);
  bool AddressList(const Text& value, std::vector<NetNode>& list, std::string_view confirmation);
  bool SystemList(const Text& value, std::vector<PacketAddress>& list,
                  std::string_view confirmation);
  // Reads a net/node address word, continuing address, that must have a net when
  // with_net; false, with the reason, when it does not read.
  bool NetNodeWord(const Text& word, NetNode& address, bool with_net);
  bool PathRuleLine(const Text& key, const Text& value);
  bool KnownUser(const Text& value);
  bool WrongPath(const Text& value);

  Configuration& config_;
  ScanSettings& s_;
  Log& log_;
  std::string abort_message_;
  std::string reason_;
  ConfigLine line_;  // the line being read
};

bool Reader::TakeLine(const Text& current, uint32_t number) {
  line_ = ConfigLine{number, current.Str()};
  reason_.clear();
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
    line.Quoted = true;
  }
  if (!Take(line)) return false;
  WarnAboutValue(line);
  return true;
}

bool Reader::Take(const Line& line) {
  if (line.HasEquals) {
    SearchKey search = ParseSearchKey(line.Key);
    if (search.Bad) return false;
    if (search.Fields != 0) {
      HitPattern hit(line.Value, search.Fields, line_);
      Confirm(Text("Searching for ") + line.Key + "=" + line.Value + EncodingNote(hit.Encoding));
      config_.HitLists.Add(s_.CurrentAction, std::move(hit));
      return true;
    }
  }
  return Keyword(line);
}

void Reader::WarnAboutValue(const Line& line) {
  if (!line.HasEquals || line.Quoted) return;
  for (std::string_view key : kWithoutValue) {
    if (line.Key == key) return;
  }
  const std::string_view value = line.Value.View();
  const std::string of = "the value of " + line.Key.Str() + " is \"" + line.Value.Str() + "\"";
  if (value.find(" ;") != std::string_view::npos) {
    Warn("a comment cannot follow a value; " + of);
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    Warn("double quotes do not quote a value (single quotes do); " + of + " with its quotes");
  }
}

bool Reader::Age(const Text& value) {
  int16_t days = 0;
  if (!Number(value, days)) return false;
  int32_t& date = days > 0 ? s_.OldestLegalDate : s_.NewestLegalDate;
  if (date != kNoDate) return false;
  date = Today() - days;
  (days > 0 ? s_.OldestDateLine : s_.NewestDateLine) = line_;
  s_.AgeLevel = s_.CurrentAction;
  Confirm(Text(days > 0 ? "Set oldest legal date to " : "Set newest legal date to ") +
          FormatDate("dd nnn yy", date));
  return true;
}

bool Reader::Date(const Text& value) {
  Text trimmed = TrimSpaces(value);
  if (UpperText(trimmed) == "BAD") {
    s_.BadDateLevel = s_.CurrentAction;
    s_.BadDateLine = line_;
    Confirm("Will flag unreadable dates as illegal");
    return true;
  }
  int32_t day = ParseDate("dd nnn yy", PadBlanks(trimmed, 9));
  if (day == kNoDate) return false;
  config_.IllegalDates.Add(s_.CurrentAction, IllegalDate{day, line_});
  Confirm(Text("Set ") + FormatDate("dd nnn yy", day) + " as illegal date");
  return true;
}

bool Reader::NetNodeWord(const Text& word, NetNode& address, bool with_net) {
  if (!ParseNetNode(word, address)) {
    reason_ = WhyNotNetNode(word.View());
    return false;
  }
  if (with_net && !address.HasNet()) {
    reason_ = "the first address is NET/NODE, with its net";
    return false;
  }
  return true;
}

// Reads every word of value as an address, a bare node continuing the net before it,
// into list, confirming each; false at the first word that does not read or has no net.
bool Reader::AddressList(const Text& value, std::vector<NetNode>& list,
                         std::string_view confirmation) {
  NetNode address;
  uint8_t words = CountWords(value, kBlank);
  for (uint8_t i = 1; i <= words; ++i) {
    if (!NetNodeWord(NthWord(i, value, kBlank), address, true)) return false;
    list.push_back(address);
    Confirm(confirmation + FormatNetNode(address));
  }
  return true;
}

// The same for systems compared with packet headers, which may name a zone and a point.
bool Reader::SystemList(const Text& value, std::vector<PacketAddress>& list,
                        std::string_view confirmation) {
  PacketAddress address = kNoSystem;
  uint8_t words = CountWords(value, kBlank);
  for (uint8_t i = 1; i <= words; ++i) {
    if (!ParseSystemAddress(NthWord(i, value, kBlank).View(), address, &reason_)) return false;
    if (address.Net == NetNode::kNone) {
      reason_ = "the first address is NET/NODE, with its net";
      return false;
    }
    list.push_back(address);
    Confirm(std::string(confirmation) + FormatPacketAddress(address, true));
  }
  return true;
}

bool Reader::PathRuleLine(const Text& key, const Text& value) {
  ScanSettings& settings = s_;
  if (UpperText(value) == "ALL") {
    if (!(key == "CIRCULAR")) return false;
    settings.CircularAllLevel = settings.CurrentAction;
    settings.CircularAllLine = line_;
    Confirm("Checking path for ALL loops");
    return true;
  }
  NetNode address;
  Text first = NthWord(1, value, kBlank);
  if (!NetNodeWord(first, address, true)) return false;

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
      if (!NetNodeWord(word, address, false)) return false;
      rule.To.push_back(address);
      confirmation += " ";
      confirmation += word;
    }
  }
  rule.Index = static_cast<uint16_t>(config_.PathRules.Size());
  rule.Line = line_;
  config_.PathRules.Add(settings.CurrentAction, std::move(rule));
  Confirm(confirmation);
  return true;
}

bool Reader::KnownUser(const Text& value) {
  uint8_t n = CountWords(value, kBlank);
  if (n < 2 || !(UpperText(NthWord(n - 1, value, kBlank)) == "FROM")) return false;
  PacketAddress address = kNoSystem;
  Text word = NthWord(n, value, kBlank);
  if (!ParseSystemAddress(word.View(), address, &reason_)) return false;
  if (address.Net == NetNode::kNone) {
    reason_ = "the address after FROM is NET/NODE, with its net";
    return false;
  }
  KnownUserEntry entry;
  entry.Address = address;
  entry.Name = TrimBoth(value.Sub(1, WordStart(n - 1, value, kBlank) - 1));
  entry.Line = line_;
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
  settings.WrongPathLine = line_;
  Confirm(Text("Will check that first PATH matches Origin ") + mode);
  return true;
}

bool Reader::Keyword(const Line& line) {
  const Text& key = line.Key;
  const Text& v = line.Value;

  // Settings that take a number and confirm it as given.
  const struct {
    std::string_view Key;
    int16_t& Setting;
    std::string_view Confirmation;
  } numbers[] = {
      {"COUNT", s_.Count, "Set count to "},
      {"LOGLEVEL", log_.LogLevel, "Set loglevel to "},
      {"PERCENT", s_.Percent, "Set percent to "},
      {"SCREENLEVEL", log_.ScreenLevel, "Set screenlevel to "},
  };
  for (const auto& n : numbers) {
    if (key != n.Key) continue;
    if (!Number(v, n.Setting)) return false;
    Confirm(Text(n.Confirmation) + v);
    return true;
  }

  // Checks switched on at the current action by their key alone.
  const struct {
    std::string_view Key;
    Action& Level;
    ConfigLine& Where;
    std::string_view Confirmation;
  } switches[] = {
      {"ONEORIGIN", s_.OneOriginLevel, s_.OneOriginLine, "Checking for only one Origin line."},
      {"ONEPATH", s_.OnePathLevel, s_.OnePathLine, "Checking for only one PATH"},
      {"WRONGMSGID", s_.WrongMsgIdLevel, s_.WrongMsgIdLine, "Will check that MSGID matches Origin"},
  };
  for (const auto& check : switches) {
    if (key != check.Key) continue;
    check.Level = s_.CurrentAction;
    check.Where = line_;
    Confirm(check.Confirmation);
    return true;
  }

  // The actions that the lines after them are taken at.
  const struct {
    std::string_view Key;
    Action Value;
    std::string_view Name;
  } actions[] = {
      {"LOGONLY", LogOnly, "LogOnly"},
      {"STOPMESSAGE", StopMessage, "StopMessage"},
      {"STOPPACKET", StopPacket, "StopPacket"},
  };
  for (const auto& action : actions) {
    if (key != action.Key) continue;
    s_.CurrentAction = action.Value;
    Confirm(Text("Set action to ") + action.Name);
    return true;
  }

  if (key == "AGE") return Age(v);
  if (key == "ALWAYSWRONG") {
    return AddressList(v, config_.AlwaysWrongList, "Ignoring bad origin from ");
  }
  if (key == "CIRCULAR" || key == "FORCEDPATH" || key == "MYADDRESS") return PathRuleLine(key, v);
  if (key == "DATE") return Date(v);
  if (key == "EXTENSION") {
    s_.Extension = TrimBoth(v).Sub(1, 3);
    Confirm(Text("Set extension to ") + v);
    return true;
  }
  if (key == "IGNORE_PKT_FROM") {
    return SystemList(v, config_.IgnorePktFromList, "Ignoring packets from ");
  }
  if (key == "KNOWNUSER") return KnownUser(v);
  if (key == "LOGBADMSG") {
    if (!Number(v, s_.LogBadMsg)) return false;
    Confirm(Text("Will dump up to ") + LongToText(s_.LogBadMsg) + " messages per pkt");
    return true;
  }
  if (key == "LOGFILE") {
    s_.LogFile = TrimBoth(v).Str();
    if (platform::Status opened = log_.OpenLogFile(s_.LogFile); !opened.Ok()) {
      abort_message_ = "Unable to open logfile " + s_.LogFile + ": " + opened.Reason();
      return false;
    }
    Confirm(Text("Set logfile to ") + s_.LogFile);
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
  if (key == "WRONGPATH") return WrongPath(v);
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
  uint32_t number = 0;
  while (lines.Next(line, &failed)) {
    ++number;
    // Editors on some systems begin a UTF-8 file with a byte-order mark.
    if (number == 1 && line.View().substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      line = line.Sub(kByteOrderMark.size() + 1);
    }
    Text current = TrimLeft(line);
    if (!reader.TakeLine(current, number)) {
      if (!reader.AbortMessage().empty()) return Abort(reader.AbortMessage());
      return Abort("Bad config line " + std::to_string(number) + ": " + VisibleLine(current) +
                   (reader.Reason().empty() ? "" : ": " + reader.Reason()));
    }
  }
  if (failed) return Abort("Read error reading config file " + name);

  DeriveFlags(config);
  const ScanSettings& s = config.Settings;
  if (config.HitLists.Empty() && !s.OriginNeeded && !s.DateCheckOn && !s.PathCheckOn &&
      !s.KnownUserCheckOn) {
    return Abort("No hit criteria specified.");
  }
  if (config.PacketFileSets.empty() && config.BundleFileSets.empty())
    return Abort("No packet filesets specified.");
  config.Search.Build(config.HitLists);
  return ConfigResult{};
}

}  // namespace

ConfigResult ReadConfiguration(const std::vector<std::string>& args, Configuration& config,
                               Log& log) {
  if (args.size() != 1) return ConfigResult{ConfigResult::kSyntax, ""};
  const std::string name = AddExtension(args[0], "CFG");
  platform::File file;
  platform::Status opened = platform::File::Open(name, platform::OpenMode::kRead, &file);
  if (opened.Is(ENOENT) && name != args[0]) {
    // The extension was added: a file of that name in small letters will do as well.
    const std::string lower = AddExtension(args[0], "cfg");
    if (platform::File::Open(lower, platform::OpenMode::kRead, &file).Ok())
      opened = platform::Status();
  }
  if (!opened.Ok()) {
    log.StartConfiguration();
    return Abort("Unable to open config file " + name + ": " + opened.Reason());
  }
  LineReader lines(
      [&file](char* buffer, size_t n, size_t* got) { return file.Read(buffer, n, got); });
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
