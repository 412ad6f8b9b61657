#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "packet/line_splitter.h"
#include "packet/packet_file.h"
#include "support/messages.h"

namespace pak {
namespace {

PacketMessage WithText(const std::string& text) {
  testing_support::Message m;
  m.Text = text;
  return testing_support::ToPacketMessage(m);
}

std::vector<std::string> LinesOf(const std::string& text) {
  PacketMessage m = WithText(text);
  m.IndexLines();
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < m.LineCount(); ++i) lines.emplace_back(m.LineView(i));
  return lines;
}

TEST(IndexLines, SplitsAtCarriageReturns) {
  using Lines = std::vector<std::string>;
  struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"A\r\rB", {"A", "", "B"}},
      {"A\nB", {"A\nB"}},
      {"A\r\n\nB", {"A", "\nB"}},
      {"A\r", {"A"}},
      {"A\r\n", {"A"}},
      {"\r", {""}},
      {"\r\r", {"", ""}},
      {"last line without CR", {"last line without CR"}},
  };
  for (const auto& c : cases) EXPECT_EQ(LinesOf(c.text), c.lines) << c.text;
}

TEST(IndexLines, HasNoLimitOfItsOwn) {
  PacketMessage m = WithText(std::string(500000, '\r'));
  m.IndexLines();
  EXPECT_EQ(m.LineCount(), 500000u);
  EXPECT_EQ(m.FindOrigin(), NotFound);
}

TEST(Finders, EmptyTextFindsNothing) {
  PacketMessage m = WithText("");
  EXPECT_EQ(m.FindArea(), NotFound);
  EXPECT_EQ(m.FindMsgId(), NotFound);
  EXPECT_EQ(m.FindOrigin(), NotFound);
  EXPECT_EQ(m.FindTearLine(), NotFound);
  PathBlock path = m.FindPath();
  EXPECT_EQ(path.First, NotFound);
  EXPECT_EQ(path.Count, 0);
  EXPECT_EQ(m.PathCount, 0);
}

TEST(Finders, AreaOnlyOnTheFirstLineAndCaseSensitive) {
  struct {
    const char* text;
    int32_t area;
  } cases[] = {
      {"AREA:X\r\nmore\r", 0}, {"area:X\r", NotFound}, {"text\rAREA:X\r", NotFound},
      {"AREA\r", NotFound},    {"AREA:", 0},
  };
  for (const auto& c : cases) {
    PacketMessage m = WithText(c.text);
    EXPECT_EQ(m.FindArea(), c.area) << c.text;
    EXPECT_EQ(m.AreaLine, c.area);
  }
}

TEST(Finders, FirstMsgIdLastOriginLastTearLine) {
  PacketMessage m = WithText(
      "\x01MSGID: 1:1/1 1\r\x01MSGID: 2:2/2 2\r---\r * Origin: one (1:1/1)\r"
      " * Origin without colon\r------------\r * Origin: two (2:2/2)\r");
  EXPECT_EQ(m.FindMsgId(), 0);
  EXPECT_EQ(m.FindOrigin(), 6);
  EXPECT_EQ(m.FindTearLine(), 5);
  EXPECT_EQ(m.FindOriginBefore(6), 3);
  EXPECT_EQ(m.OriginLine, 6) << "a limited run leaves the cache alone";
  EXPECT_EQ(m.FindOriginBefore(3), NotFound);
}

TEST(Finders, PathIsTheLastRunOfPathLines) {
  PacketMessage m = WithText(
      "text\r\x01PATH: 1/1\r\x01PATH: 1/2\rSEEN-BY: 1/1\r"
      "\x01PATH: 2/1\r\x01PATH: 2/2\r\x01PATH: 2/3\r");
  PathBlock block = m.FindPath();
  EXPECT_EQ(block.First, 4);
  EXPECT_EQ(block.Count, 3);
  PathBlock before = m.FindPathBefore(4);
  EXPECT_EQ(before.First, 1);
  EXPECT_EQ(before.Count, 2);
  EXPECT_EQ(m.PathFirst, 4);
  EXPECT_EQ(m.PathCount, 3);
  EXPECT_EQ(m.FindPathBefore(1).Count, 0);
}

TEST(Finders, TextOfPathLinesOnly) {
  PacketMessage m = WithText("\x01PATH: 1/1\r\x01PATH: 1/2\r\x01PATH: 1/3\r");
  PathBlock block = m.FindPath();
  EXPECT_EQ(block.First, 0);
  EXPECT_EQ(block.Count, 3);
}

TEST(Finders, KludgesAfterThePathAreNotPartOfIt) {
  PacketMessage m = WithText("\x01PATH: 1/1\r\x01Via x\r");
  PathBlock block = m.FindPath();
  EXPECT_EQ(block.First, 0);
  EXPECT_EQ(block.Count, 1);
}

// The pieces of random texts that matter to the finders: CRs, LFs, structural prefixes
// whole and cut.
const std::string kPieces[] = {"\r",       "\n",   "\r\n",       "x",         " ",
                               "---",      "--",   " * Origin:", " * Origin", "\x01PATH:",
                               "\x01PATH", "\x01", "\x01MSGID:", "AREA:",     "SEEN-BY: 1/1",
                               "word",     "\r\r", "\n\n",       "-"};

