#include "config/config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

#include "inbound/work_names.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "util/blanks.h"
#include "util/dates.h"
#include "util/file_names.h"
#include "util/file_set.h"
#include "util/numbers.h"
#include "util/upper_case.h"
#include "util/words.h"

namespace pak {
namespace {

const DelimiterSet kBlank(" ");
const DelimiterSet kBar("|");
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

// Why a word is no address of the configuration.
std::string AddressReason(std::string_view written) {
  const std::string shown = VisibleLine(written);
  const std::string_view word = shown;
  const std::string net_node = "an address here is NET/NODE";
  const size_t colon = word.find(':');
  if (colon != std::string_view::npos) {
    return net_node + "; the zone " + std::string(word.substr(0, colon + 1)) + " is not written";
  }
  const size_t at = word.find('@');
  if (at != std::string_view::npos) {
    return net_node + "; the domain " + std::string(word.substr(at)) + " is not written";
  }
  const size_t dot = word.find('.');
  if (dot != std::string_view::npos) {
    return net_node + "; the point " + std::string(word.substr(dot)) + " is not written";
  }
  return net_node + ", such as 280/200, not " + std::string(word);
}

// Reads an address word of the configuration (NET/NODE, or a bare node continuing the net
// of address); false with the reason in *err when it is none.
bool ReadAddress(std::string_view word, NetNode& address, std::string* err) {
  if (ParseNetNode(word, address)) return true;
  *err = AddressReason(word);
  return false;
}

// The value of a number setting as it is kept, and whether the number as written fits there
// (COUNT=40000 is kept as -25536).
struct KeptNumber {
  bool Ok = false;
  int16_t Value = 0;
  bool Fits = true;
};

KeptNumber ReadKeptNumber(const Text& value) {
  KeptNumber kept;
  NumberResult<int16_t> n = TextToInt(value);
  if (!n.Ok) return kept;
  kept.Ok = true;
  kept.Value = n.Value;
  NumberResult<uint32_t> whole = TextToLongWord(value);
  kept.Fits = whole.Ok && static_cast<int32_t>(whole.Value) == n.Value;
  return kept;
}

class Reader {
 public:
  Reader(Configuration& config, Log& log) : config_(config), s_(config.Settings), log_(log) {}

  // Takes line number (from 1), after its leading blanks. False when it cannot be taken:
  // *err says why in a few words, or, for a line that ends the run for another reason
  // than being bad, AbortMessage() holds the whole message.
  bool TakeLine(const Text& current, uint32_t number, std::string* err);
  const std::string& AbortMessage() const { return abort_message_; }
  // Warns about settings that the run would misuse, once the whole file has been read.
  void WarnAboutSettings();
  // Warns about each file set whose pattern can match a file the program writes or keeps,
  // once the whole file (and so the extension of renamed packets) has been read.
  void WarnAboutOwnOutputs();

 private:
  bool Take(const Line& line, std::string* err);
  bool Keyword(const Line& line, std::string* err);
  // Warns about a value that was taken as it stands but looks meant otherwise.
  void WarnAboutValue(const Line& line);
  void Warn(std::string_view text) { Warn(line_.Number, text); }
  void Warn(uint32_t number, std::string_view text) {
    log_.WriteLog(3, "Config line " + std::to_string(number) + " warning:  " + std::string(text));
  }
  bool Number(const Line& line, int16_t& setting, std::string* err);
  void Confirm(std::string_view text) { log_.WriteLog(6, text); }
  bool Age(const Line& line, std::string* err);
  bool Date(const Text& value, std::string* err);
  bool AddressList(const Text& value, std::vector<NetNode>& list, std::string_view confirmation,
                   std::string* err);
  bool SystemList(const Text& value, std::vector<PacketAddress>& list,
                  std::string_view confirmation, std::string* err);
  bool PathRuleLine(const Text& key, const Text& value, std::string* err);
  bool KnownUser(const Text& value, std::string* err);
  bool WrongPath(const Text& value, std::string* err);
  bool Extension(const Line& line);
  bool FileSet(const Text& value, bool bundles);

