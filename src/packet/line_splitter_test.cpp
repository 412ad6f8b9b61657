#include "packet/line_splitter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/plain_lines.h"

namespace pak {
namespace {

using testing_support::PlainLines;

// A text of lines of every kind: CR or CR LF ends, bare LFs, lengths around 255, runs of
// empty lines, sometimes no CR at the end.
std::string RandomText(std::mt19937& random) {
  std::string text;
  const int lines = static_cast<int>(random() % 12);
  for (int i = 0; i < lines; ++i) {
    size_t length;
    switch (random() % 4) {
      case 0:
        length = 0;
        break;
      case 1:
        length = 240 + random() % 21;
        break;  // 240 to 260
      case 2:
        length = random() % 600;
        break;
      default:
        length = random() % 80;
        break;
    }
    for (size_t k = 0; k < length; ++k) {
      const char bytes[] = {'a', 'b', ' ', '\x01', '\x82', '\n', '\t', '\x1B'};
      text += bytes[random() % sizeof bytes];
    }
    if (i + 1 < lines || random() % 2) {
      switch (random() % 4) {
        case 0:
          text += "\r\n";
          break;
        case 1:
          text += "\r\n\n";
          break;
        default:
          text += '\r';
          break;
      }
    }
  }
  return text;
}

// What a buffered file stream writes: the texts one after another, each after a line of
// lead bytes, so that the end of the buffer falls at every place of a text.
std::string ThroughAFile(const std::vector<std::string>& texts, size_t lead) {
  FILE* file = std::tmpfile();
  {
    platform::TextOut stream(fileno(file), false, false);
    for (const std::string& text : texts) {
      stream.WriteLine(std::string(lead, '='));
      WriteTextLines(stream, text);
    }
  }
  std::rewind(file);
  std::string got;
  for (int c; (c = std::fgetc(file)) != EOF;) got += static_cast<char>(c);
  std::fclose(file);
  return got;
}

TEST(WriteTextLines, EveryLineAsThePlainWayWritesIt) {
  struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"one CR", "\r"},
      {"no CR at the end", "a\rbc"},
      {"CR LF", "a\r\nb\r\n"},
      {"two LFs after a CR", "a\r\n\nb\r"},
      {"LF at the start", "\na\r"},
      {"bare LFs", "a\nb\r\nc\n"},
      {"line of 255", std::string(255, 'x') + "\r"},
      {"line of 256", std::string(256, 'x') + "\ry\r"},
      {"long line without CR", std::string(5000, 'x')},
      {"long line of CRs and LFs", std::string(300, 'x') + "\r\n" + std::string(300, 'y')},
      {"CRs only", std::string(100, '\r')},
      {"CR LF pairs only", std::string(50, '\r') + std::string(50, '\n')},
  };
  for (const auto& c : cases) {
    std::string lines;
    platform::TextOut stream(&lines);
    WriteTextLines(stream, c.text);
    EXPECT_EQ(lines, PlainLines(c.text)) << c.name;
    EXPECT_EQ(ThroughAFile({c.text}, 3), "===\n" + PlainLines(c.text)) << c.name;
  }
}

TEST(WriteTextLines, RandomTextsThroughAStringAndThroughTheBufferOfAFile) {
  std::mt19937 random(12);
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> texts;
    std::string expected, lines;
    const size_t lead = random() % 300;
    platform::TextOut stream(&lines);
    // About 200 KB per round, so that the buffer of the file fills several times.
    for (size_t bytes = 0; bytes < 200000;) {
      texts.push_back(RandomText(random));
      bytes += texts.back().size() + lead;
      expected += std::string(lead, '=') + "\n" + PlainLines(texts.back());
      stream.WriteLine(std::string(lead, '='));
      WriteTextLines(stream, texts.back());
    }
    ASSERT_EQ(lines, expected) << round;
    ASSERT_EQ(ThroughAFile(texts, lead), expected) << round;
  }
}

TEST(WriteTextLines, ATerminalSeesTheLinesInCaretNotation) {
  std::string lines;
  platform::TextOut terminal(&lines, true);
  WriteTextLines(terminal, "\x01MSGID: 1\r\nbody \x1B[2J\r");
  EXPECT_EQ(lines, "^AMSGID: 1\nbody ^[[2J\n");
}

}  // namespace
}  // namespace pak
