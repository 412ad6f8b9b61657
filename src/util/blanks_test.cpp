#include "util/blanks.h"

#include <gtest/gtest.h>

namespace pak {
namespace {

TEST(Trim, RemovesWhatEachVariantRemoves) {
  struct {
    const char* in;
    const char* left;
    const char* both;
    const char* spaces;
  } cases[] = {
      {"\t  line  ", "line  ", "line", "\t  line"},
      {"  a b  ", "a b  ", "a b", "a b"},
      {"\x01\x1F x\r\n", "x\r\n", "x", "\x01\x1F x\r\n"},
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"\t", "", "", "\t"},
      {"x", "x", "x", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimLeft(Text(c.in)), c.left) << c.in;
    EXPECT_EQ(TrimBoth(Text(c.in)), c.both) << c.in;
    EXPECT_EQ(TrimSpaces(Text(c.in)), c.spaces) << c.in;
  }
}

TEST(Trim, KeepsCharactersAbove0x20) {
  EXPECT_EQ(TrimBoth(Text("\xFF\x7F")), "\xFF\x7F");
}

TEST(PadRight, FillsButNeverCuts) {
  EXPECT_EQ(PadRight(Text(), '-', 25), std::string(25, '-'));
  std::string thirty(30, 'x');
  EXPECT_EQ(PadRight(Text(thirty), '-', 25), thirty);
  EXPECT_EQ(PadBlanks(Text("01 Jan 94"), 9), "01 Jan 94");
  EXPECT_EQ(PadBlanks(Text("1 Jan 94"), 9), "1 Jan 94 ");
  EXPECT_EQ(PadRight(Text(std::string(250, 'x')), '.', 255).Length(), 255u);
}

}  // namespace
}  // namespace pak
