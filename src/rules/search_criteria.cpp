#include "rules/search_criteria.h"

#include <algorithm>
#include <string_view>

#include "util/charset.h"
#include "util/upper_case.h"
#include "util/words.h"

namespace pak {
namespace {

struct FieldName {
  std::string_view Name;
  FieldSet Bits;
};

constexpr FieldName kFieldNames[] = {
    {"TO", kFieldTo},
    {"FROM", kFieldFrom},
    {"SUBJECT", kFieldSubject},
    {"TEXT", kFieldText},
    {"KLUDGE", kFieldKludge},
    {"ORIGIN", kFieldOrigin},
    {"TEARLINE", kFieldTearline},
    {"PATH", kFieldPath},
    {"ANY", kFieldAny},
};

}  // namespace

const char* PartName(FieldSet part) {
  switch (part) {
    case kFieldTo:
      return "to";
    case kFieldFrom:
      return "from";
    case kFieldSubject:
      return "subject";
    case kFieldText:
      return "text";
    case kFieldKludge:
      return "kludge";
    case kFieldOrigin:
      return "origin";
    case kFieldTearline:
      return "tearline";
    case kFieldPath:
      return "path";
  }
  return "";
}

SearchKey ParseSearchKey(const Text& key) {
  static const DelimiterSet kBar("|");
  bool has_bar = key.View().find('|') != std::string_view::npos;
  SearchKey result;
  uint8_t words = CountWords(key, kBar);
  for (uint8_t i = 1; i <= words; ++i) {
    Text word = NthWord(i, key, kBar);
    FieldSet bits = 0;
    for (const FieldName& field : kFieldNames) {
      if (word == field.Name) bits = field.Bits;
    }
    if (bits == 0) {
      if (has_bar) result.Bad = true;
      return SearchKey{0, result.Bad};
    }
    result.Fields |= bits;
  }
  return result;
}

HitPattern::HitPattern(const Text& value, FieldSet fields, ConfigLine line)
    : Fields(fields), Line(std::move(line)) {
  if (value.Empty()) return;
  Pattern = UpperText(value);
  auto add = [this](std::string_view spelling) {
    // A case form longer than a text cannot be searched whole; it is left out.
    if (spelling.empty() || spelling.size() > Text::kMaxLength) return;
    const Text form = UpperText(Text(spelling));
    for (const Form& known : Forms) {
      if (known.Bytes == form.View()) return;
    }
    Forms.push_back(Form{form, BuildSkipTable(form)});
  };
  add(value.View());
  if (!IsUtf8BeyondAscii(value.View())) return;
  Encoding = PatternEncoding::kUtf8;
  const std::string spellings[] = {value.Str(), Utf8Case(value.View(), true),
                                   Utf8Case(value.View(), false)};
  for (const std::string& spelling : spellings) add(spelling);
  for (const std::string& spelling : spellings) {
    if (std::optional<std::string> cp437 = FromUtf8(spelling, "CP437")) {
      add(*cp437);
      Encoding = PatternEncoding::kUtf8AndCp437;
    }
  }
}

bool MatchesMessage(const HitPattern& hit, PacketMessage& m) {
  if (hit.Forms.empty()) return false;
  auto found = [&hit](std::string_view span) {
    for (const HitPattern::Form& form : hit.Forms) {
      if (FindUpper(span, form.Skip, form.Bytes)) return true;
    }
    return false;
  };
  const FieldSet fields = hit.Fields;
  if (fields & kLineFields) m.EnsureLines();
  if ((fields & kFieldTo) && found(m.ToView())) return true;
  if ((fields & kFieldFrom) && found(m.FromView())) return true;
  if ((fields & kFieldSubject) && found(m.SubjectView())) return true;
  if ((fields & kFieldText) && found(m.TextView())) return true;
  if (fields & kFieldTearline) {
    if (m.TearLine == NotSearched) m.FindTearLine();
    if (m.TearLine >= 0 && found(m.LineView(static_cast<uint32_t>(m.TearLine)))) return true;
  }
  if (fields & kFieldOrigin) {
    if (m.OriginLine == NotSearched) m.FindOrigin();
    if (m.OriginLine >= 0 && found(m.LineView(static_cast<uint32_t>(m.OriginLine)))) return true;
  }
  if (fields & kFieldKludge) {
    for (uint32_t i = 0; i < m.LineCount(); ++i) {
      std::string_view line = m.LineView(i);
      if (!line.empty() && line[0] == '\x01' && found(line)) return true;
    }
  }
  if (fields & kFieldPath) {
    if (m.PathCount == NotSearched) m.FindPath();
    for (int32_t i = 0; i < m.PathCount; ++i) {
      if (found(m.LineView(static_cast<uint32_t>(m.PathFirst + i)))) return true;
    }
  }
  return false;
}

void HitSearch::Build(const LevelLists<HitPattern>& hits) {
  *this = HitSearch();
  struct Part {
    FieldSet Bit;
    PatternSet* Set;
  };
  const Part parts[] = {{kFieldTo, &to_},
                        {kFieldFrom, &from_},
                        {kFieldSubject, &subject_},
                        {kFieldText, &text_},
                        {kFieldKludge, &kludge_},
                        {kFieldOrigin, &origin_},
                        {kFieldTearline, &tearline_},
                        {kFieldPath, &path_}};
  for (int level = kStopMessage; level >= kLogOnly; --level) {
    const std::vector<HitPattern>& list = hits.List(static_cast<Action>(level));
    for (size_t i = 0; i < list.size(); ++i) {
      const HitPattern& hit = list[i];
      uint32_t rank = static_cast<uint32_t>(ranked_.size());
      ranked_.push_back(Ranked{static_cast<Action>(level), i});
      for (const Part& part : parts) {
        if (!(hit.Fields & part.Bit)) continue;
        for (const HitPattern::Form& form : hit.Forms) {
          part.Set->Add(form.Bytes, rank);
          longest_ = std::max(longest_, form.Bytes.Length());
        }
      }
    }
  }
  for (const Part& part : parts) part.Set->Build();
}

LevelLists<HitPattern>::Match HitSearch::FirstMatch(const LevelLists<HitPattern>& hits,
                                                    const PacketMessage& m, FieldSet* part) const {
  uint32_t best = PatternSet::kNone;
  FieldSet found_in = 0;
  auto search = [&best, &found_in, this](const PatternSet& set, std::string_view span) {
    uint32_t rank = set.Search(span, best);
    if (rank < best) {
      best = rank;
      found_in = &set == &to_         ? kFieldTo
                 : &set == &from_     ? kFieldFrom
                 : &set == &subject_  ? kFieldSubject
                 : &set == &text_     ? kFieldText
                 : &set == &kludge_   ? kFieldKludge
                 : &set == &origin_   ? kFieldOrigin
                 : &set == &tearline_ ? kFieldTearline
                                      : kFieldPath;
    }
  };
  auto wanted = [&best](const PatternSet& set) { return !set.Empty() && set.LowestRank() < best; };
  // A part of the text, of any length, in windows that overlap by all but one byte of the
  // longest pattern, so that every occurrence lies whole in one of them.
  const size_t overlap = longest_ > 0 ? longest_ - 1 : 0;
  auto search_text = [&](const PatternSet& set, uint64_t from, uint64_t end) {
    m.Body.ForEachWindow(from, end, overlap, [&](std::string_view window, uint64_t) {
      search(set, window);
      return wanted(set);
    });
  };
  auto search_line = [&](const PatternSet& set, const LineRef& line) {
    search_text(set, line.Offset, line.Offset + line.Length);
  };
  if (wanted(to_)) search(to_, m.ToView());
  if (wanted(from_)) search(from_, m.FromView());
  if (wanted(subject_)) search(subject_, m.SubjectView());
  if (wanted(text_)) search_text(text_, 0, m.Body.Size());
  // The line parts are found without the line index, from the end of the text.
  if (wanted(tearline_)) {
    if (std::optional<LineRef> line = m.LastTearLine()) search_line(tearline_, *line);
  }
  if (wanted(origin_)) {
    if (std::optional<LineRef> line = m.LastOriginLine()) search_line(origin_, *line);
  }
  if (wanted(kludge_)) {
    for (std::optional<LineRef> line = m.NextKludgeLine(0); line && wanted(kludge_);
         line = m.NextKludgeLine(line->Offset + line->Length)) {
      search_line(kludge_, *line);
    }
  }
  if (wanted(path_)) {
    PathRun path = m.LastPathRun();
    std::optional<LineRef> line = path.First;
    for (int64_t i = 0; i < path.Count && wanted(path_); ++i, line = m.LineAfter(*line)) {
      search_line(path_, *line);
    }
  }
  if (best == PatternSet::kNone) return {};
  if (part) *part = found_in;
  const Ranked& r = ranked_[best];
  return LevelLists<HitPattern>::Match{&hits.List(r.Level)[r.Index], r.Level};
}

}  // namespace pak
