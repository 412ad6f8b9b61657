#include "scanner/search_criteria.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

TEST(HitSearch, AgreesWithFirstMatchOverMatchesMessage) {
  std::mt19937 random(5);
  const std::string alphabet = "ab\x82\x01 :-*\rAREA:PATH";
  const FieldSet sets[] = {kFieldTo,     kFieldFrom,    kFieldSubject,  kFieldText,
                           kFieldKludge, kFieldOrigin,  kFieldTearline, kFieldPath,
                           kFieldAny,    0x1F,          0xF0,           0xFF};
  auto piece = [&](size_t max) {
    std::string s(random() % max, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  // Criteria of up to 3 characters; then sets of many 1- to 4-character ones next to
  // long ones, which the search takes apart; then long ones only.
  struct Shape {
    const char* name;
    int criteria;  // at most
    size_t short_length, long_length;  // at most; a third of the criteria are long
  } shapes[] = {{"short", 8, 4, 4}, {"many short and long", 40, 5, 24}, {"long", 12, 20, 40}};
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 300; ++round) {
      LevelLists<HitPattern> hits;
      int count = 1 + random() % shape.criteria;
      std::string text = piece(20) + "\r\x01" + piece(6) + "\r---" + piece(6) + "\r * Origin:" +
                         piece(6) + "\r\x01PATH:" + piece(6) + "\r" + piece(10);
      for (int i = 0; i < count; ++i) {
        std::string value = piece(i % 3 == 2 ? shape.long_length : shape.short_length);
        // Long values often come from the text, so that they are found now and then.
        if (i % 3 == 2 && random() % 2) {
          size_t at = random() % text.size();
          value = text.substr(at, 1 + random() % shape.long_length);
        }
        hits.Add(static_cast<Action>(1 + random() % 3),
                 HitPattern(Text(value), sets[random() % std::size(sets)]));
      }
      HitSearch search;
      search.Build(hits);
      for (int n = 0; n < 10; ++n) {
        if (n > 0) {
          text = piece(20) + "\r\x01" + piece(6) + "\r---" + piece(6) + "\r * Origin:" +
                 piece(6) + "\r\x01PATH:" + piece(6) + "\r" + piece(10);
        }
        PacketMessage a = Make(piece(8), piece(8), piece(8), text);
        PacketMessage b = Make(std::string(a.ToView()), std::string(a.FromView()),
                               std::string(a.SubjectView()), text);
        auto expected =
            hits.FirstMatch([&a](const HitPattern& p) { return MatchesMessage(p, a); });
        auto got = search.FirstMatch(hits, b);
        ASSERT_EQ(got.Item, expected.Item) << shape.name << " round " << round;
        ASSERT_EQ(got.Level, expected.Level) << shape.name << " round " << round;
      }
    }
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
