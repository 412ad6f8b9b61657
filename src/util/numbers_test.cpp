#include "util/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace pak {
namespace {

struct NumberCase {
  const char* text;
  bool ok;
  int value;  // the value, or the failing position
};

TEST(TextToInt, ReadsEveryNotation) {
  const NumberCase cases[] = {
      {"12", true, 12},         {" 12 ", true, 12},        {"+12", true, 12},
      {"-12", true, -12},       {"$1F", true, 31},         {"1fh", true, 31},
      {"1FH", true, 31},        {"0x1F", true, 31},        {"0X1f", true, 31},
      {"70000", true, 4464},    {"-$1F", true, -31},       {"$FFFFFFFF", true, -1},
      {"2147483647", true, -1}, {"-2147483648", true, 0},  {"", false, 1},
      {"  ", false, 1},         {"12a", false, 3},         {"1 2", false, 2},
      {"H", false, 1},          {"0x", false, 2},          {"-", false, 2},
      {"$", false, 2},          {"2147483648", false, 10}, {"$123456789", false, 10},
      {"+ 1", false, 2},        {"$-1", false, 2},
  };
  for (const NumberCase& c : cases) {
    NumberResult<int16_t> r = TextToInt(Text(c.text));
    EXPECT_EQ(r.Ok, c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(r.Value, static_cast<int16_t>(c.value)) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(r.Value, 0) << '"' << c.text << '"';
      EXPECT_EQ(r.ErrorPosition, static_cast<uint32_t>(c.value)) << '"' << c.text << '"';
    }
  }
}

TEST(TextToWord, KeepsTheLowSixteenBitsUnsigned) {
  EXPECT_EQ(TextToWord(Text("-1")).Value, 65535);
  EXPECT_EQ(TextToWord(Text("65535")).Value, 65535);
  EXPECT_EQ(TextToWord(Text("65536")).Value, 0);
  EXPECT_TRUE(TextToWord(Text("$00000000FFFF")).Ok) << "leading zeros are not significant";
}

TEST(TextToLongWord, KeepsThirtyTwoBits) {
  EXPECT_EQ(TextToLongWord(Text("70000")).Value, 70000u);
  EXPECT_EQ(TextToLongWord(Text("-5")).Value, 4294967291u);
  EXPECT_EQ(TextToLongWord(Text("0xFFFFFFFF")).Value, 4294967295u);
}

TEST(LongToText, WritesPlainDecimals) {
  EXPECT_EQ(LongToText(0), "0");
  EXPECT_EQ(LongToText(-42), "-42");
  EXPECT_EQ(LongToText(2147483647), "2147483647");
  EXPECT_EQ(LongToText(-2147483647 - 1), "-2147483648");
}

TEST(RealToText, RoundsHalvesAwayFromZeroAndPads) {
  struct {
    double x;
    int width, places;
    const char* text;
  } cases[] = {
      {5, 2, 0, " 5"},         {37.5, 2, 0, "38"}, {100, 2, 0, "100"},   {33.333, 2, 0, "33"},
      {0.5, 2, 0, " 1"},       {0, 2, 0, " 0"},    {-2.5, 4, 0, "  -3"}, {1.25, 6, 1, "   1.3"},
      {12.346, 0, 2, "12.35"}, {-0.4, 2, 0, " 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RealToText(c.x, static_cast<uint8_t>(c.width), static_cast<int8_t>(c.places)), c.text)
        << c.x;
  }
}

// Halves, the doubles next to them and random ones of every size are rounded as std::round
// rounds them.
TEST(RealToText, RoundsAsTheMathLibraryDoes) {
  auto plain = [](double x, int places) {
    const double scale = std::pow(10.0, places);
    const double scaled = std::round(std::fabs(x) * scale);
    char text[400];
    std::snprintf(text, sizeof text, "%s%.*f", x < 0 && scaled > 0 ? "-" : "", places,
                  scaled / scale);
    return std::string(text).substr(0, Text::kMaxLength);
  };
  std::mt19937_64 random(25);
  std::vector<double> values = {
      0.49999999999999994, 0.5,  1.5, 2.5, 4503599627370495.5, 4503599627370496.0,
      9007199254740993.0,  1e300};
  for (int i = 0; i < 2000; ++i) {
    const double half = static_cast<double>(random() % 1000000) + 0.5;
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, 1e9));
    values.push_back(
        std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 80) - 60));
  }
  for (double x : values) {
    for (int places : {0, 1, 2}) {
      for (double value : {x, -x}) {
        EXPECT_EQ(RealToText(value, 0, static_cast<int8_t>(places)).Str(), plain(value, places))
            << std::hexfloat << value << " places " << places;
      }
    }
  }
}

TEST(RealToText, HugeNumbersKeepTheirFirst255Characters) {
  Text huge = RealToText(1e150, 2, 127);
  EXPECT_EQ(huge.Length(), 255u);
  EXPECT_TRUE(huge.At(1) == '1' || huge.At(1) == '9');
  EXPECT_EQ(RealToText(-1e300, 0, 0).At(1), '-');
}

TEST(AmountText, NamesTheLargestUnitTheAmountIsAWholeNumberOf) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {1ull << 30, "1 GB"}, {3ull << 29, "1536 MB"}, {64ull << 20, "64 MB"}, {1024, "1 KB"},
      {1000, "1000 bytes"}, {1025, "1025 bytes"},    {0, "0 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(AmountText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace pak
