#include "rules/search_criteria.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/messages.h"

namespace pak {
namespace {

TEST(ParseSearchKey, NamesThePartsToSearch) {
  struct {
    const char* key;
    FieldSet fields;
    bool bad;
  } cases[] = {
      {"FROM|SUBJECT", kFieldFrom | kFieldSubject, false},
      {"ANY|KLUDGE", 0x1F, false},
      {"FROM | TO", 0, true},
      {"FROM|", kFieldFrom, false},
      {"|FROM", kFieldFrom, false},
      {"FROM||FROM", kFieldFrom, false},
      {"TEXT", kFieldText, false},
      {"TEARLINE|ORIGIN|PATH", kFieldTearline | kFieldOrigin | kFieldPath, false},
      {"COUNT", 0, false},
      {"FROM|COUNT", 0, true},
      {"", 0, false},
      {"|", 0, false},
      {"from", 0, false},  // keys reach here upper-cased; anything else is no part name
  };
  for (const auto& c : cases) {
    SearchKey key = ParseSearchKey(Text(c.key));
    EXPECT_EQ(key.Fields, c.fields) << c.key;
    EXPECT_EQ(key.Bad, c.bad) << c.key;
  }
}

PacketMessage Make(const std::string& to, const std::string& from, const std::string& subject,
                   const std::string& text) {
  PacketMessage m;
  to.copy(m.ToName, to.size());
  m.ToLength = static_cast<uint16_t>(to.size());
  from.copy(m.FromName, from.size());
  m.FromLength = static_cast<uint16_t>(from.size());
  subject.copy(m.Subject, subject.size());
  m.SubjectLength = static_cast<uint16_t>(subject.size());
  m.SetText(text);
  return m;
}

const std::string kText =
    "AREA:TEST\r\x01MSGID: 2:250/12 abc\rbody words\r---- first tear\r--- second tear\r"
    " * Origin: The Origin (2:250/12)\rSEEN-BY: 250/1\r\x01PATH: 250/99\rSEEN-BY: 250/2\r"
    "\x01PATH: 250/12 13\r";

TEST(MatchesMessage, SearchesEachPart) {
  struct {
    const char* name;
    FieldSet fields;
    const char* value;
    bool match;
  } cases[] = {
      {"to", kFieldTo, "sysop", true},
      {"to elsewhere", kFieldTo, "joe", false},
      {"from", kFieldFrom, "JOE", true},
      {"subject", kFieldSubject, "free money", true},
      {"text", kFieldText, "BODY WORDS", true},
      {"text across lines", kFieldText, "words\r----", true},
      {"text holds every line", kFieldText, "SEEN-BY", true},
      {"any", kFieldAny, "joe", true},
      {"any excludes nothing in text", kFieldAny, "250/99", true},
      {"kludge", kFieldKludge, "MSGID", true},
      {"kludge is not seen-by", kFieldKludge, "SEEN-BY", false},
      {"origin", kFieldOrigin, "the origin", true},
      {"origin is not body", kFieldOrigin, "body", false},
      {"tearline is the last one", kFieldTearline, "second", true},
      {"not an earlier tear line", kFieldTearline, "first", false},
      {"path is the last run", kFieldPath, "250/12 13", true},
      {"not an earlier run", kFieldPath, "250/99", false},
      {"pattern as long as the part", kFieldFrom, "joe", true},
      {"pattern longer than the part", kFieldFrom, "joe!", false},
      {"empty pattern", kFieldAny, "", false},
      {"subject only", kFieldSubject, "joe", false},
  };
  for (const auto& c : cases) {
    PacketMessage m = Make("Sysop", "Joe", "Get free money now", kText);
    EXPECT_EQ(MatchesMessage(HitPattern(Text(c.value), c.fields), m), c.match) << c.name;
  }
}

TEST(MatchesMessage, LinePartsOfAMessageWithoutThem) {
  PacketMessage m = Make("a", "b", "c", "just text\r");
  for (FieldSet fields : {kFieldTearline, kFieldOrigin, kFieldKludge, kFieldPath}) {
    EXPECT_FALSE(MatchesMessage(HitPattern(Text("text"), fields), m)) << int(fields);
  }
  EXPECT_EQ(m.TearLine, NotFound);
  EXPECT_EQ(m.OriginLine, NotFound);
  EXPECT_EQ(m.PathCount, 0);
}

TEST(MatchesMessage, AccentsFoldToTheirBaseLetter) {
  PacketMessage m = Make("", "", "", "caf\x82 and \x90t\x82");
  EXPECT_TRUE(MatchesMessage(HitPattern(Text("CAFE"), kFieldText), m));
  EXPECT_TRUE(MatchesMessage(HitPattern(Text("caf\x82"), kFieldText), m));
  EXPECT_FALSE(MatchesMessage(HitPattern(Text("ETE"), kFieldText), m)) << "É is not E";
}

TEST(MatchesMessage, AValueTypedInUtf8IsFoundInUtf8AndInCodePage437) {
  struct {
    const char* value;
    const char* text;
    bool match;
  } cases[] = {
      // Café: in UTF-8 as typed, in capitals, and in code page 437, where é folds to E.
      {"Caf\xC3\xA9", "un caf\xC3\xA9 noir", true},
      {"Caf\xC3\xA9", "UN CAF\xC3\x89 NOIR", true},
      {"Caf\xC3\xA9", "un caf\x82 noir", true},
      {"Caf\xC3\xA9", "UN CAF\x90 NOIR", true},
      {"Caf\xC3\xA9", "un cafe noir", true},          // as code page 437 folds é
      {"Caf\xC3\xA9", "UN CAF\xC3\x88 NOIR", true},   // È: its second byte folds as É's does
      {"Caf\xC3\xA9", "un caf\xC3\xA8 noir", false},  // è
      {"Caf\xC3\xA9", "UN CAF\xC3\x82 NOIR", true},   // Â: a byte that folds as É's does
      {"\xC3\xA0 la", "\xC3\x83 LA", true},           // à and Ã, the same way
      {"Caf\xC3\xA9", "un caf\xC3\xB6 noir", false},  // ö
      {"Caf\xC3\xA9", "un caf noir", false},
      // Cyrillic has no code page 437 form: UTF-8 only, as typed, in capitals, in small letters.
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82!", true},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", true},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", true},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "\xD0\xBF\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", false},  // mixed otherwise
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\x8F\xE0\xA8\xA2\xA5\xE2",
       false},  // code page 866
      // A value that is no UTF-8 is searched as its bytes only.
      {"caf\x82", "un caf\xC3\xA9 noir", false},
      {"caf\x82", "un CAF\x82 noir", true},
  };
  for (const auto& c : cases) {
    PacketMessage m = Make("", "", "", c.text);
    EXPECT_EQ(MatchesMessage(HitPattern(Text(c.value), kFieldText), m), c.match)
        << c.value << " in " << c.text;
  }
}

