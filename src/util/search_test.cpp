#include "util/search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "util/upper_case.h"

namespace pak {
namespace {

std::optional<size_t> Find(const std::string& span, const std::string& pattern) {
  Text upper = UpperText(Text(pattern));
  return FindUpper(span, BuildSkipTable(upper), upper);
}

TEST(BuildSkipTable, DistanceFromTheEndAtTheLastPositionBeforeTheFinal) {
  SkipTable t = BuildSkipTable(Text("ABCAB"));
  EXPECT_EQ(t['A'], 1);
  EXPECT_EQ(t['B'], 3);
  EXPECT_EQ(t['C'], 2);
  EXPECT_EQ(t['Z'], 5);
  EXPECT_EQ(BuildSkipTable(Text("X"))['X'], 1);
}

TEST(FindUpper, FindsTheFirstOccurrenceWhateverItsCase) {
  struct {
    std::string span, pattern;
    std::optional<size_t> at;
  } cases[] = {
      {"xxxxaBc", "ABC", 4},
      {"abcabc", "abc", 0},
      {"ABABABC", "ABABC", 2},
      {"caf\x82", "E", 3},             // é folds to E
      {"caf\x90", "E", std::nullopt},  // É does not
      {"ab", "abc", std::nullopt},
      {"", "a", std::nullopt},
      {"anything", "", std::nullopt},
      {"free money", "FREE MONEY", 0},
      {"get Free Money now", "free money", 4},
      {std::string("a\0b", 3), std::string("\0", 1) + "B", 1},
      {"aaaa", "aaa", 0},
      {"x\r\ny", "\r\nY", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Find(c.span, c.pattern), c.at) << c.span << "|" << c.pattern;
}

TEST(FindUpper, AgreesWithAPlainSearchOnRandomInput) {
  std::mt19937 random(7);
  const std::string alphabet = "abAB\x82\x90 \r";
  for (int round = 0; round < 3000; ++round) {
    std::string span(random() % 40, ' '), pattern(1 + random() % 5, ' ');
    for (char& c : span) c = alphabet[random() % alphabet.size()];
    for (char& c : pattern) c = alphabet[random() % alphabet.size()];
    Text upper = UpperText(Text(pattern));
    std::optional<size_t> expected;
    for (size_t i = 0; i + upper.Length() <= span.size() && !expected; ++i) {
      bool same = true;
      for (size_t k = 0; k < upper.Length() && same; ++k) {
        same = UpperChar(static_cast<uint8_t>(span[i + k])) == upper.At(k + 1);
      }
      if (same) expected = i;
    }
    ASSERT_EQ(FindUpper(span, BuildSkipTable(upper), upper), expected) << span << "|" << pattern;
  }
}

}  // namespace
}  // namespace pak
