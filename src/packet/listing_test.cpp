#include "packet/listing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/messages.h"
#include "util/dates.h"

namespace pak {
namespace {

using testing_support::TempDir;

// A message as the test support writes them by default (from Joe at 250/12 to All at
// 250/1, subject Hello, 01 Jan 94) with the given text.
PacketMessage MakeMessage(const std::string& text) {
  testing_support::Message m;
  m.Text = text;
  return testing_support::ToPacketMessage(m);
}

std::string List(PacketMessage& m) {
  std::string out;
  platform::TextOut stream(&out);
  ListMessage(stream, "P ", m);
  return out;
}

const std::string kHead =
    "P -------------------------\n"
    "P Attributes:  \n"
    "P From:        Joe at 250/12\n"
    "P To:          All at 250/1\n"
    "P Subject:     Hello\n"
    "P Date:        01 Jan 94  12:00:00\n"
    "P -------------------------\n";
const std::string kEnd = "P -------------------------\n";

// The excerpt of a message: the area line and three more, the kludge lines of the body with
// each run of other lines as "...", and the end of the message from the line before its tear
// line, Origin line or PATH block.
TEST(ListMessage, ExcerptsOfTexts) {
  std::string twenty = "AREA:TEST\r\x01MSGID: 2:250/12 1\r";
  for (int k = 2; k <= 15; ++k) {
    twenty += k == 9 ? "\x01KLUDGE 9\r" : "body " + std::to_string(k) + "\r";
  }
  twenty += "--- tear\r * Origin: x (2:250/12)\rSEEN-BY: 250/1\r\x01PATH: 250/12\r";
  std::string no_area;
  for (int k = 1; k <= 8; ++k) no_area += "line " + std::to_string(k) + "\r";
  no_area += " * Origin: x (1:1/1)\r";
  const struct {
    const char* name;
    std::string text;
    std::string lines;  // between the header and the closing separator
  } cases[] = {
      {"twenty lines with an area line", twenty,
       "P   1:AREA:TEST\n"
       "P   2:\x01MSGID: 2:250/12 1\n"
       "P   3:body 2\n"
       "P   4:body 3\n"
       "P     ...\n"
       "P  10:\x01KLUDGE 9\n"
       "P     ...\n"
       "P  16:body 15\n"
       "P  17:--- tear\n"
       "P  18: * Origin: x (2:250/12)\n"
       "P  19:SEEN-BY: 250/1\n"
       "P  20:\x01PATH: 250/12\n"},
      {"no area line: three lines first", no_area,
       "P   1:line 1\n"
       "P   2:line 2\n"
       "P   3:line 3\n"
       "P     ...\n"
       "P   8:line 8\n"
       "P   9: * Origin: x (1:1/1)\n"},
      {"a short text: its first lines", "a\rb\rc\r", "P   1:a\nP   2:b\nP   3:c\n"},
      {"an empty text: three separators", "", ""},
  };
  for (const auto& c : cases) {
    PacketMessage m = MakeMessage(c.text);
    EXPECT_EQ(List(m), kHead + c.lines + kEnd) << c.name;
    EXPECT_TRUE(m.Lines.empty()) << c.name << ": the excerpt needs no index of the lines";
  }
}

TEST(ListMessage, WideNumbersAndLongLines) {
  std::string text;
  for (int k = 1; k <= 1000; ++k) text += "\x01K" + std::to_string(k) + "\r";
  text += std::string(300, 'x') + "\r * Origin: o\r";
  PacketMessage m = MakeMessage(text);
  std::string listing = List(m);
  EXPECT_NE(listing.find("P 999:\x01K999\n"), std::string::npos);
  EXPECT_NE(listing.find("P 1000:\x01K1000\n"), std::string::npos);
  EXPECT_NE(listing.find("P 1001:" + std::string(255, 'x') + "\n"), std::string::npos);
}

TEST(HeaderLines, AttributesAndAddresses) {
  PacketMessage m = MakeMessage("");
  m.Attribute = 0x0101;
  m.OrigNet = 65535;
  std::string out;
  platform::TextOut stream(&out);
  DumpMessage(stream, m);
  EXPECT_EQ(out,
            "Attributes:  Private Local \n"
            "From:        Joe at 65535/12\n"
            "To:          All at 250/1\n"
            "Subject:     Hello\n"
            "Date:        01 Jan 94  12:00:00\n" +
                std::string(72, '-') + "\n");
  m.Attribute = 0xFFFF;
  out.clear();
  DumpMessage(stream, m);
  std::string all = "Attributes:  ";
  for (std::string_view name : AttributeNames) all += std::string(name) + " ";
  EXPECT_EQ(out.substr(0, out.find('\n')), all);
}

TEST(DumpMessage, EveryLineCutTo255AndADateOfTwentyBytes) {
  PacketMessage m = MakeMessage(std::string(300, 'y') + "\r\rlast");
  std::string date(20, 'D');
  date.copy(m.DateTime, 20);
  std::string out;
  platform::TextOut stream(&out);
  DumpMessage(stream, m);
  EXPECT_NE(out.find("Date:        " + date + "\n"), std::string::npos);
  EXPECT_NE(out.find("\n" + std::string(255, 'y') + "\n\nlast\n"), std::string::npos);
}

// A message written in code page 866: "Иван" to "All", "Привет" and an escape byte as
// its subject, and a text that says so in its CHRS kludge.
PacketMessage Cyrillic() {
  PacketMessage m = MakeMessage(
      "\x01"
      "CHRS: CP866 2\r\x8F\xE0\xA8\xA2\xA5\xE2, \x1B\r");
  std::string("\x88\xA2\xA0\xAD").copy(m.FromName, 4);
  m.FromLength = 4;
  std::string("\x8F\xE0\xA8\xA2\xA5\xE2\x1B").copy(m.Subject, 7);
  m.SubjectLength = 7;
  return m;
}

TEST(DumpMessage, ShowsNamesSubjectAndTextInUtf8WhenTheStreamDoes) {
  struct {
    const char* name;
    bool terminal;
    bool utf8;
    std::string from, subject, text;
  } cases[] = {
      {"terminal in UTF-8", true, true, "Иван", "Привет^[", "^ACHRS: CP866 2\nПривет, ^[\n"},
      {"pipe with --utf8", false, true, "Иван", "Привет\x1B",
       "\x01"
       "CHRS: CP866 2\nПривет, \x1B\n"},
      {"terminal raw", true, false, "\x88\xA2\xA0\xAD", "\x8F\xE0\xA8\xA2\xA5\xE2^[",
       "^ACHRS: CP866 2\n\x8F\xE0\xA8\xA2\xA5\xE2, ^[\n"},
  };
  for (const auto& c : cases) {
    PacketMessage m = Cyrillic();
    std::string out;
    platform::TextOut stream(&out, c.terminal);
    stream.ShowUtf8(c.utf8);
    DumpMessage(stream, m);
    EXPECT_EQ(out,
              "Attributes:  \n"
              "From:        " +
                  c.from +
                  " at 250/12\n"
                  "To:          All at 250/1\n"
                  "Subject:     " +
                  c.subject +
                  "\n"
                  "Date:        01 Jan 94  12:00:00\n" +
                  std::string(72, '-') + "\n" + c.text)
        << c.name;
  }
}

TEST(DumpMessage, ATextWithoutCharsetIsCodePage437AndLongLinesAreCutBeforeDecoding) {
  PacketMessage m = MakeMessage("caf\x82 \xC4\xC4\r" + std::string(254, 'x') + "\x82\x82\r");
  std::string out;
  platform::TextOut stream(&out, true);
  stream.ShowUtf8(true);
  DumpMessage(stream, m);
  EXPECT_NE(out.find("\ncafé ──\n" + std::string(254, 'x') + "é\n"), std::string::npos) << out;
}

TEST(ListMessage, ShowsTheExcerptInUtf8WhenTheStreamDoes) {
  PacketMessage m = Cyrillic();
  std::string out;
  platform::TextOut stream(&out, true);
  stream.ShowUtf8(true);
  ListMessage(stream, "P ", m);
  EXPECT_NE(out.find("P From:        Иван at 250/12\n"), std::string::npos) << out;
  EXPECT_NE(out.find("P Subject:     Привет^[\n"), std::string::npos) << out;
  EXPECT_NE(out.find("P   1:^ACHRS: CP866 2\nP   2:Привет, ^[\n"), std::string::npos) << out;
}

TEST(MessageDate, ReadsBothFieldForms) {
  StartDates();
  struct {
    std::string field;
    int32_t day;
  } cases[] = {
      {"01 Jan 94  12:00:00", DayNumber(1, 1, 1994)},
      {"5 Jul 91  12:00:00", DayNumber(5, 7, 1991)},
      {"Mon  1 Jan 94 12:00", DayNumber(1, 1, 1994)},
      {"Sat 14 Dec 26 09:12", DayNumber(14, 12, 2026)},
      {"01 Jan 80  00:00:00", DayNumber(1, 1, 1980)},
      {"31 Feb 94  00:00:00", kNoDate},
      {"garbage in the date", kNoDate},
      {std::string(20, '\0'), kNoDate},
  };
  for (const auto& c : cases) {
    PacketMessage m = MakeMessage("");
    std::string field = c.field;
    field.resize(20, '\0');
    field.copy(m.DateTime, 20);
    EXPECT_EQ(MessageDate(m), c.day) << c.field;
  }
}

// The pieces of random texts that matter to the excerpt.
const std::string kPieces[] = {"\r",
                               "\n",
                               "\r\n",
                               "x",
                               "---",
                               " * Origin: o (1:2/3)",
                               "\x01PATH: 1/1",
                               "\x01",
                               "AREA:X",
                               "SEEN-BY: 1/1",
                               "word",
                               "\x01"
                               "CHRS: LATIN-1 2",
                               "caf\xE9",
                               "\xC3\xA9t\xC3\xA9",
                               "\xF0\x9F\x98\x80",
                               std::string(300, 'l'),
                               std::string(5000, 'm')};

// The excerpt against a plain one made from the line index and its finders, on random texts
// of those pieces.
TEST(ListMessage, IsTheExcerptOfTheLineIndex) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    const size_t count = random() % 30;
    for (size_t i = 0; i < count; ++i) body += kPieces[random() % std::size(kPieces)];
    PacketMessage m = MakeMessage(body);
    const std::string got = List(m);

