#include "util/pattern_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "util/search.h"
#include "util/upper_case.h"

namespace pak {
namespace {

// The lowest rank whose pattern FindUpper finds in span, the plain way.
uint32_t Reference(const std::vector<std::string>& patterns, std::string_view span,
                   uint32_t below = PatternSet::kNone) {
  uint32_t best = PatternSet::kNone;
  for (uint32_t r = 0; r < patterns.size(); ++r) {
    Text upper = UpperText(Text(patterns[r]));
    if (upper.Empty() || r >= below) continue;
    if (FindUpper(span, BuildSkipTable(upper), upper) && r < best) best = r;
  }
  return best;
}

PatternSet Make(const std::vector<std::string>& patterns) {
  PatternSet set;
  for (uint32_t r = 0; r < patterns.size(); ++r) set.Add(UpperText(Text(patterns[r])), r);
  set.Build();
  return set;
}

TEST(PatternSet, FindsTheLowestRankThatOccurs) {
  const std::vector<std::string> patterns = {"free money", "money", "cheap", "e", "xyzzy"};
  struct {
    std::string span;
    uint32_t rank;
  } cases[] = {
      {"get FREE Money now", 0}, {"no money here", 1}, {"cheap stuff", 2}, {"only an e", 3},
      {"nothing", PatternSet::kNone}, {"", PatternSet::kNone}, {"caf\x82", 3},
      {"XYZZY", 4},
  };
  PatternSet set = Make(patterns);
  for (const auto& c : cases) {
    EXPECT_EQ(set.Search(c.span), c.rank) << c.span;
    EXPECT_EQ(set.Search(c.span), Reference(patterns, c.span)) << c.span;
  }
  EXPECT_EQ(set.Search("no money here", 1), PatternSet::kNone) << "only ranks below 1 count";
  EXPECT_EQ(set.Search("money and cheap", 2), 1u);
}

TEST(PatternSet, AgreesWithFindUpperOnRandomInput) {
  std::mt19937 random(11);
  const std::string alphabet = "abcAB\x82\x90 \r\x01";
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> patterns(1 + random() % 12);
    for (std::string& p : patterns) {
      p.resize(1 + random() % 6);
      for (char& c : p) c = alphabet[random() % alphabet.size()];
    }
    PatternSet set = Make(patterns);
    for (int n = 0; n < 20; ++n) {
      std::string span(random() % 60, ' ');
      for (char& c : span) c = alphabet[random() % alphabet.size()];
      uint32_t below = random() % 3 == 0 ? static_cast<uint32_t>(random() % 12) : PatternSet::kNone;
      ASSERT_EQ(set.Search(span, below), Reference(patterns, span, below))
          << "round " << round << " span " << span;
    }
  }
}

TEST(PatternSet, EmptyAndLongPatterns) {
  PatternSet none = Make({});
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.Search("anything"), PatternSet::kNone);
  std::string long_pattern(255, 'q');
  PatternSet set = Make({long_pattern, "", "qq"});
  EXPECT_EQ(set.Search(std::string(300, 'Q')), 0u);
  EXPECT_EQ(set.Search(std::string(254, 'Q')), 2u);
}

}  // namespace
}  // namespace pak
