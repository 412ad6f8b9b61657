#include "util/pattern_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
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

PatternSet Make(const std::vector<std::string>& patterns,
                PatternSet::Ways ways = PatternSet::Ways::kFastest) {
  PatternSet set;
  for (uint32_t r = 0; r < patterns.size(); ++r) set.Add(UpperText(Text(patterns[r])), r);
  set.Build(ways);
  return set;
}

constexpr PatternSet::Ways kEveryWay[] = {PatternSet::Ways::kFastest, PatternSet::Ways::kSsse3,
                                          PatternSet::Ways::kSse2, PatternSet::Ways::kPortable};

TEST(PatternSet, FindsTheLowestRankThatOccurs) {
  const std::vector<std::string> patterns = {"free money", "money", "cheap", "e", "xyzzy"};
  struct {
    std::string span;
    uint32_t rank;
  } cases[] = {
      {"get FREE Money now", 0},      {"no money here", 1},    {"cheap stuff", 2}, {"only an e", 3},
      {"nothing", PatternSet::kNone}, {"", PatternSet::kNone}, {"caf\x82", 3},     {"XYZZY", 4},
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

// A span in a buffer of its own exact size, so that a read past either end is caught.
class ExactSpan {
 public:
  explicit ExactSpan(const std::string& bytes)
      : size_(bytes.size()), bytes_(new char[bytes.empty() ? 1 : bytes.size()]) {
    bytes.copy(bytes_.get(), bytes.size());
  }
  std::string_view View() const { return std::string_view(bytes_.get(), size_); }

 private:
  size_t size_;
  std::unique_ptr<char[]> bytes_;
};

// Random sets of the shapes the search treats apart: single characters, 2 to 4
// characters, few or many short patterns, long ones, sets of one or two, mixes of all,
// patterns that begin or end other patterns, accented letters both ways. Spans are cut
// from random bytes and from the patterns themselves, so that matches are frequent.
TEST(PatternSet, AgreesWithFindUpperForEveryShapeOfSet) {
  std::mt19937 random(29);
  const std::string alphabets[] = {"abAB", "abcAB\x82\x90 \r\x01", "eE\x82\x88\x89\x90tT",
                                   "the quick brown fox", std::string("\0\xff\x80\xa5z", 5)};
  struct Shape {
    const char* name;
    int count_min, count_max;
    int length_min, length_max;
  } shapes[] = {
      {"one short", 1, 1, 1, 4},   {"two", 2, 2, 1, 12},         {"one long", 1, 1, 8, 40},
      {"few short", 3, 16, 2, 7},  {"many short", 17, 60, 1, 4}, {"many 2 to 7", 17, 40, 2, 7},
      {"long only", 3, 30, 8, 30}, {"mixed", 3, 40, 1, 30},      {"singles", 3, 8, 1, 1},
  };
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 60; ++round) {
      const std::string& alphabet = alphabets[random() % std::size(alphabets)];
      auto bytes = [&](size_t n) {
        std::string s(n, ' ');
        for (char& c : s) c = alphabet[random() % alphabet.size()];
        return s;
      };
      std::vector<std::string> patterns(shape.count_min +
                                        random() % (shape.count_max - shape.count_min + 1));
      for (std::string& p : patterns) {
        p = bytes(shape.length_min + random() % (shape.length_max - shape.length_min + 1));
      }
      // Some patterns begin or end another one.
      for (size_t i = 1; i < patterns.size(); i += 3) {
        const std::string& other = patterns[random() % i];
        size_t n =
            std::max<size_t>(1, std::min<size_t>(other.size(), shape.length_min + random() % 4));
        patterns[i] = random() % 2 ? other.substr(0, n) : other.substr(other.size() - n);
      }
      PatternSet sets[] = {Make(patterns, kEveryWay[0]), Make(patterns, kEveryWay[1]),
                           Make(patterns, kEveryWay[2]), Make(patterns, kEveryWay[3])};
      for (int n = 0; n < 12; ++n) {
        std::string span = bytes(random() % 90);
        if (random() % 2) {
          const std::string& p = patterns[random() % patterns.size()];
          span.insert(random() % (span.size() + 1), n % 3 == 0 ? p.substr(1) : p);
        }
        uint32_t below = random() % 4 == 0 ? static_cast<uint32_t>(random() % patterns.size())
                                           : PatternSet::kNone;
        ExactSpan exact(span);
        const uint32_t expected = Reference(patterns, span, below);
        for (int way = 0; way < 4; ++way) {
          ASSERT_EQ(sets[way].Search(exact.View(), below), expected)
              << shape.name << " round " << round << " span " << span.size() << " way " << way;
        }
      }
    }
  }
}

