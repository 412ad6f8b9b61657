#include "util/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pak {
namespace {

std::string Decoded(std::string_view identifier, std::string_view bytes) {
  std::shared_ptr<const Charset> charset = Charset::Named(identifier);
  if (!charset) return "(none)";
  std::string out = "(kept)";
  charset->AppendUtf8(bytes, out);
  return out.substr(6);
}

TEST(Charset, DecodesEachCharacterSetToUtf8) {
  struct {
    const char* charset;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"CP437", "caf\x82", "café"},
      {"CP437", "\xDA\xC4\xBF\r\xB3 \xB3\r\xC0\xC4\xD9", "┌─┐\r│ │\r└─┘"},
      {"CP437", "\xE1\xF8\xAB\xFB\xFE\xFF", "ß°½√■\u00A0"},
      {"IBMPC", "\x82\x8A", "éè"},
      {"CP850", "\x9B\xD5\x82", "øıé"},
      {"CP866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
      {"+7_FIDO", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
      {"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"CP1251", "a\x98z", "a\uFFFDz"},  // a byte the code page leaves out
      {"LATIN-1", "caf\xE9 \xA3", "café £"},
      {"LATIN-1", "\x9B", "\u009B"},  // a C1 control: escaping it is the stream's matter
      {"GERMAN", "[\\]{|}~", "ÄÖÜäöüß"},
      {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", "café €"},
      {"UTF-8",
       "a\xFF"
       "b",
       "a\uFFFDb"},
      {"UTF-8", "a\xE2\x82", "a\uFFFD\uFFFD"},          // cut off
      {"UTF-8", "\xC0\xAF", "\uFFFD\uFFFD"},            // over-long
      {"UTF-8", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"UTF-8", "\x80\xC3\xA9", "\uFFFDé"},
      {"cp866", "\xA4\xA0", "да"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decoded(c.charset, c.bytes), c.utf8) << c.charset << " " << c.bytes;
  }
}

TEST(Charset, ControlBytesStayAsTheyAre) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  controls += '\x7F';
  // Code page 437 draws 0x01 as a face and 0x7F as a house; a listing shows them in caret
  // notation instead, so they must come out as the control bytes they are.
  for (const char* charset : {"CP437", "CP866", "KOI8-R", "LATIN-1", "UTF-8", "GERMAN"}) {
    EXPECT_EQ(Decoded(charset, controls), controls) << charset;
  }
}

TEST(Charset, NamesThatGiveNoCharacterSet) {
  for (const char* identifier : {"", "NO-SUCH-SET", "CP437//TRANSLIT", "UTF-16", "../CP437",
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"}) {
    EXPECT_EQ(Charset::Named(identifier), nullptr) << identifier;
  }
  EXPECT_EQ(Charset::Named("latin-1")->Name(), "ISO-8859-1");
  EXPECT_EQ(Charset::Cp437()->Name(), "CP437");
}

TEST(Charset, ACharacterSetStaysUsableWhileItIsHeld) {
  std::shared_ptr<const Charset> held = Charset::Named("KOI8-R");
  EXPECT_EQ(Charset::Named("koi8-r"), held);
  for (const char* other : {"CP850", "CP852", "CP855", "CP857", "CP860", "CP861", "CP862", "CP863",
                            "CP864", "CP865", "CP869", "CP1250", "CP1252", "CP1253", "CP1254",
                            "CP1255", "CP1257", "ISO-8859-5", "KOI8-U"}) {
    ASSERT_NE(Charset::Named(other), nullptr) << other;
  }
  std::string out;
  held->AppendUtf8("\xC4\xC1", out);
  EXPECT_EQ(out, "да");
}

TEST(CharsetIdentifier, FindsTheKludgeWhereverALineBeginsWithIt) {
  struct {
    const char* name;
    std::string text;
    std::string identifier;
  } cases[] = {
      {"none", "AREA:TEST\rHello\r", ""},
      {"empty text", "", ""},
      {"first line",
       "\x01"
       "CHRS: CP866 2\rtext\r",
       "CP866"},
      {"among kludges",
       "AREA:X\r\x01MSGID: 1:2/3 4\r\x01"
       "CHRS: KOI8-R 2\r\x01TZUTC: 0100\r",
       "KOI8-R"},
      {"in the middle of the text",
       "Hi\rbody\r\x01"
       "CHRS: LATIN-1 2\rmore\r",
       "LATIN-1"},
      {"after CR LF",
       "a\r\n\x01"
       "CHRS: UTF-8 4\r\n",
       "UTF-8"},
      {"at the end without CR",
       "a\r\x01"
       "CHRS: CP850",
       "CP850"},
      {"not at a line start",
       "text \x01"
       "CHRS: CP866 2\r",
       ""},
      {"after a bare LF",
       "text\n\x01"
       "CHRS: CP866 2\r",
       ""},
      {"letter case of the kludge",
       "\x01"
       "chrs: cp850 2\r",
       "cp850"},
      {"CHARSET",
       "\x01"
       "CHARSET: CP1251\r",
       "CP1251"},
      {"the first of two",
       "\x01"
       "CHRS: CP866 2\r\x01"
       "CHRS: UTF-8 4\r",
       "CP866"},
      {"one without a value",
       "\x01"
       "CHRS:\r\x01"
       "CHRS: CP866 2\r",
       "CP866"},
      {"CODEPAGE alone",
       "\x01"
       "CODEPAGE: 866\r",
       "CP866"},
      {"IBMPC with CODEPAGE",
       "\x01"
       "CHRS: IBMPC 2\r\x01"
       "CODEPAGE: 850\r",
       "CP850"},
      {"CODEPAGE, then IBMPC",
       "\x01"
       "CODEPAGE: 866\r\x01"
       "CHRS: IBMPC 2\r",
       "CP866"},
      {"CHRS over CODEPAGE",
       "\x01"
       "CODEPAGE: 866\r\x01"
       "CHRS: UTF-8 4\r",
       "UTF-8"},
      {"IBMPC alone",
       "\x01"
       "CHRS: IBMPC 2\r",
       "IBMPC"},
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetIdentifier(c.text), c.identifier) << c.name;
}

TEST(CharsetOfText, CodePage437WhenTheTextNamesNoneTheHostKnows) {
  struct {
    std::string text;
    std::string charset;
  } cases[] = {
      {"no kludge\r", "CP437"},
      {"\x01"
       "CHRS: NOSUCHSET 2\r",
       "CP437"},
      {"\x01"
       "CHRS: CP437//IGNORE 2\r",
       "CP437"},
      {"\x01"
       "CHRS: CP866 2\r",
       "CP866"},
      {"\x01"
       "CHRS: LATIN-1 2\r",
       "ISO-8859-1"},
      {"AREA:X\r\x01"
       "CHRS: UTF-8 4\r",
       "UTF-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetOfText(c.text)->Name(), c.charset) << c.text;
}

// A text that names none is UTF-8 when it and the other parts given are well-formed UTF-8
// and one of them holds more than ASCII.
TEST(CharsetOfText, Utf8WhenEveryPartIsUtf8AndOneIsMoreThanAscii) {
  struct {
    const char* name;
    std::string text;
    std::vector<std::string> parts;
    std::string charset;
  } cases[] = {
      {"a text in UTF-8",
       "Gr\xC3\xBC\xC3\x9F"
       "e\r",
       {},
       "UTF-8"},
      {"a subject in UTF-8",
       "plain\r",
       {"J\xC3\xB6rg", "All",
        "Gr\xC3\xBC\xC3\x9F"
        "e"},
       "UTF-8"},
      {"ASCII only",
       "plain\r\x01"
       "MSGID: 1\r",
       {"Joe"},
       "CP437"},
      {"code page 437", "caf\x82\r", {}, "CP437"},
      {"UTF-8 text, code page 437 name", "caf\xC3\xA9\r", {"Ren\x82"}, "CP437"},
      {"an overlong form", "\xC0\xAF\r", {}, "CP437"},
      {"cut off", "Gr\xC3\r", {}, "CP437"},
      {"a kludge wins",
       "\x01"
       "CHRS: CP866 2\rGr\xC3\xBC\r",
       {},
       "CP866"},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> parts(c.parts.begin(), c.parts.end());
    const std::string_view none;
    auto part = [&parts, &none](size_t i) { return i < parts.size() ? parts[i] : none; };
    EXPECT_EQ(CharsetOfText(c.text, {part(0), part(1), part(2)})->Name(), c.charset) << c.name;
  }
}

TEST(IsUtf8BeyondAscii, WellFormedAndNotPlainAscii) {
  struct {
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"caf\xC3\xA9", true},
      {"\xD0\x9F\xD1\x80\xD0\xB8", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},  // beyond the basic plane
      {"plain ascii", false},
      {"", false},
      {"caf\x82", false},           // code page 437
      {"\xC3", false},              // cut off
      {"\xC3\xA9\xA9", false},      // a continuation byte alone
      {"\xC0\xAF", false},          // over-long
      {"\xE0\x80\xAF", false},      // over-long
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8BeyondAscii(c.bytes), c.utf8) << c.bytes;
}

TEST(FromUtf8, CodePage437FormWhereEveryCharacterHasOne) {
  struct {
    std::string utf8;
    std::optional<std::string> cp437;
  } cases[] = {
      {"caf\xC3\xA9", "caf\x82"},
      {"\xC3\x89t\xC3\xA9", "\x90t\x82"},
      {"\xE2\x94\x8C\xE2\x94\x80\xC3\x9F\xC2\xBD", "\xDA\xC4\xE1\xAB"},
      {"ascii\x01\t", "ascii\x01\t"},
      {"\xD0\x9F\xD1\x80\xD0\xB8", std::nullopt},  // Cyrillic is not in code page 437
      {"caf\xC3\xA9 \xE2\x82\xAC", std::nullopt},  // nor is the euro sign
      {"caf\x82", std::nullopt},                   // no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.utf8, "CP437"), c.cp437) << c.utf8;
  EXPECT_EQ(FromUtf8("\xD0\x9F", "CP866"), "\x8F");
  EXPECT_EQ(FromUtf8("x", "NO-SUCH-SET"), std::nullopt);
}

TEST(Utf8Case, LettersOutsideAsciiInEitherCase) {
  struct {
    std::string utf8, upper, lower;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\x89", "caf\xC3\xA9"},  // only é changes
      {"\xC3\x89T\xC3\x89", "\xC3\x89T\xC3\x89", "\xC3\xA9T\xC3\xA9"},
      {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},
      {"\xC4\xB1", "\xC4\xB1", "\xC4\xB1"},  // the dotless i has its capital in ASCII
      {"stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e"},  // ß has no capital of its own
      {"\xE2\x82\xAC 1", "\xE2\x82\xAC 1", "\xE2\x82\xAC 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8Case(c.utf8, true), c.upper) << c.utf8;
    EXPECT_EQ(Utf8Case(c.utf8, false), c.lower) << c.utf8;
  }
}

}  // namespace
}  // namespace pak
