#include "checks/checks.h"

#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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

// The addresses of one PATH seen so far: a short list searched in order, which turns into
// a hash table of the addresses themselves (open addressing, four bytes an address at most
// half full) when a PATH is long, so that no PATH costs more than linear time and a hostile
// one of millions of hops takes a few bytes per hop. Nothing can be left out of it without
// changing which repeated address CIRCULAR=ALL reports first.
class SeenAddresses {
 public:
  // False when the address was seen before.
  bool Insert(const NetNode& address) {
    const uint32_t key = (uint32_t{address.Net} << 16) | address.Node;
    if (table_.empty()) {
      for (size_t i = 0; i < few_count_; ++i) {
        if (few_[i] == key) return false;
      }
      if (few_count_ < few_.size()) {
        few_[few_count_++] = key;
        return true;
      }
      Grow();  // the short list is full: the table from now on
    }
    if (!Add(key)) return false;
    if (++count_ * 2 > table_.size()) Grow();
    return true;
  }

 private:
  // A slot holds an address + 1, or 0 when free; the address 0xFFFFFFFF has a flag.
  bool Add(uint32_t key) {
    if (key == UINT32_MAX) {
      const bool fresh = !max_seen_;
      max_seen_ = true;
      return fresh;
    }
    const size_t mask = table_.size() - 1;
    // The high bits of a multiplicative hash, which every bit of net and node reaches.
    for (size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);;
         slot = (slot + 1) & mask) {
      if (table_[slot] == key + 1) return false;
      if (table_[slot] == 0) {
        table_[slot] = key + 1;
        return true;
      }
    }
  }
  void Grow() {
    std::vector<uint32_t> old = std::move(table_);
    table_.assign(old.empty() ? 256 : old.size() * 2, 0);
    shift_ = 64 - std::countr_zero(table_.size());
    for (uint32_t slot : old) {
      if (slot != 0) Add(slot - 1);
    }
    for (size_t i = 0; i < few_count_; ++i) Add(few_[i]);
    count_ = few_count_ + (old.empty() ? 0 : count_);
    few_count_ = 0;
  }

  std::array<uint32_t, 64> few_;  // on the stack for the usual PATH
  size_t few_count_ = 0;
  std::vector<uint32_t> table_;
  size_t count_ = 0;  // in table_
  int shift_ = 0;     // 64 less the bits of a slot number
  bool max_seen_ = false;
};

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
  static const DelimiterSet kBlank(" ");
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
  SeenAddresses seen;

  NetNode prev, cur;
  // The lines of the block without the line index, one after the other.
  std::optional<LineRef> path_line = path.First;
  for (int64_t i = 0; i < path.Count; ++i, path_line = m.LineAfter(*path_line)) {
    Text hops = m.LineText(*path_line, 6);
    int j = 0;
    std::optional<Action> verdict;  // set when the walk ends here
    ForEachWord(hops.View(), kBlank, [&](std::string_view word) {
      ++j;
      if (!ParseNetNode(word, cur)) {
        WarnMessage(log, context, "has bad path line");
        verdict = kNoAction;
        return false;
      }
      if (!matched && i == 0 && j <= 2) {
        matched = s.WrongPathMode == 1 ? cur.Net == origin.Net : cur == origin;
      }
      if (prev.HasNet()) {
        auto fired = config.PathRules.FirstMatch(
            [&](const PathRule& rule) { return HopTest(rule, bad_hops[rule.Index], prev, cur); });
        if (fired.Item) {
          ReportMessage(
              log, context,
              FormatNetNode(prev).Str() +
                  (fired.Item->Kind == kForcedPath ? " violates ForcedPath" : " in loop"),
              FindingSource{&fired.Item->Line, RuleName(fired.Item->Kind), "path", fired.Level});
          verdict = fired.Level;
          return false;
        }
      }
      if (s.CircularAllLevel > 0 && !seen.Insert(cur)) {
        ReportMessage(log, context, "looped thru " + FormatNetNode(cur).Str(),
                      FindingSource{&s.CircularAllLine, "Circular", "path", s.CircularAllLevel});
        verdict = s.CircularAllLevel;
        return false;
      }
      prev = cur;
      return true;
    });
    if (verdict) return *verdict;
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