    PacketMessage indexed = MakeMessage(body);
    indexed.IndexLines();
    // The header lines and their separators, whatever the body.
    std::string expected = got.substr(0, got.find("P ---", got.find("Date:")) + 28);
    auto line = [&](uint32_t k) {
      char number[16];
      std::snprintf(number, sizeof number, "%3u:", k + 1);
      expected += "P " + std::string(number) + std::string(indexed.GetLine(k).View()) + "\n";
    };
    int64_t limit = indexed.LineCount();
    for (int32_t at : {indexed.FindTearLine(), indexed.FindOrigin(), indexed.FindPath().First}) {
      if (at > 0) limit = std::min<int64_t>(limit, at - 1);
    }
    const uint32_t head = (indexed.FindArea() == 0 ? 1 : 0) + 3;
    bool gap = false;
    for (uint32_t k = 0; k < indexed.LineCount(); ++k) {
      std::string_view text = indexed.LineView(k);
      if (k < head || k >= limit) {
        line(k);
      } else if (!text.empty() && text[0] == '\x01') {
        line(k);
        gap = false;
      } else if (!gap) {
        expected += "P     ...\n";
        gap = true;
      }
    }
    expected += "P -------------------------\n";
    ASSERT_EQ(got, expected) << testing::PrintToString(body);
  }
}