TEST(HitPattern, FormsOfAValueTypedInUtf8) {
  // Été, all upper-cased through UpperText, which folds 0x89 (the second byte of É in UTF-8)
  // to E and 0x82 (é in code page 437) to E.
  HitPattern hit(Text("\xC3\x89t\xC3\xA9"), kFieldText);
  std::vector<std::string> forms;
  for (const HitPattern::Form& form : hit.Forms) forms.push_back(form.Bytes.Str());
  EXPECT_EQ(forms, (std::vector<std::string>{
                       "\xC3"
                       "ET\xC3\xA9",  // as typed
                       "\xC3"
                       "ET\xC3"
                       "E",                  // ÉTÉ
                       "\xC3\xA9T\xC3\xA9",  // été
                       "\x90TE",             // as typed, in code page 437
                       "\x90T\x90",          // ÉTÉ
                       "ETE",                // été
                   }));
  EXPECT_EQ(hit.Encoding, PatternEncoding::kUtf8AndCp437);
  EXPECT_EQ(*hit.Pattern,
            "\xC3"
            "ET\xC3\xA9");
  HitPattern plain(Text("Free Money"), kFieldText);
  ASSERT_EQ(plain.Forms.size(), 1u);
  EXPECT_EQ(plain.Forms[0].Bytes, "FREE MONEY");
  EXPECT_EQ(plain.Encoding, PatternEncoding::kAsWritten);
  EXPECT_TRUE(HitPattern(Text(""), kFieldText).Forms.empty());
}