// The finders without the index against those with it, on random texts of those pieces,
// and long runs of lines.
TEST(Finders, WithoutTheIndexFindTheLinesOfTheIndex) {
  std::mt19937 random(41);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const size_t count = random() % (round % 10 == 0 ? 200 : 24);
    for (size_t i = 0; i < count; ++i) text += kPieces[random() % std::size(kPieces)];
    PacketMessage m = WithText(text);
    PacketMessage indexed = WithText(text);
    indexed.IndexLines();
    auto same = [&](std::optional<LineRef> got, int32_t line, const char* what) {
      if (line < 0) {
        EXPECT_FALSE(got) << what << " in " << testing::PrintToString(text);
      } else {
        ASSERT_TRUE(got) << what << " in " << testing::PrintToString(text);
        EXPECT_EQ(got->Offset, indexed.Lines[line].Offset) << what;
        EXPECT_EQ(got->Length, indexed.Lines[line].Length) << what;
      }
    };
    same(m.LastOriginLine(), indexed.FindOrigin(), "origin");
    same(m.LastTearLine(), indexed.FindTearLine(), "tear line");
    same(m.FirstMsgIdLine(), indexed.FindMsgId(), "MSGID");
    PathBlock block = indexed.FindPath();
    PathRun run = m.LastPathRun();
    ASSERT_EQ(run.Count, block.Count) << testing::PrintToString(text);
    if (block.Count > 0) same(run.First, block.First, "PATH block");
    EXPECT_EQ(m.FindArea(), indexed.FindArea());
    EXPECT_TRUE(m.Lines.empty()) << "no index was built";
    std::vector<LineRef> kludges;
    for (auto line = m.NextKludgeLine(0); line;
         line = m.NextKludgeLine(line->Offset + line->Length)) {
      kludges.push_back(*line);
    }
    size_t k = 0;
    for (uint32_t i = 0; i < indexed.LineCount(); ++i) {
      const LineRef& line = indexed.Lines[i];
      EXPECT_EQ(m.OriginLineBefore(line.Offset), indexed.FindOriginBefore(i) != NotFound) << i;
      EXPECT_EQ(m.PathLineBefore(line.Offset), indexed.FindPathBefore(i).Count > 0) << i;
      same(m.LineAfter(line), i + 1 < indexed.LineCount() ? static_cast<int32_t>(i + 1) : NotFound,
           "next line");
      if (line.Length > 0 && text[line.Offset] == '\x01') {
        ASSERT_LT(k, kludges.size()) << testing::PrintToString(text);
        EXPECT_EQ(kludges[k].Offset, line.Offset);
        EXPECT_EQ(kludges[k].Length, line.Length);
        ++k;
      }
    }
    EXPECT_EQ(k, kludges.size()) << testing::PrintToString(text);
    if (HasFailure()) break;
  }
}

// The same finders on a long text, read a window at a time from a file, find what they find
// on the text held whole: random texts of the same pieces, from a few bytes to several
// megabytes, through windows of the smallest size and of a few kilobytes, so that lines,
// prefixes and CR LF pairs fall across every edge of a window.
TEST(Finders, OnALongTextFindWhatTheyFindOnTheHeldText) {
  std::mt19937 random(77);
  auto same = [](const std::optional<LineRef>& a, const std::optional<LineRef>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->Offset == b->Offset && a->Length == b->Length));
  };
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const size_t count = round % 100 == 99 ? 600000 : random() % (round % 4 == 0 ? 3000 : 60);
    for (size_t i = 0; i < count; ++i) text += kPieces[random() % std::size(kPieces)];
    // Now and then a line longer than any window.
    if (round % 7 == 0) text.insert(random() % (text.size() + 1), std::string(9000, 'y'));
    const std::string label = std::to_string(round) + ", " + std::to_string(text.size()) + " bytes";
    PacketMessage held = WithText(text);
    testing_support::TextInFile file(text, round % 2 ? 0 : 4096);
    PacketMessage windowed = WithText("");
    file.GiveTo(windowed);
    ASSERT_FALSE(windowed.Body.Held());
    EXPECT_TRUE(same(windowed.LastOriginLine(), held.LastOriginLine())) << label;
    EXPECT_TRUE(same(windowed.LastTearLine(), held.LastTearLine())) << label;
    EXPECT_TRUE(same(windowed.FirstMsgIdLine(), held.FirstMsgIdLine())) << label;
    const PathRun a = windowed.LastPathRun(), b = held.LastPathRun();
    EXPECT_EQ(a.Count, b.Count) << label;
    EXPECT_TRUE(same(a.First, b.First)) << label;
    EXPECT_EQ(windowed.FindArea(), held.FindArea()) << label;
    // Every kludge line in order; at each, what lies before it and the line after it.
    std::optional<LineRef> line = held.NextKludgeLine(0), other = windowed.NextKludgeLine(0);
    for (int k = 0; line && k < 2000; ++k) {
      ASSERT_TRUE(same(line, other)) << label << ", kludge " << k;
      EXPECT_EQ(windowed.OriginLineBefore(line->Offset), held.OriginLineBefore(line->Offset));
      EXPECT_EQ(windowed.PathLineBefore(line->Offset), held.PathLineBefore(line->Offset));
      EXPECT_TRUE(same(windowed.LineAfter(*line), held.LineAfter(*line))) << label;
      EXPECT_EQ(windowed.LineText(*line, 1).View(), held.LineText(*line, 1).View()) << label;
      line = held.NextKludgeLine(line->Offset + line->Length);
      other = windowed.NextKludgeLine(other->Offset + other->Length);
    }
    EXPECT_TRUE(windowed.Body.Error().Ok()) << label;
    if (HasFailure()) break;
  }
}

TEST(GetLine, KeepsTheFirst255Characters) {
  PacketMessage m = WithText(std::string(300, 'x') + "\rshort\r");
  m.IndexLines();
  EXPECT_EQ(m.GetLine(0).Length(), 255u);
  EXPECT_EQ(m.GetLine(1), "short");
}

}  // namespace
}  // namespace pak
