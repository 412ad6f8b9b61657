#include "platform/text_out.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

TEST(TextOut, WriteSeparatedIsWriteAndEndLineForEachPiece) {
  const std::string texts[] = {"", "a", "a\r", "\r\r", "ab\rcd\r\x1B", std::string(200000, '\r')};
  for (bool terminal : {false, true}) {
    for (const std::string& text : texts) {
      std::string bulk, pieces;
      TextOut a(&bulk, terminal), b(&pieces, terminal);
      a.WriteSeparated(text, '\r');
      size_t start = 0;
      for (size_t at; (at = text.find('\r', start)) != std::string::npos; start = at + 1) {
        b.WriteLine(text.substr(start, at - start));
      }
      b.Write(text.substr(start));
      EXPECT_EQ(bulk, pieces) << terminal << " " << text.size();
    }
  }
  // The same through the buffer of a file stream.
  for (const std::string& text : texts) {
    FILE* file = std::tmpfile();
    std::string expected;
    {
      TextOut stream(fileno(file), false, false);
      TextOut pieces(&expected);
      stream.Write("x");
      stream.WriteSeparated(text, '\r');
      stream.Flush();
      pieces.Write("x");
      pieces.WriteSeparated(text, '\r');
    }
    std::rewind(file);
    std::string got;
    for (int c; (c = std::fgetc(file)) != EOF;) got += static_cast<char>(c);
    std::fclose(file);
    EXPECT_EQ(got, expected) << text.size();
  }
}

}  // namespace
}  // namespace platform
