#include "scanner/search_criteria.h"

#include <string_view>

#include "util/upper_case.h"
#include "util/words.h"

namespace pak {
namespace {

struct FieldName {
  std::string_view Name;
  FieldSet Bits;
};

constexpr FieldName kFieldNames[] = {
    {"TO", kFieldTo},         {"FROM", kFieldFrom},         {"SUBJECT", kFieldSubject},
    {"TEXT", kFieldText},     {"KLUDGE", kFieldKludge},     {"ORIGIN", kFieldOrigin},
    {"TEARLINE", kFieldTearline}, {"PATH", kFieldPath},     {"ANY", kFieldAny},
};

}  // namespace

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

HitPattern::HitPattern(const Text& value, FieldSet fields) : Fields(fields) {
  if (!value.Empty()) Pattern = UpperText(value);
  Skip = BuildSkipTable(Pattern.value_or(Text()));
}

bool MatchesMessage(const HitPattern& hit, PacketMessage& m) {
  if (!hit.Pattern) return false;
  const Text& pattern = *hit.Pattern;
  auto found = [&](std::string_view span) {
    return FindUpper(span, hit.Skip, pattern).has_value();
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

}  // namespace pak
