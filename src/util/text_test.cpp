#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/upper_case.h"

namespace pak {
namespace {

TEST(Text, KeepsTheFirst255Characters) {
  std::string long_string(300, 'x');
  EXPECT_EQ(Text(long_string).Length(), 255u);
  Text t(std::string(250, 'a'));
  t += "bcdefghij";
  EXPECT_EQ(t.Length(), 255u);
  EXPECT_EQ(t.Last(), 'f');
  EXPECT_EQ((t + "more").Length(), 255u);
}

TEST(Text, PositionsCountFromOne) {
  Text t("hello");
  EXPECT_EQ(t.At(1), 'h');
  EXPECT_EQ(t.At(5), 'o');
  EXPECT_EQ(t.At(0), 0);
  EXPECT_EQ(t.At(6), 0);
  EXPECT_EQ(t.Sub(2, 3), "ell");
  EXPECT_EQ(t.Sub(4), "lo");
  EXPECT_EQ(t.Sub(6), "");
  EXPECT_EQ(t.Sub(0), "");
}

TEST(Text, HoldsEveryByteValue) {
  std::string all;
  for (int c = 0; c < 255; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Text(all).View(), all);
}

TEST(UpperChar, FoldsAsciiAndAccentedLetters) {
  struct {
    uint8_t in, out;
  } cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'{', '{'},   {0x60, 0x60},
      {0x82, 'E'},  {0x90, 0x90}, {0x81, 0x9A}, {0x84, 0x8E}, {0x86, 0x8F},
      {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}, {0x98, 'Y'},
      {0xA0, 'A'},  {0xA6, 0xA6}, {0xE1, 0xE1}, {0x00, 0x00}, {0xFF, 0xFF},
  };
  for (const auto& c : cases) EXPECT_EQ(UpperChar(c.in), c.out) << int(c.in);
}

TEST(UpperText, LeavesCharactersOutsideTheTable) {
  EXPECT_EQ(UpperText(Text("stra\xE1"
                           "e")),
            "STRA\xE1"
            "E");
  EXPECT_EQ(UpperText(Text("caf\x82")), "CAFE");
}

}  // namespace
}  // namespace pak