TEST(HitSearch, AgreesWithFirstMatchOverMatchesMessage) {
  std::mt19937 random(5);
  // Pieces of values and texts are drawn from an alphabet of tokens: single bytes (among
  // them code page 437 letters), or UTF-8 letters in both cases, so that UTF-8 values with
  // several forms meet texts in either encoding.
  using Alphabet = std::vector<std::string>;
  Alphabet bytes;
  for (char c : std::string("ab\x82\x01 :-*\rAREA:PATH")) bytes.push_back(std::string(1, c));
  const Alphabet utf8 = {"a",    "e",    " ",        "\xC3\xA9", "\xC3\x89",     "\xC3\xA8",
                         "\x82", "\x90", "\xD0\xB6", "\xD0\x96", "\xE2\x82\xAC", "\x01",
                         "\r"};
  const FieldSet sets[] = {kFieldTo,     kFieldFrom,   kFieldSubject,  kFieldText,
                           kFieldKludge, kFieldOrigin, kFieldTearline, kFieldPath,
                           kFieldAny,    0x1F,         0xF0,           0xFF};
  const Alphabet* alphabet = &bytes;
  auto piece = [&](size_t max) {
    std::string s;
    for (size_t n = random() % max; n > 0; --n) s += (*alphabet)[random() % alphabet->size()];
    return s;
  };
  // Criteria of up to 3 characters; then sets of many 1- to 4-character ones next to
  // long ones, which the search takes apart; then long ones only; then values typed in
  // UTF-8.
  struct Shape {
    const char* name;
    const Alphabet* tokens;
    int criteria;                      // at most
    size_t short_length, long_length;  // at most, in tokens; a third of the criteria are long
  } shapes[] = {{"short", &bytes, 8, 4, 4},
                {"many short and long", &bytes, 40, 5, 24},
                {"long", &bytes, 12, 20, 40},
                {"utf-8", &utf8, 12, 4, 10}};
  for (const Shape& shape : shapes) {
    alphabet = shape.tokens;
    int several_forms = 0;  // criteria searched in more than one spelling
    for (int round = 0; round < 300; ++round) {
      LevelLists<HitPattern> hits;
      int count = 1 + random() % shape.criteria;
      std::string text = piece(20) + "\r\x01" + piece(6) + "\r---" + piece(6) +
                         "\r * Origin:" + piece(6) + "\r\x01PATH:" + piece(6) + "\r" + piece(10);
      for (int i = 0; i < count; ++i) {
        std::string value = piece(i % 3 == 2 ? shape.long_length : shape.short_length);
        // Long values often come from the text, so that they are found now and then.
        if (i % 3 == 2 && random() % 2) {
          size_t at = random() % text.size();
          value = text.substr(at, 1 + random() % shape.long_length);
        }
        HitPattern hit(Text(value), sets[random() % std::size(sets)]);
        several_forms += hit.Forms.size() > 1;
        hits.Add(static_cast<Action>(1 + random() % 3), std::move(hit));
      }
      HitSearch search;
      search.Build(hits);
      for (int n = 0; n < 10; ++n) {
        if (n > 0) {
          text = piece(20) + "\r\x01" + piece(6) + "\r---" + piece(6) + "\r * Origin:" + piece(6) +
                 "\r\x01PATH:" + piece(6) + "\r" + piece(10);
        }
        PacketMessage a = Make(piece(8), piece(8), piece(8), text);
        PacketMessage b = Make(std::string(a.ToView()), std::string(a.FromView()),
                               std::string(a.SubjectView()), text);
        auto expected = hits.FirstMatch([&a](const HitPattern& p) { return MatchesMessage(p, a); });
        auto got = search.FirstMatch(hits, b);
        ASSERT_EQ(got.Item, expected.Item) << shape.name << " round " << round;
        ASSERT_EQ(got.Level, expected.Level) << shape.name << " round " << round;
      }
    }
    if (shape.tokens == &utf8) {
      EXPECT_GT(several_forms, 300) << "UTF-8 values with their forms";
    }
  }
}

// The search of a long text, a window at a time, finds what the reference finds in the text
// held whole: texts of kilobytes to megabytes, criteria up to the longest a line holds,
// taken from the text at random places so that many lie across the edge of a window.
TEST(HitSearch, OnALongTextAgreesWithMatchesMessageOnTheHeldText) {
  std::mt19937 random(11);
  const std::string tokens[] = {
      "a",    "b",   "\x82",       "\x90",      " ",          "\r", "\r\n",
      "\x01", "---", " * Origin:", "\x01PATH:", "free money", "xyz"};
  const FieldSet sets[] = {kFieldText, kFieldKludge, kFieldOrigin, kFieldTearline,
                           kFieldPath, kFieldAny,    0xF0,         0xFF};
  for (int round = 0; round < 120; ++round) {
    std::string text;
    const size_t count = round % 40 == 39 ? 400000 : 200 + random() % 4000;
    for (size_t i = 0; i < count; ++i) text += tokens[random() % std::size(tokens)];
    text += "\r---" + std::string(random() % 600, 'c') + "\r * Origin: o\r\x01PATH: 1/1\r";
    LevelLists<HitPattern> hits;
    for (int i = 0, n = 1 + random() % 6; i < n; ++i) {
      const size_t at = random() % text.size();
      const size_t length = 1 + random() % (i % 2 ? 255 : 12);
      std::string value = text.substr(at, length);
      if (random() % 4 == 0) value[random() % value.size()] ^= 0x20;
      hits.Add(static_cast<Action>(1 + random() % 3),
               HitPattern(Text(value), sets[random() % std::size(sets)]));
    }
    HitSearch search;
    search.Build(hits);
    PacketMessage held = Make("to", "from", "subject", text);
    auto expected =
        hits.FirstMatch([&held](const HitPattern& p) { return MatchesMessage(p, held); });
    testing_support::TextInFile file(text, round % 2 ? 0 : 8192);
    PacketMessage windowed = Make("to", "from", "subject", "");
    file.GiveTo(windowed);
    auto got = search.FirstMatch(hits, windowed);
    ASSERT_EQ(got.Item, expected.Item) << "round " << round;
    ASSERT_EQ(got.Level, expected.Level) << "round " << round;
  }
}

TEST(HitPattern, StoresTheValueUpperCased) {
  HitPattern hit(Text("Free Money"), kFieldSubject);
  ASSERT_TRUE(hit.Pattern);
  EXPECT_EQ(*hit.Pattern, "FREE MONEY");
  EXPECT_FALSE(HitPattern(Text(""), kFieldText).Pattern);
  EXPECT_EQ(HitPattern(Text("  two  "), kFieldText).Pattern->View(), "  TWO  ");
}

}  // namespace
}  // namespace pak
