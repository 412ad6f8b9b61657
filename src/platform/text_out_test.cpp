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

TEST(TextOut, ATerminalThatShowsUtf8AlsoEscapesTheC1Controls) {
  const std::string bytes =
      "\xC2\x9B"
      "31m \xC2\x80\xC2\x9F \xC2\xA0\xC3\xA9 \x1B \xC2";
  struct {
    bool terminal;
    bool utf8;
    std::string shown;
  } cases[] = {
      {true, true, "M-^[31m M-^@M-^_ \xC2\xA0\xC3\xA9 ^[ \xC2"},
      {true, false,
       "\xC2\x9B"
       "31m \xC2\x80\xC2\x9F \xC2\xA0\xC3\xA9 ^[ \xC2"},
      {false, true, bytes},
  };
  for (const auto& c : cases) {
    std::string out;
    TextOut stream(&out, c.terminal);
    EXPECT_FALSE(stream.ShowsUtf8()) << "a string stream starts without";
    stream.ShowUtf8(c.utf8);
    EXPECT_EQ(stream.ShowsUtf8(), c.utf8);
    stream.Write(bytes);
    EXPECT_EQ(out, c.shown) << c.terminal << c.utf8;
  }
}

TEST(TextOut, WritesEveryByteToAFile) {
  std::string out;
  TextOut file(&out, false);
  std::string bytes("a\x1B\x01\x7F\0\xFF", 6);
  file.WriteLine(bytes);
  EXPECT_EQ(out, bytes + "\n");
}

// Reads back what a stream wrote into a temporary file.
std::string Contents(FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string got;
  for (int c; (c = std::fgetc(file)) != EOF;) got += static_cast<char>(c);
  return got;
}

TEST(TextOut, RoomOfTheBufferTakesBytesInOrderWithWrites) {
  FILE* file = std::tmpfile();
  std::string expected;
  {
    TextOut stream(fileno(file), false, false);
    // Enough rounds to fill the buffer many times over, with a Write between the bulk parts.
    for (int round = 0; round < 3000; ++round) {
      std::string bulk(static_cast<size_t>(round % 97) + 1, static_cast<char>('a' + round % 26));
      std::span<char> room = stream.Room(bulk.size());
      ASSERT_GE(room.size(), bulk.size()) << round;
      bulk.copy(room.data(), bulk.size());
      stream.Advance(bulk.size());
      stream.WriteLine("|");
      expected += bulk + "|\n";
    }
  }
  EXPECT_EQ(Contents(file), expected);
  std::fclose(file);
}

// The screen stream hands each line to the system whole as it ends, so that a line is one
// write however it was put together, and a part of a line waits for its end or a flush.
TEST(TextOut, AnUnbufferedStreamWritesEachLineAsItEnds) {
  FILE* file = std::tmpfile();
  {
    TextOut stream(fileno(file), true, false);
    stream.Write("Checking ");
    stream.Write("packet");
    EXPECT_EQ(Contents(file), "");
    stream.EndLine();
    EXPECT_EQ(Contents(file), "Checking packet\n");
    const std::string long_part(10000, 'x');
    stream.Write(long_part);
    EXPECT_EQ(Contents(file), "Checking packet\n" + long_part) << "too long to wait";
    stream.Write("y");
    stream.Flush();
    EXPECT_EQ(Contents(file), "Checking packet\n" + long_part + "y");
    stream.WriteLine("z");
  }
  EXPECT_EQ(Contents(file), "Checking packet\n" + std::string(10000, 'x') + "yz\n");
  std::fclose(file);
}

TEST(TextOut, OnlyABufferedStreamWithoutEscapesHasRoom) {
  std::string out;
  TextOut string_stream(&out), terminal(&out, true);
  EXPECT_TRUE(string_stream.Room(1).empty());
  EXPECT_TRUE(terminal.Room(1).empty());
  FILE* file = std::tmpfile();
  TextOut unbuffered(fileno(file), true, false);
  EXPECT_TRUE(unbuffered.Room(1).empty());
  TextOut closed(fileno(file), false, false);
  closed.Close();
  EXPECT_TRUE(closed.Room(1).empty());
  std::fclose(file);
}

}  // namespace
}  // namespace platform
