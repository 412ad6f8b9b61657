#include "platform/text_out.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TextOut, ShowsControlBytesInCaretNotationOnATerminal) {
  std::string out;
  TextOut terminal(&out, true);
  terminal.Write(std::string("a\x1B[2Jb\x01\tc\x7F\x0D", 11));
  terminal.EndLine();
  EXPECT_EQ(out, "a^[[2Jb^A\tc^?^M\n");
}

TEST(TextOut, WritesEveryByteToAFile) {
  std::string out;
  TextOut file(&out, false);
  std::string bytes("a\x1B\x01\x7F\0\xFF", 6);
  file.WriteLine(bytes);
  EXPECT_EQ(out, bytes + "\n");
}

}  // namespace
}  // namespace platform