// A long text, read a window at a time, is listed as the same text held whole: the excerpt
// and the whole message, as they are and in UTF-8, into a string and into the buffer of a
// file, with lines longer than what a listing shows and longer than a window.
TEST(Listings, OfALongTextAreThoseOfTheHeldText) {
  std::mt19937 random(17);
  auto write = [](platform::TextOut& text, PacketMessage& m, bool utf8) {
    text.ShowUtf8(utf8);
    ListMessage(text, "P ", m);
    DumpMessage(text, m);
  };
  auto listings = [&write](PacketMessage& m, bool utf8, bool file) {
    std::string out;
    if (!file) {
      platform::TextOut text(&out);
      write(text, m, utf8);
      return out;
    }
    TempDir dir;
    FILE* stream = std::fopen((dir / "listing").c_str(), "w+b");
    {
      platform::TextOut text(fileno(stream), false, false);
      write(text, m, utf8);
    }
    std::fclose(stream);
    return testing_support::ReadFile(dir / "listing");
  };
  for (int round = 0; round < 200; ++round) {
    std::string body;
    const size_t count = random() % (round % 10 < 2 ? 2000 : 40);
    for (size_t i = 0; i < count; ++i) {
      const std::string& piece = kPieces[random() % std::size(kPieces)];
      // A third of the texts name no character set and are UTF-8 throughout, which a
      // terminal in UTF-8 shows as UTF-8: a text of megabytes is found so a window at a time.
      if (round % 3 == 0 && (piece.find("CHRS") != std::string::npos || piece == "caf\xE9")) {
        continue;
      }
      body += piece;
    }
    PacketMessage held = MakeMessage(body);
    testing_support::TextInFile file(body, round % 2 ? 0 : 3000);
    PacketMessage windowed = MakeMessage("");
    file.GiveTo(windowed);
    for (bool utf8 : {false, true}) {
      for (bool to_file : {false, true}) {
        ASSERT_TRUE(listings(windowed, utf8, to_file) == listings(held, utf8, to_file))
            << "round " << round << (utf8 ? ", UTF-8" : "") << (to_file ? ", into a file" : "");
      }
    }
  }
}

}  // namespace
}  // namespace pak