  Configuration& config_;
  ScanSettings& s_;
  Log& log_;
  std::string abort_message_;
  ConfigLine line_;                                          // the line being read
  ConfigLine extension_line_;                                // the last EXTENSION line
  std::vector<std::string> later_warnings_;                  // of the line being read
  std::vector<std::pair<uint32_t, std::string>> file_sets_;  // line number, file set
};

void Reader::WarnAboutOwnOutputs() {
  for (const auto& [number, file_set] : file_sets_) {
    if (!PatternMatchesOwnOutputs(FileSetPattern(file_set), s_.Extension)) continue;
    line_.Number = number;
    Warn("fileset " + file_set +
         " also matches files paksift writes or keeps (renamed packets, moved messages, kept "
         "bundles, backups); they are skipped");
  }
}

bool Reader::TakeLine(const Text& current, uint32_t number, std::string* err) {
  line_ = ConfigLine{number, current.Str()};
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
    if (line.Value.Last() != '\'') {
      *err = "the quote ' before the value is not closed after it";
      return false;
    }
    line.Value = line.Value.Sub(2, line.Value.Length() >= 2 ? line.Value.Length() - 2 : 0);
    line.Quoted = true;
  }
  later_warnings_.clear();
  if (!Take(line, err)) return false;
  for (const std::string& warning : later_warnings_) Warn(warning);
  WarnAboutValue(line);
  return true;
}

bool Reader::Take(const Line& line, std::string* err) {
  if (line.HasEquals) {
    SearchKey search = ParseSearchKey(line.Key);
    if (search.Bad) {
      // The first word between the bars that names no part of a message.
      for (uint8_t i = 1, n = CountWords(line.Key, kBar); i <= n; ++i) {
        const Text word = NthWord(i, line.Key, kBar);
        if (ParseSearchKey(word).Fields == 0) {
          *err = "no part of a message is called " + VisibleLine(word.View()) +
                 " (the parts are Any, From, Kludge, Origin, Path, Subject, Tearline, Text, To)";
          return false;
        }
      }
      *err = "unknown keyword " + VisibleLine(line.Key.View());
      return false;
    }
    if (search.Fields != 0) {
      HitPattern hit(line.Value, search.Fields, line_);
      Confirm(Text("Searching for ") + line.Key + "=" + line.Value + EncodingNote(hit.Encoding));
      config_.HitLists.Add(s_.CurrentAction, std::move(hit));
      return true;
    }
  } else if (ParseSearchKey(TrimBoth(line.Key)).Fields != 0) {
    *err = "a search line is " + TrimBoth(line.Key).Str() + "=TEXT";
    return false;
  }
  return Keyword(line, err);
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

bool Reader::Number(const Line& line, int16_t& setting, std::string* err) {
  const KeptNumber n = ReadKeptNumber(line.Value);
  if (!n.Ok) {
    *err = line.Key.Str() + " needs a number (such as 7, 0x7, 7H or $7)" +
           (line.Value.Empty() ? std::string() : ", not " + VisibleLine(line.Value.View()));
    return false;
  }
  setting = n.Value;
  if (!n.Fits) {
    later_warnings_.push_back(VisibleLine(line.Value.View()) + " does not fit in " +
                              line.Key.Str() + ", which is read as " + std::to_string(n.Value) +
                              "; write a number from -32768 to 32767");
  }
  return true;
}

bool Reader::Age(const Line& line, std::string* err) {
  int16_t days = 0;
  if (!Number(line, days, err)) return false;
  int32_t& date = days > 0 ? s_.OldestLegalDate : s_.NewestLegalDate;
  if (date != kNoDate) {
    const ConfigLine& earlier = days > 0 ? s_.OldestDateLine : s_.NewestDateLine;
    *err = std::string(days > 0 ? "the oldest" : "the newest") +
           " legal date is set already, by line " + std::to_string(earlier.Number);
    return false;
  }
  date = Today() - days;
  (days > 0 ? s_.OldestDateLine : s_.NewestDateLine) = line_;
  s_.AgeLevel = s_.CurrentAction;
  Confirm(Text(days > 0 ? "Set oldest legal date to " : "Set newest legal date to ") +
          FormatDate("dd nnn yy", date));
  return true;
}

bool Reader::Date(const Text& value, std::string* err) {
  Text trimmed = TrimSpaces(value);
  if (UpperText(trimmed) == "BAD") {
    s_.BadDateLevel = s_.CurrentAction;
    s_.BadDateLine = line_;
    Confirm("Will flag unreadable dates as illegal");
    return true;
  }
  int32_t day = ParseDate("dd nnn yy", PadBlanks(trimmed, 9));
  if (day == kNoDate) {
    *err = "dates are DD Mon YY, such as 01 Jan 24 (or BAD)";
    return false;
  }
  config_.IllegalDates.Add(s_.CurrentAction, IllegalDate{day, line_});
  Confirm(Text("Set ") + FormatDate("dd nnn yy", day) + " as illegal date");
  return true;
}

// The reason of an address list whose first address has no net of its own.
constexpr std::string_view kNoNet = "the first address needs its net: NET/NODE";

// Reads every word of value as an address, a bare node continuing the net before it,
// into list, confirming each; false at the first word that does not read or has no net.
bool Reader::AddressList(const Text& value, std::vector<NetNode>& list,
                         std::string_view confirmation, std::string* err) {
  NetNode address;
  uint8_t words = CountWords(value, kBlank);
  for (uint8_t i = 1; i <= words; ++i) {
    if (!ReadAddress(NthWord(i, value, kBlank).View(), address, err)) return false;
    if (!address.HasNet()) {
      *err = kNoNet;
      return false;
    }
    list.push_back(address);
    Confirm(confirmation + FormatNetNode(address));
  }
  return true;
}

// The same for systems compared with packet headers, which may name a zone and a point.
bool Reader::SystemList(const Text& value, std::vector<PacketAddress>& list,
                        std::string_view confirmation, std::string* err) {
  PacketAddress address = kNoSystem;
  uint8_t words = CountWords(value, kBlank);
  for (uint8_t i = 1; i <= words; ++i) {
    if (!ParseSystemAddress(NthWord(i, value, kBlank).View(), address, err)) return false;
    if (address.Net == NetNode::kNone) {
      *err = kNoNet;
      return false;
    }
    list.push_back(address);
    Confirm(std::string(confirmation) + FormatPacketAddress(address, true));
  }
  return true;
}

bool Reader::PathRuleLine(const Text& key, const Text& value, std::string* err) {
  ScanSettings& settings = s_;
  if (UpperText(value) == "ALL") {
    if (!(key == "CIRCULAR")) {
      *err = "ALL is for CIRCULAR only; " + key.Str() + " is NET/NODE";
      return false;
    }
    settings.CircularAllLevel = settings.CurrentAction;
    settings.CircularAllLine = line_;
    Confirm("Checking path for ALL loops");
    return true;
  }
  const std::string syntax = key.Str() + " is NET/NODE, or NET/NODE TO NET/NODE ...";
  NetNode address;
  Text first = NthWord(1, value, kBlank);
  if (first.Empty()) {
    *err = syntax;
    return false;
  }
  if (!ReadAddress(first.View(), address, err)) return false;
  if (!address.HasNet()) {
    *err = kNoNet;
    return false;
  }

  PathRule rule;
  rule.Address = address;
  rule.Kind = key == "MYADDRESS" ? kMyAddress : key == "CIRCULAR" ? kCircular : kForcedPath;
  Text confirmation = Text("Checking path for ") + key + " " + first;
  uint8_t words = CountWords(value, kBlank);
  if (words > 1) {
    if (!(UpperText(NthWord(2, value, kBlank)) == "TO") || words < 3) {
      *err = syntax;
      return false;
    }
    confirmation += " to";
    for (uint8_t i = 3; i <= words; ++i) {
      Text word = NthWord(i, value, kBlank);
      if (!ReadAddress(word.View(), address, err)) return false;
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

bool Reader::KnownUser(const Text& value, std::string* err) {
  uint8_t n = CountWords(value, kBlank);
  if (n < 2 || !(UpperText(NthWord(n - 1, value, kBlank)) == "FROM")) {
    *err = "a known user is NAME FROM NET/NODE (or Z:NET/NODE, NET/NODE.POINT)";
    return false;
  }
  PacketAddress address = kNoSystem;
  Text word = NthWord(n, value, kBlank);
  if (!ParseSystemAddress(word.View(), address, err)) return false;
  if (address.Net == NetNode::kNone) {
    *err = kNoNet;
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

bool Reader::WrongPath(const Text& value, std::string* err) {
  Text mode = UpperText(value);
  ScanSettings& settings = s_;
  if (mode == "NET") {
    settings.WrongPathMode = 1;
  } else if (mode == "NODE") {
    settings.WrongPathMode = 2;
  } else {
    *err = "WRONGPATH is NET or NODE";
    return false;
  }
  settings.WrongPathLevel = settings.CurrentAction;
  settings.WrongPathLine = line_;
  Confirm(Text("Will check that first PATH matches Origin ") + mode);
  return true;
}

bool Reader::Extension(const Line& line) {
  const Text written = TrimBoth(line.Value);
  s_.Extension = written.Sub(1, 3);
  extension_line_ = line_;
  Confirm(Text("Set extension to ") + line.Value);
  std::string_view ext = written.View();
  if (!ext.empty() && ext.front() == '.') {
    Warn("an extension is written without its dot; write EXTENSION=" +
         std::string(ext.substr(1, 3)));
  } else if (ext.size() > 3) {
    Warn("only the first three characters of an extension are used: " + s_.Extension.Str() +
         "; write EXTENSION=" + s_.Extension.Str());
  } else if (ext.find_first_of("./\\") != std::string_view::npos) {
    Warn("an extension holds no dot or slash; write EXTENSION=SFT");
  }
  return true;
}

bool Reader::Keyword(const Line& line, std::string* err) {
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
    if (!Number(line, n.Setting, err)) return false;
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
      {"LOGONLY", kLogOnly, "LogOnly"},
      {"STOPMESSAGE", kStopMessage, "StopMessage"},
      {"STOPPACKET", kStopPacket, "StopPacket"},
  };
  for (const auto& action : actions) {
    if (key != action.Key) continue;
    s_.CurrentAction = action.Value;
    Confirm(Text("Set action to ") + action.Name);
    return true;
  }

  if (key == "AGE") return Age(line, err);
  if (key == "ALWAYSWRONG") {
    return AddressList(v, config_.AlwaysWrongList, "Ignoring bad origin from ", err);
  }
  if (key == "CIRCULAR" || key == "FORCEDPATH" || key == "MYADDRESS") {
    return PathRuleLine(key, v, err);
  }
  if (key == "DATE") return Date(v, err);
  if (key == "EXTENSION") return Extension(line);
  if (key == "IGNORE_PKT_FROM") {
    return SystemList(v, config_.IgnorePktFromList, "Ignoring packets from ", err);
  }
  if (key == "KNOWNUSER") return KnownUser(v, err);
  if (key == "LOGBADMSG") {
    if (!Number(line, s_.LogBadMsg, err)) return false;
    Confirm(Text("Will dump up to ") + LongToText(s_.LogBadMsg) + " messages per pkt");
    return true;
  }
  if (key == "LOGFILE") {
    s_.LogFile = TrimBoth(v).Str();
    if (platform::Status opened = log_.OpenLogFile(s_.LogFile); !opened.Ok()) {
      abort_message_ = "Unable to open logfile " + opened.Message();
      return false;
    }
    Confirm(Text("Set logfile to ") + s_.LogFile);
    return true;
  }
  if (key == "BUNDLES" || key == "PACKETS") return FileSet(v, key == "BUNDLES");
  if (key == "WRONGPATH") return WrongPath(v, err);
  *err = key.Empty() ? "no keyword before the \"=\"" : "unknown keyword " + VisibleLine(key.View());
  return false;
}

// A file set of packets or of bundles, with the line it came from.
bool Reader::FileSet(const Text& value, bool bundles) {
  std::vector<std::string>& sets = bundles ? config_.BundleFileSets : config_.PacketFileSets;
  sets.push_back(TrimBoth(value).Str());
  (bundles ? config_.BundleLines : config_.PacketLines).push_back(line_);
  file_sets_.emplace_back(line_.Number, sets.back());
  if (!bundles) {
    Confirm(Text("Added fileset ") + value);
    return true;
  }
  // A directory alone stands for every ARCmail day in it.
  std::string days;
  if (IsArcmailDirectory(sets.back())) {
    days = " (every ARCmail day:";
    for (const char* pattern : kArcmailPatterns) days += std::string(" ") + pattern;
    days += ")";
  }
  Confirm(Text("Added bundle fileset ") + value + days);
  return true;
}

// A name the file set's name pattern matches, made from the pattern with its extension
// replaced: whether renamed packets would be found by it again.
bool PatternMatchesExtension(const std::string& file_set, const Text& extension) {
  const std::string pattern = FileSetPattern(file_set);
  std::string name = pattern;
  const size_t dot = name.rfind('.');
  name = (dot == std::string::npos ? name : name.substr(0, dot)) + "." + extension.Str();
  for (char& c : name) {
    if (c == '*' || c == '?') c = 'a';
  }
  return !pattern.empty() && MatchesPattern(name, pattern);
}

void Reader::WarnAboutSettings() {
  if (s_.Extension.Empty()) return;
  for (size_t i = 0; i < config_.PacketFileSets.size(); ++i) {
    const std::string& file_set = config_.PacketFileSets[i];
    // Only where another extension helps: a set that matches every extension (in/*) is
    // told of by WarnAboutOwnOutputs.
    if (!PatternMatchesExtension(file_set, s_.Extension) ||
        PatternMatchesExtension(file_set, Text("SFT"))) {
      continue;
    }
    Warn(extension_line_.Number > 0 ? extension_line_.Number : config_.PacketLines[i].Number,
         "PACKETS=" + file_set + " (line " + std::to_string(config_.PacketLines[i].Number) +
             ") matches the names of packets renamed to the extension " + s_.Extension.Str() +
             ", so its packets would be taken for renamed ones; write an extension it does not "
             "match, such as EXTENSION=SFT");
  }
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
    std::string why;
    if (!reader.TakeLine(current, number, &why)) {
      if (!reader.AbortMessage().empty()) return Abort(reader.AbortMessage());
      return Abort("Bad config line " + std::to_string(number) + ": " + VisibleLine(current) +
                   ": " + why);
    }
  }
  if (failed) return Abort("Read error reading config file " + name);
  reader.WarnAboutOwnOutputs();
  reader.WarnAboutSettings();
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
    return Abort("Unable to open config file " + opened.Message());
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
