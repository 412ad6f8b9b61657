#pragma once

// Search criteria: a configuration line such as FROM|SUBJECT=free money names the parts
// of a message to search (left of "=", joined by "|") and the text to look for. The
// search ignores case, and accented letters compare by their upper-case folding.
//
// A text typed in UTF-8 (well-formed, with characters outside ASCII) is looked for in
// messages written in UTF-8 and in messages written in code page 437, the character set
// of mail that names none: it is searched in several spellings, its forms, and a message
// that holds any of them matches. The forms are the text as typed, with its letters
// outside ASCII all in capitals, and all in small letters (so that TEXT=Été finds ÉTÉ and
// été in UTF-8 mail), and the code page 437 form of each of these three where every
// character has one. Every form is compared the same way, byte by byte through
// UpperChar: ASCII letters fold as always, and so do the bytes of UTF-8 sequences that
// happen to be code page 437 letters, so a UTF-8 form also matches the few letters whose
// UTF-8 differs from it only in a byte that folds the same way (É also finds È, Ê and Â,
// à also finds Ã and Å, much as é finds è in code page 437). The search folds every span
// once for all criteria, so this costs nothing. A text that mixes the case of its
// accented letters in another way than typed (ÉtÉ for été) is found only in code page
// 437 mail.

#include <cstdint>
#include <optional>

#include "packet/packet_file.h"
#include "rules/config_line.h"
#include "rules/level_lists.h"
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

// The name of one part, as the report of findings writes it ("subject", "kludge", ...).
const char* PartName(FieldSet part);

// The parts named by a trimmed, upper-case key. Words between "|" are compared exactly
// (blanks belong to them); empty words are skipped.
SearchKey ParseSearchKey(const Text& key);

// How the value of a criterion is looked for.
enum class PatternEncoding : uint8_t {
  kAsWritten,     // its bytes, as a text of code page 437 (or plain ASCII)
  kUtf8,          // in UTF-8 only: some character has no code page 437 form
  kUtf8AndCp437,  // in UTF-8 and in code page 437
};

// One search criterion.
struct HitPattern {
  HitPattern(const Text& value, FieldSet fields, ConfigLine line = {});

  // A spelling of the value that the search looks for, upper-cased through UpperText.
  // Skip serves MatchesMessage, the reference search, alone.
  struct Form {
    Text Bytes;
    SkipTable Skip;
  };

  std::optional<Text> Pattern;  // the value upper-cased; none for an empty value
  std::vector<Form> Forms;      // Pattern first, each spelling once; none for an empty value
  PatternEncoding Encoding = PatternEncoding::kAsWritten;
  FieldSet Fields;
  ConfigLine Line;  // that made the criterion
};

// True when one of the pattern's forms occurs in one of the parts its fields name. Builds the
// line index and runs the finders that line parts need; their results stay in the message.
// The reference: one criterion at a time, the plain way, on a text held in memory. The scan
// searches with HitSearch, which the tests, the judgement fuzz target and the benchmarks hold to
// this.
bool MatchesMessage(const HitPattern& hit, PacketMessage& m);

// All criteria at once: gives the same item and level as FirstMatch over the criteria
// with MatchesMessage, but searches each part of a message once for every pattern that
// names it, rather than once per pattern. The forms of one criterion share its rank.
class HitSearch {
 public:
  // Ranks the criteria in the order of FirstMatch. The lists must not change afterwards.
  void Build(const LevelLists<HitPattern>& hits);
  // Builds no line index: the line parts are found from the end of the text, and a text of
  // any length is searched a window at a time. part, when given, gets the part in which the
  // criterion was found.
  LevelLists<HitPattern>::Match FirstMatch(const LevelLists<HitPattern>& hits,
                                           const PacketMessage& message,
                                           FieldSet* part = nullptr) const;

 private:
  struct Ranked {
    Action Level;
    size_t Index;  // in the list of its level
  };
  std::vector<Ranked> ranked_;
  size_t longest_ = 0;  // of all forms
  PatternSet to_, from_, subject_, text_, kludge_, origin_, tearline_, path_;
};

}  // namespace pak
