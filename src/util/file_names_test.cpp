#include "util/file_names.h"

#include <gtest/gtest.h>

namespace pak {
namespace {

TEST(Extensions, FindAddAndReplace) {
  EXPECT_EQ(AddExtension("MAIL", "CFG"), "MAIL.CFG");
  EXPECT_EQ(AddExtension("MAIL.INI", "CFG"), "MAIL.INI");
  EXPECT_EQ(AddExtension("D:\\NET.D\\MAIL", "CFG"), "D:\\NET.D\\MAIL.CFG");
  EXPECT_EQ(AddExtension("/etc/net.d/mail", "CFG"), "/etc/net.d/mail.CFG");
  EXPECT_EQ(AddExtension("", "CFG"), "");
  EXPECT_EQ(ReplaceExtension("IN\\0000ABCD.PKT", "BAK"), "IN\\0000ABCD.BAK");
  EXPECT_EQ(ReplaceExtension("in/0000abcd.pkt", "SFT"), "in/0000abcd.SFT");
  EXPECT_EQ(ReplaceExtension("NAME.", "$$$"), "NAME.$$$");
  EXPECT_EQ(ReplaceExtension("", "BAK"), "");
  EXPECT_EQ(ReplaceExtension("MAIL", "BAK"), "MAIL.BAK");
  EXPECT_EQ(ReplaceExtension("a.b", "LONGER"), "a.LONG");
  EXPECT_FALSE(FindExtension("MAIL").Has);
  EXPECT_EQ(FindExtension("MAIL").DotPos, 0u);
  EXPECT_EQ(FindExtension("A.B.C").DotPos, 4u);
  // A dot far up in a directory name is never taken for an extension.
  std::string deep = "/x.y/" + std::string(100, 'n') + "/packet";
  EXPECT_FALSE(FindExtension(deep).Has);
  EXPECT_EQ(ReplaceExtension(deep, "SFT"), deep + ".SFT");
}

TEST(NextExtension, NumberedVariants) {
  struct {
    int n;
    const char* extension;
    const char* next;
  } cases[] = {
      {1, "SFT", "SF1"},   {9, "SFT", "SF9"},   {10, "SFT", "S10"}, {99, "SFT", "S99"},
      {100, "SFT", "100"}, {998, "SFT", "998"}, {1, "X", "X1"},     {10, "X", "X10"},
      {100, "X", "100"},   {5, "", "5"},        {1, "AB", "AB1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextExtension(c.n, Text(c.extension)), c.next) << c.n << " " << c.extension;
  }
}

TEST(CandidateName, TheExtensionThenItsNumberedVariants) {
  EXPECT_EQ(CandidateName("in/0000abcd.pkt", 0, Text("SFT")), "in/0000abcd.SFT");
  EXPECT_EQ(CandidateName("in/0000abcd.pkt", 1, Text("SFT")), "in/0000abcd.SF1");
  EXPECT_EQ(CandidateName("in\\PACKET", 998, Text("SFT")), "in\\PACKET.998");
}

}  // namespace
}  // namespace pak
