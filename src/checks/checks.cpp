#include "checks/checks.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "checks/path_repeats.h"
#include "packet/listing.h"
#include "util/blanks.h"
#include "util/charset.h"
#include "util/dates.h"
#include "util/words.h"

namespace pak {
namespace {

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// The bad hops of each path rule within one message's PATH, by the rule's index: on the
// stack for the usual handful of rules.
class HopCounts {
 public:
  explicit HopCounts(size_t rules) {
    if (rules > few_.size()) many_.assign(rules, 0);
  }
  int16_t& operator[](uint16_t index) { return many_.empty() ? few_[index] : many_[index]; }

 private:
  std::array<int16_t, 32> few_{};
  std::vector<int16_t> many_;
};

// The hops of a PATH block as CheckPath reads them: visit(line, word, address) for each
// word of the first 255 bytes after "\x01PATH: " of each line, in order, with the address
// it reads as (a bare node continues the net of the hop before it), or null for a word that
// reads as none, which ends the walk; so does visit giving false.
template <typename Visit>
void ForEachHop(const PacketMessage& m, const PathRun& path, Visit&& visit) {
  static const DelimiterSet kBlank(" ");
  NetNode cur;
  std::optional<LineRef> path_line = path.First;
  bool going = true;
  for (int64_t i = 0; going && i < path.Count; ++i, path_line = m.LineAfter(*path_line)) {
    Text hops = m.LineText(*path_line, 6);
    int j = 0;
    ForEachWord(hops.View(), kBlank, [&](std::string_view word) {
      ++j;
      const bool read = ParseNetNode(word, cur);
      going = visit(i, j, read ? &cur : nullptr) && read;
      return going;
    });
  }
}

const char* RuleName(RuleKind kind) {
  return kind == kCircular ? "Circular" : kind == kForcedPath ? "ForcedPath" : "MyAddress";
}

int32_t AreaLineOf(PacketMessage& m) {
  return m.AreaLine == NotSearched ? m.FindArea() : m.AreaLine;
}

}  // namespace

void ReportMessage(ScanReport& log, const CheckContext& context, std::string_view text,
                   const FindingSource& source) {
  if (context.Findings) {
    const PacketMessage& m = *context.Message;
    Finding finding;
    finding.MessageNumber = context.MessageNumber;
    finding.Offset = context.Offset;
    finding.From = m.FromView();
    finding.To = m.ToView();
    finding.Subject = m.SubjectView();
    finding.Chars = CharsetOfMessage(m);
    finding.Source = source;
    finding.Text = text;
    context.Findings->push_back(std::move(finding));
  }
  if (!log.Wants(2)) return;
  log.WriteLog(2, "Msg " + std::to_string(context.MessageNumber) + ":  " + std::string(text));
}

void WarnMessage(ScanReport& log, const CheckContext& context, std::string_view text) {
  if (!log.Wants(3)) return;
  log.WriteLog(3,
               "Msg " + std::to_string(context.MessageNumber) + " warning:  " + std::string(text));
}

void ParseOrigin(CheckContext& context, ScanReport& log) {
  static const DelimiterSet kOriginWords(" ():");
  static const DelimiterSet kAddressPieces(".@");
  context.MessageOrigin = NetNode{};
  PacketMessage& m = *context.Message;
  std::optional<LineRef> line = m.LastOriginLine();
  if (!line) {
    WarnMessage(log, context, "no origin line");
    return;
  }
  Text text = m.LineText(*line);
  std::string_view last;
  ForEachWord(text.View(), kOriginWords, [&last](std::string_view word) {
    last = word;
    return true;
  });
  std::string_view piece;
  ForEachWord(last, kAddressPieces, [&piece](std::string_view word) {
    piece = word;
    return false;
  });
  NetNode origin;
  if (ParseNetNode(piece, origin) && origin.HasNet()) {
    context.MessageOrigin = origin;
  } else {
    WarnMessage(log, context, "unreadable origin " + Quoted(piece));
  }
}

Action CheckDate(CheckContext& context, const Configuration& config, ScanReport& log) {
  const ScanSettings& s = config.Settings;
  PacketMessage& m = *context.Message;
  int32_t day = MessageDate(m);
  const std::string_view date = m.DateView();
  if (day == kNoDate) {
    ReportMessage(log, context, "Unreadable date " + std::string(date),
                  FindingSource{&s.BadDateLine, "Date", "date", s.BadDateLevel});
    return s.BadDateLevel;
  }
  auto illegal =
      config.IllegalDates.FirstMatch([day](const IllegalDate& d) { return d.Day == day; });
  if (illegal.Item) {
    ReportMessage(log, context, "has illegal date: " + std::string(date),
                  FindingSource{&illegal.Item->Line, "Date", "date", illegal.Level});
    return illegal.Level;
  }
  if (day == s.JunkDate) {
    WarnMessage(log, context, "Ignored junk date " + Quoted(date));
    return kNoAction;
  }
  if (s.OldestLegalDate != kNoDate && day < s.OldestLegalDate) {
    ReportMessage(log, context, "too old: " + std::string(date),
                  FindingSource{&s.OldestDateLine, "Age", "date", s.AgeLevel});
    return s.AgeLevel;
  }
  if (s.NewestLegalDate != kNoDate && day > s.NewestLegalDate) {
    ReportMessage(log, context, "too new: " + std::string(date),
                  FindingSource{&s.NewestDateLine, "Age", "date", s.AgeLevel});
    return s.AgeLevel;
  }
  return kNoAction;
}

Action CheckExtraOrigin(CheckContext& context, const Configuration& config, ScanReport& log) {
  PacketMessage& m = *context.Message;
  std::optional<LineRef> line = m.LastOriginLine();
  if (!line || line->Offset == 0) return kNoAction;
  if (!m.OriginLineBefore(line->Offset)) return kNoAction;
  ReportMessage(log, context, "has extra Origin line(s)",
                FindingSource{&config.Settings.OneOriginLine, "OneOrigin", "origin",
                              config.Settings.OneOriginLevel});
  return config.Settings.OneOriginLevel;
}

Action CheckExtraPath(CheckContext& context, const Configuration& config, ScanReport& log) {
  PacketMessage& m = *context.Message;
  PathRun path = m.LastPathRun();
  int32_t area = AreaLineOf(m);
  if (path.Count == 0) {
    if (area == 0) WarnMessage(log, context, "has no path line");
    return kNoAction;
  }
  if (path.First.Offset == 0) return kNoAction;
  if (!m.PathLineBefore(path.First.Offset)) return kNoAction;
  ReportMessage(
      log, context, "has extra path line(s)",
      FindingSource{&config.Settings.OnePathLine, "OnePath", "path", config.Settings.OnePathLevel});
  return config.Settings.OnePathLevel;
}

Action CheckMsgId(CheckContext& context, const Configuration& config, ScanReport& log) {
  static const DelimiterSet kMsgIdWords(" .@");
  if (!context.MessageOrigin.HasNet()) return kNoAction;
  PacketMessage& m = *context.Message;
  std::optional<LineRef> line = m.FirstMsgIdLine();
  if (!line) return kNoAction;
  Text word = NthWord(2, m.LineText(*line), kMsgIdWords);
  size_t colon = word.View().find(':');
  if (colon != std::string_view::npos) word = word.Sub(colon + 2);
  NetNode msgid;
  if (!ParseNetNode(word, msgid) || !msgid.HasNet()) {
    WarnMessage(log, context, "unreadable MSGID node " + Quoted(word));
    return kNoAction;
  }
  if (msgid == context.MessageOrigin) return kNoAction;
  ReportMessage(log, context,
                "has MSGID from " + FormatNetNode(msgid).Str() + " but origin " +
                    FormatNetNode(context.MessageOrigin).Str(),
                FindingSource{&config.Settings.WrongMsgIdLine, "WrongMsgID", "msgid",
                              config.Settings.WrongMsgIdLevel});
  return config.Settings.WrongMsgIdLevel;
}

Action CheckPath(CheckContext& context, const Configuration& config, ScanReport& log) {
  const ScanSettings& s = config.Settings;
  PacketMessage& m = *context.Message;
  PathRun path = m.LastPathRun();
  if (path.Count == 0) return kNoAction;

  const NetNode& origin = context.MessageOrigin;
  bool matched = true;
  if (s.WrongPathMode > 0 && origin.HasNet()) {
    if (InList(config.AlwaysWrongList, origin)) {
      WarnMessage(log, context, "No PATH check for origin " + FormatNetNode(origin).Str());
    } else {
      matched = false;
    }
  }
  HopCounts bad_hops(config.PathRules.Size());
  // The first repeated address, for CIRCULAR=ALL: of a short PATH known at once, of a long
  // one once the walk is over, before the hop where it ended.
  FirstRepeat repeats;
  const bool loops = s.CircularAllLevel > 0;
  std::optional<LevelLists<PathRule>::Match> firing;  // a rule that fired after the hop prev
  bool bad_line = false;
  NetNode prev;
  ForEachHop(m, path, [&](int64_t line, int word, const NetNode* cur) {
    if (!cur) {
      bad_line = true;
      return false;
    }
    if (!matched && line == 0 && word <= 2) {
      matched = s.WrongPathMode == 1 ? cur->Net == origin.Net : *cur == origin;
    }
    if (prev.HasNet()) {
      auto fired = config.PathRules.FirstMatch(
          [&](const PathRule& r) { return HopTest(r, bad_hops[r.Index], prev, *cur); });
      if (fired.Item) {
        firing = fired;
        return false;
      }
    }
    if (loops && !repeats.Add(*cur)) return false;
    prev = *cur;
    return true;
  });
  std::optional<Repeat> loop;
  if (platform::Status found = repeats.Find(&loop); !found.Ok()) {
    // What cannot be searched cannot be judged: the message is not, nor the rest of its
    // packet.
    m.Body.Fail(found);
    return kNoAction;
  }
  if (loop) {
    ReportMessage(log, context, "looped thru " + FormatNetNode(loop->Address).Str(),
                  FindingSource{&s.CircularAllLine, "Circular", "path", s.CircularAllLevel});
    return s.CircularAllLevel;
  }
  if (bad_line) {
    WarnMessage(log, context, "has bad path line");
    return kNoAction;
  }
  if (firing) {
    ReportMessage(
        log, context,
        FormatNetNode(prev).Str() +
            (firing->Item->Kind == kForcedPath ? " violates ForcedPath" : " in loop"),
        FindingSource{&firing->Item->Line, RuleName(firing->Item->Kind), "path", firing->Level});
    return firing->Level;
  }
  if (!matched) {
    ReportMessage(log, context, "origin " + FormatNetNode(origin).Str() + " not in path.",
                  FindingSource{&s.WrongPathLine, "WrongPath", "path", s.WrongPathLevel});
    return s.WrongPathLevel;
  }
  auto fired = config.PathRules.FirstMatch([&](const PathRule& rule) {
    return HopTest(rule, bad_hops[rule.Index], prev, std::nullopt);
  });
  if (fired.Item) {
    ReportMessage(
        log, context, "looped thru " + FormatNetNode(prev).Str(),
        FindingSource{&fired.Item->Line, RuleName(fired.Item->Kind), "path", fired.Level});
    return fired.Level;
  }
  return kNoAction;
}

Action CheckPacketOrigin(CheckContext& context, const Configuration& config, ScanReport& log) {
  PacketMessage& m = *context.Message;
  if (AreaLineOf(m) != 0) return kNoAction;
  Text name = TrimBoth(Text(m.FromView()));
  auto known = config.KnownUsers.FirstMatch([&](const KnownUserEntry& entry) {
    return KnownUserMismatch(entry, name, context.PacketOrigin);
  });
  if (!known.Item) return kNoAction;
  ReportMessage(log, context, "bad packet origin for " + name.Str(),
                FindingSource{&known.Item->Line, "KnownUser", "from", known.Level});
  return known.Level;
}

}  // namespace pak
