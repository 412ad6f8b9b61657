#include "util/words.h"

#include <gtest/gtest.h>

namespace pak {
namespace {

TEST(Words, CountStartAndNth) {
  DelimiterSet bar("|");
  Text text("||a||b|");
  EXPECT_EQ(CountWords(text, bar), 2);
  EXPECT_EQ(NthWord(1, text, bar), "a");
  EXPECT_EQ(NthWord(2, text, bar), "b");
  EXPECT_EQ(NthWord(3, text, bar), "");
  EXPECT_EQ(WordStart(2, text, bar), 6u);
  EXPECT_EQ(WordStart(3, text, bar), 0u);
  EXPECT_EQ(WordStart(0, text, bar), 0u);
  EXPECT_EQ(CountWords(Text(""), bar), 0);
  EXPECT_EQ(CountWords(Text("|||"), bar), 0);
  EXPECT_EQ(CountWords(Text("abc"), bar), 1);
}

}  // namespace
}  // namespace pak
