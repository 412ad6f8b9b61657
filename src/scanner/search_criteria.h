#pragma once

// Search criteria: a configuration line such as FROM|SUBJECT=free money names the parts
// of a message to search (left of "=", joined by "|") and the text to look for. The
// search ignores case, and accented letters compare by their upper-case folding.

#include <cstdint>
#include <optional>

#include "packet/packet_file.h"
#include "scanner/level_lists.h"
#include "util/pattern_set.h"
#include "util/search.h"
#include "util/text.h"

namespace pak {

// The parts of a message a pattern is searched in.
using FieldSet = uint8_t;
constexpr FieldSet kFieldTo = 0x01;
constexpr FieldSet kFieldFrom = 0x02;
constexpr FieldSet kFieldSubject = 0x04;
constexpr FieldSet kFieldText = 0x08;
constexpr FieldSet kFieldKludge = 0x10;    // lines that begin with byte 0x01
constexpr FieldSet kFieldOrigin = 0x20;    // the origin line
constexpr FieldSet kFieldTearline = 0x40;  // the tear line
constexpr FieldSet kFieldPath = 0x80;      // the lines of the PATH block
constexpr FieldSet kFieldAny = 0x0F;       // to, from, subject and text
constexpr FieldSet kLineFields = kFieldKludge | kFieldOrigin | kFieldTearline | kFieldPath;

struct SearchKey {
  FieldSet Fields = 0;  // 0: the key is no search key
  bool Bad = false;     // the key holds "|" and a word that is no part name
};

// The parts named by a trimmed, upper-case key. Words between "|" are compared exactly
// (blanks belong to them); empty words are skipped.
SearchKey ParseSearchKey(const Text& key);

// One search criterion.
struct HitPattern {
  HitPattern(const Text& value, FieldSet fields);

  std::optional<Text> Pattern;  // the value upper-cased; none for an empty value
  SkipTable Skip;
  FieldSet Fields;
};

// True when the pattern occurs in one of the parts its fields name. Builds the line index
// and runs the finders that line parts need; their results stay in the message.
bool MatchesMessage(const HitPattern& pattern, PacketMessage& message);

// All criteria at once: gives the same item and level as FirstMatch over the criteria
// with MatchesMessage, but searches each part of a message once for every pattern that
// names it, rather than once per pattern.
class HitSearch {
 public:
  // Ranks the criteria in the order of FirstMatch. The lists must not change afterwards.
  void Build(const LevelLists<HitPattern>& hits);
  // Builds no line index: the line parts are found from the end of the text.
  LevelLists<HitPattern>::Match FirstMatch(const LevelLists<HitPattern>& hits,
                                           const PacketMessage& message) const;

 private:
  struct Ranked {
    Action Level;
    size_t Index;  // in the list of its level
  };
  std::vector<Ranked> ranked_;
  PatternSet to_, from_, subject_, text_, kludge_, origin_, tearline_, path_;
};

}  // namespace pak