// Sets of one or two patterns, which are searched in the raw bytes 32 starts at a time: an
// occurrence spelt with any bytes that fold to its characters (é for E, Ä for A, lower
// case), at every offset around the blocks and the end of a span, and near misses that
// match the tested positions only.
TEST(PatternSet, OneOrTwoPatternsInTheBytesAsTheyAre) {
  std::mt19937 random(41);
  std::vector<std::vector<uint8_t>> folds_to(256);
  for (int b = 0; b < 256; ++b) folds_to[UpperChar(static_cast<uint8_t>(b))].push_back(b);
  const std::string letters = "EAIOUYCNXFRM \x8e\x90\x99\x9a\xa5\xe1.1";
  auto spelt = [&](const std::string& upper) {
    std::string out = upper;
    for (char& c : out) {
      const std::vector<uint8_t>& forms = folds_to[static_cast<uint8_t>(c)];
      c = static_cast<char>(forms[random() % forms.size()]);
    }
    return out;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> patterns(1 + random() % 2);
    for (std::string& p : patterns) {
      p.resize(1 + random() % 12);
      for (char& c : p) c = letters[random() % letters.size()];
      p = UpperText(Text(p)).Str();
    }
    const PatternSet set = Make(patterns);
    for (int n = 0; n < 8; ++n) {
      std::string span(random() % 200, ' ');
      for (char& c : span) c = static_cast<char>(random() % 256);
      const std::string& p = patterns[random() % patterns.size()];
      std::string planted = spelt(p);
      if (n % 4 == 1 && planted.size() > 2) planted[random() % (planted.size() - 2) + 1] ^= 0x01;
      const size_t at = n % 2 ? span.size() : random() % (span.size() + 1);
      span.insert(std::min(at, span.size()), planted);
      const uint32_t below = n == 7 ? 1 : PatternSet::kNone;
      ExactSpan exact(span);
      ASSERT_EQ(set.Search(exact.View(), below), Reference(patterns, span, below))
          << "round " << round << " pattern " << p << " at " << at << " of " << span.size();
    }
  }
}

TEST(PatternSet, SpansShorterThanPatternsAndAtTheirEnds) {
  const std::vector<std::string> patterns = {"abcdefghij", "xyz", "qq", "hij"};
  PatternSet set = Make(patterns);
  struct {
    const char* span;
    uint32_t rank;
  } cases[] = {
      {"", PatternSet::kNone},
      {"q", PatternSet::kNone},
      {"QQ", 2},
      {"xy", PatternSet::kNone},
      {"XYZ", 1},
      {"abcdefghi", PatternSet::kNone},
      {"ABCDEFGHIJ", 0},
      {"zzzzzzzzzabcdefghij", 0},
      {"abcdefghij!", 0},
      {"..hij", 3},
      {"hi", PatternSet::kNone},
  };
  for (const auto& c : cases) {
    ExactSpan exact(c.span);
    EXPECT_EQ(set.Search(exact.View()), c.rank) << c.span;
    EXPECT_EQ(set.Search(exact.View()), Reference(patterns, c.span)) << c.span;
  }
}

// Texts of tens of kilobytes, with a pattern at every position around the places where a
// long span is cut into pieces, and the agreement on random long spans.
TEST(PatternSet, LongSpansFindMatchesAnywhere) {
  const std::vector<std::string> sets[] = {
      {"free money now, friend", "work from home"},
      {"free money now, friend", "work from home", "abc", "zz", "cheap pills online"},
      {"free money now, friend", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "y1", "y2",
       "y3", "y4", "y5", "y6", "y7", "y8"},
  };
  for (const auto& patterns : sets) {
    for (PatternSet::Ways way : kEveryWay) {
      PatternSet set = Make(patterns, way);
      for (size_t around : {size_t{16384}, size_t{32768}, size_t{49152}}) {
        for (size_t at = around - 30; at <= around + 2; ++at) {
          std::string text(around + 600, '.');
          text.replace(at, patterns[0].size(), "FREE money NOW, friend");
          ExactSpan exact(text);
          ASSERT_EQ(set.Search(exact.View()), 0u) << at;
          ExactSpan cut(text.substr(0, at + patterns[0].size() - 1));
          ASSERT_EQ(set.Search(cut.View()), PatternSet::kNone) << at;
        }
      }
    }
  }
  std::mt19937 random(3);
  const std::string alphabet = "ab xyz\x82";
  std::vector<std::string> patterns = {"abab", "xyzzy", "aaaaaaaaaaaaaaaaaaaaaaaaab", "zx",
                                       "bbbbbbbbbbbbbbbbbbbbbb"};
  for (int round = 0; round < 30; ++round) {
    PatternSet set = Make(patterns, kEveryWay[round % 4]);
    std::string text(20000 + random() % 60000, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    ExactSpan exact(text);
    ASSERT_EQ(set.Search(exact.View()), Reference(patterns, text)) << round;
  }
}

// Search is const and keeps its scratch space per thread: threads that share one set
// get the answers one thread gets.
TEST(PatternSet, ThreadsShareOneSet) {
  const std::vector<std::string> patterns = {"porn", "free money", "rx", "cheap pills", "e"};
  PatternSet set = Make(patterns);
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) {
    std::string text(100 + 997 * i % 30000, '-');
    if (i % 4 != 3) text.replace(37 * i % (text.size() - 12), 11, patterns[i % 4]);
    texts.push_back(text);
  }
  std::vector<uint32_t> expected;
  for (const std::string& text : texts) expected.push_back(Reference(patterns, text));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int pass = 0; pass < 20; ++pass) {
        for (size_t i = 0; i < texts.size(); ++i) {
          if (set.Search(texts[(i + t) % texts.size()]) != expected[(i + t) % texts.size()]) {
            ++wrong[t];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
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
