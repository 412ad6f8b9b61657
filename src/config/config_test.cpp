#include "config/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/files.h"
#include "support/log_lines.h"
#include "util/dates.h"

namespace pak {
namespace {

using Lines = std::vector<std::string>;

class ReadConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockForTesting([] { return platform::LocalTime{2026, 12, 22, 12, 0, 0}; });
    StartDates();
  }
  void TearDown() override { platform::SetClockForTesting(nullptr); }

  ConfigResult Read(const Lines& lines) {
    std::string file;
    for (const std::string& line : lines) file += line + "\n";
    testing_support::WriteFile(dir_ / "t.cfg", file);
    out_.clear();
    config_ = Configuration();
    return ReadConfiguration({dir_ / "t.cfg"}, config_, log_);
  }

  testing_support::TempDir dir_;
  std::string out_, err_;
  platform::TextOut out_stream_{&out_}, err_stream_{&err_};
  Log log_{out_stream_, err_stream_};
  Configuration config_;
};

TEST_F(ReadConfig, RuleLinesTakeTheActionCurrentWhenRead) {
  ASSERT_EQ(Read({"STOPMESSAGE", "FROM=x", "LOGONLY", "TO=y", "ONEORIGIN", "STOPPACKET",
                  "DATE=01 Jan 94", "KNOWNUSER=Joe FROM 1/1", "MYADDRESS=1/2", "PACKETS=p"})
                .Result,
            ConfigResult::kOk);
  ASSERT_EQ(config_.HitLists.List(kStopMessage).size(), 1u);
  EXPECT_EQ(*config_.HitLists.List(kStopMessage)[0].Pattern, "X");
  ASSERT_EQ(config_.HitLists.List(kLogOnly).size(), 1u);
  EXPECT_EQ(*config_.HitLists.List(kLogOnly)[0].Pattern, "Y");
  EXPECT_EQ(config_.Settings.OneOriginLevel, kLogOnly);
  ASSERT_EQ(config_.IllegalDates.List(kStopPacket).size(), 1u);
  EXPECT_EQ(config_.IllegalDates.List(kStopPacket)[0].Day, DayNumber(1, 1, 1994));
  EXPECT_EQ(config_.KnownUsers.List(kStopPacket).size(), 1u);
  EXPECT_EQ(config_.PathRules.List(kStopPacket).size(), 1u);
  EXPECT_EQ(config_.Settings.CurrentAction, kStopPacket);
}

// Every rule and every setting that switches a check on keeps the number and the text of
// its line, so that a finding can name it; a setting keeps its last line.
TEST_F(ReadConfig, RulesKeepTheLineThatMadeThem) {
  ASSERT_EQ(ReadConfigurationText("; rules\n"
                                  "  Subject=free money\n"  // 2
                                  "STOPMESSAGE\n"
                                  "DATE=01 Jan 94\n"            // 4
                                  "MYADDRESS=1/2\n"             // 5
                                  "\tKNOWNUSER=Joe FROM 1/1\n"  // 6
                                  "AGE=30\n"                    // 7
                                  "AGE=-1\n"                    // 8
                                  "DATE=BAD\n"                  // 9
                                  "ONEORIGIN\n"                 // 10
                                  "ONEPATH\n"                   // 11
                                  "CIRCULAR=ALL\n"              // 12
                                  "WRONGPATH=NET\n"             // 13
                                  "WRONGMSGID\n"                // 14
                                  "ONEORIGIN=again\n"           // 15
                                  "PACKETS=p\n",
                                  config_, log_)
                .Result,
            ConfigResult::kOk);
  const ScanSettings& s = config_.Settings;
  const struct {
    const char* name;
    ConfigLine line;
    ConfigLine expected;
  } cases[] = {
      {"search key", config_.HitLists.List(kStopPacket).at(0).Line, {2, "Subject=free money"}},
      {"illegal date", config_.IllegalDates.List(kStopMessage).at(0).Line, {4, "DATE=01 Jan 94"}},
      {"path rule", config_.PathRules.List(kStopMessage).at(0).Line, {5, "MYADDRESS=1/2"}},
      {"known user",
       config_.KnownUsers.List(kStopMessage).at(0).Line,
       {6, "KNOWNUSER=Joe FROM 1/1"}},
      {"oldest date", s.OldestDateLine, {7, "AGE=30"}},
      {"newest date", s.NewestDateLine, {8, "AGE=-1"}},
      {"bad date", s.BadDateLine, {9, "DATE=BAD"}},
      {"one origin, the last line", s.OneOriginLine, {15, "ONEORIGIN=again"}},
      {"one path", s.OnePathLine, {11, "ONEPATH"}},
      {"circular all", s.CircularAllLine, {12, "CIRCULAR=ALL"}},
      {"wrong path", s.WrongPathLine, {13, "WRONGPATH=NET"}},
      {"wrong msgid", s.WrongMsgIdLine, {14, "WRONGMSGID"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line.Number, c.expected.Number) << c.name;
    EXPECT_EQ(c.line.Text, c.expected.Text) << c.name;
  }
}

// The configuration that ends the run, and why: the first line that cannot be taken,
// by its number and with what cannot be seen made visible, or what is missing at the end.
TEST_F(ReadConfig, RejectedConfigurations) {
  const std::string binary("COUNT=\x01\x02\xff\x00z\x7f", 12);
  struct {
    const char* name;
    std::string text;
    std::string reason;
  } cases[] = {
      {"empty file", "", "No hit criteria specified."},
      {"only comments", "; nothing\n\n  \n", "No hit criteria specified."},
      {"only origin and path counts", "ONEORIGIN\nONEPATH\nPACKETS=x\n",
       "No hit criteria specified."},
      {"no packets", "DATE=BAD\n", "No packet filesets specified."},
      // Each bad line with the reason after it.
      {"semicolon inside a value", "COUNT=5 ; five\n",
       "Bad config line 1: COUNT=5 ; five: COUNT needs a number (such as 7, 0x7, 7H or $7), not "
       "5 ; five"},
      {"second AGE", "AGE=30\nAGE=10\n",
       "Bad config line 2: AGE=10: the oldest legal date is set already, by line 1"},
      {"second negative AGE", "AGE=-1\nAGE=0\n",
       "Bad config line 2: AGE=0: the newest legal date is set already, by line 1"},
      {"age in words", "AGE=30 days\n",
       "Bad config line 1: AGE=30 days: AGE needs a number (such as 7, 0x7, 7H or $7), not 30 "
       "days"},
      {"impossible date", "DATE=31 Feb 93\n",
       "Bad config line 1: DATE=31 Feb 93: dates are DD Mon YY, such as 01 Jan 24 (or BAD)"},
      {"four-digit year", "DATE=01 Jan 1994\n",
       "Bad config line 1: DATE=01 Jan 1994: dates are DD Mon YY, such as 01 Jan 24 (or BAD)"},
      {"unclosed quote", "PACKETS='IN\\*.PKT\n",
       "Bad config line 1: PACKETS='IN\\*.PKT: the quote ' before the value is not closed after "
       "it"},
      {"search key alone", "FROM\n", "Bad config line 1: FROM: a search line is FROM=TEXT"},
      {"line beginning with =", "=x\n", "Bad config line 1: =x: no keyword before the \"=\""},
      {"lone =", "=\n", "Bad config line 1: =: no keyword before the \"=\""},
      {"unknown keyword", "COLOUR=red\n", "Bad config line 1: COLOUR=red: unknown keyword COLOUR"},
      {"misspelt search key", "Subjet=free money\n",
       "Bad config line 1: Subjet=free money: unknown keyword SUBJET"},
      {"bar with blanks", "FROM | TO=x\n",
       "Bad config line 1: FROM | TO=x: no part of a message is called FROM<1 blank> (the parts "
       "are Any, From, Kludge, Origin, Path, Subject, Tearline, Text, To)"},
      {"unknown part", "FROM|BODY=x\n",
       "Bad config line 1: FROM|BODY=x: no part of a message is called BODY (the parts are Any, "
       "From, Kludge, Origin, Path, Subject, Tearline, Text, To)"},
      {"number out of range", "COUNT=2147483648\n",
       "Bad config line 1: COUNT=2147483648: COUNT needs a number (such as 7, 0x7, 7H or $7), "
       "not 2147483648"},
      {"number missing", "COUNT\n",
       "Bad config line 1: COUNT: COUNT needs a number (such as 7, 0x7, 7H or $7)"},
      {"address without net", "ALWAYSWRONG=13 250/12\n",
       "Bad config line 1: ALWAYSWRONG=13 250/12: the first address needs its net: NET/NODE"},
      {"no net", "MYADDRESS=65535/1\n",
       "Bad config line 1: MYADDRESS=65535/1: the first address needs its net: NET/NODE"},
      {"address with a zone", "MYADDRESS=2:280/200\n",
       "Bad config line 1: MYADDRESS=2:280/200: an address here is NET/NODE; the zone 2: is not "
       "written"},
      {"address with a point", "MYADDRESS=280/200.1\n",
       "Bad config line 1: MYADDRESS=280/200.1: an address here is NET/NODE; the point .1 is not "
       "written"},
      {"address with a domain", "ALWAYSWRONG=280/200@fidonet\n",
       "Bad config line 1: ALWAYSWRONG=280/200@fidonet: an address here is NET/NODE; the domain "
       "@fidonet is not written"},
      {"no address", "KNOWNUSER=Joe FROM here\n",
       "Bad config line 1: KNOWNUSER=Joe FROM here: an address here is NET/NODE, Z:NET/NODE or "
       "NET/NODE.POINT, such as 2:280/100.7, not here"},
      {"ALL for MYADDRESS", "MYADDRESS=ALL\n",
       "Bad config line 1: MYADDRESS=ALL: ALL is for CIRCULAR only; MYADDRESS is NET/NODE"},
      {"no value", "CIRCULAR\n",
       "Bad config line 1: CIRCULAR: CIRCULAR is NET/NODE, or NET/NODE TO NET/NODE ..."},
      {"second word not TO", "FORCEDPATH=250/12 250/13\n",
       "Bad config line 1: FORCEDPATH=250/12 250/13: FORCEDPATH is NET/NODE, or NET/NODE TO "
       "NET/NODE ..."},
      {"TO without address", "FORCEDPATH=250/12 TO\n",
       "Bad config line 1: FORCEDPATH=250/12 TO: FORCEDPATH is NET/NODE, or NET/NODE TO NET/NODE "
       "..."},
      {"known user without FROM", "KNOWNUSER=Joe 250/12\n",
       "Bad config line 1: KNOWNUSER=Joe 250/12: a known user is NAME FROM NET/NODE (or "
       "Z:NET/NODE, NET/NODE.POINT)"},
      {"wrong path mode", "WRONGPATH=both\n",
       "Bad config line 1: WRONGPATH=both: WRONGPATH is NET or NODE"},
      {"10,000 characters", "TEXT=" + std::string(10000, 'x') + "\nCOUNT=x\n",
       "Bad config line 2: COUNT=x: COUNT needs a number (such as 7, 0x7, 7H or $7), not x"},
      // Counted from 1, comments, blank lines and accepted lines included; shown after the
      // leading blanks.
      {"after comments", "; one\n\nDATE=BAD\n   COLOUR=red\n",
       "Bad config line 4: COLOUR=red: unknown keyword COLOUR"},
      {"CR LF line ends", "DATE=BAD\r\nCOLOUR=red\r\n",
       "Bad config line 2: COLOUR=red: unknown keyword COLOUR"},
      // What cannot be seen, in the line and in the reason.
      {"keyword with trailing blanks", "LOGONLY  \n",
       "Bad config line 1: LOGONLY<2 blanks>: unknown keyword LOGONLY<2 blanks>"},
      {"one trailing blank", "STOPPACKET \n",
       "Bad config line 1: STOPPACKET<1 blank>: unknown keyword STOPPACKET<1 blank>"},
      {"trailing tab", "LOGONLY\t\n", "Bad config line 1: LOGONLY^I: unknown keyword LOGONLY^I"},
      {"tab between addresses", "ALWAYSWRONG=250/12\t250/13\n",
       "Bad config line 1: ALWAYSWRONG=250/12^I250/13: an address here is NET/NODE, such as "
       "280/200, not 250/12^I250/13"},
      {"control bytes", binary + "\n",
       "Bad config line 1: COUNT=^A^B\xff^@z^?: COUNT needs a number (such as 7, 0x7, 7H or $7), "
       "not \xff^@z^?"},
      {"CR alone ends no line", "DATE=BAD\rCOLOUR=red\n",
       "Bad config line 1: DATE=BAD^MCOLOUR=red: dates are DD Mon YY, such as 01 Jan 24 (or BAD)"},
      {"byte-order mark on a later line", "DATE=BAD\n\xEF\xBB\xBFPACKETS=x\n",
       "Bad config line 2: <BOM>PACKETS=x: unknown keyword <BOM>PACKETS"},
      {"a second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBFLOGONLY\n",
       "Bad config line 1: <BOM>LOGONLY: unknown keyword <BOM>LOGONLY"},
      {"byte-order mark inside", "LOG\xEF\xBB\xBFONLY \n",
       "Bad config line 1: LOG<BOM>ONLY<1 blank>: unknown keyword LOG<BOM>ONLY<1 blank>"},
  };
  for (const auto& c : cases) {
    config_ = Configuration();
    ConfigResult result = ReadConfigurationText(c.text, config_, log_);
    EXPECT_EQ(result.Result, ConfigResult::kAbort) << c.name;
    EXPECT_EQ(result.Message, c.reason) << c.name;
  }
}

TEST_F(ReadConfig, AByteOrderMarkAtTheStartIsSkipped) {
  log_.LogLevel = 6;
  ASSERT_EQ(
      ReadConfigurationText("\xEF\xBB\xBF; a comment\nDATE=BAD\nPACKETS=p\n", config_, log_).Result,
      ConfigResult::kOk);
  ASSERT_EQ(
      ReadConfigurationText("\xEF\xBB\xBFLOGONLY\nDATE=BAD\nPACKETS=p\n", config_, log_).Result,
      ConfigResult::kOk);
  EXPECT_EQ(config_.Settings.BadDateLevel, kLogOnly);
}

// A value that is taken as it stands but looks meant otherwise is warned about at priority
// 3, right after its confirmation.
TEST_F(ReadConfig, WarningsAboutValuesThatLookMeantOtherwise) {
  struct {
    const char* line;
    Lines warnings;
  } cases[] = {
      {"Subject=topic 21 ; spam",
       {"3 Config line 2 warning:  a comment cannot follow a value; the value of SUBJECT is "
        "\"topic 21 ; spam\""}},
      {"Subject=\"free money\"",
       {"3 Config line 2 warning:  double quotes do not quote a value (single quotes do); the "
        "value of SUBJECT is \"\"free money\"\" with its quotes"}},
      {"FROM|TO=\"Joe ; the spammer\"",
       {"3 Config line 2 warning:  a comment cannot follow a value; the value of FROM|TO is "
        "\"\"Joe ; the spammer\"\"",
        "3 Config line 2 warning:  double quotes do not quote a value (single quotes do); the "
        "value of FROM|TO is \"\"Joe ; the spammer\"\" with its quotes"}},
      {"PACKETS=in/*.pkt ; the inbound",
       {"3 Config line 2 warning:  a comment cannot follow a value; the value of PACKETS is "
        "\"in/*.pkt ; the inbound\""}},
      {"EXTENSION=\"S\"",
       {"3 Config line 2 warning:  double quotes do not quote a value (single quotes do); the "
        "value of EXTENSION is \"\"S\"\" with its quotes"}},
      // No warning: quoted on purpose, no blank before the ";", a keyword that ignores its
      // value, a quote on one side only.
      {"Subject='topic 21 ; spam'", {}},
      {"Subject='\"free money\"'", {}},
      {"Text=;-)", {}},
      {"Text=a;b", {}},
      {"LOGONLY=x ; y", {}},
      {"Subject=\"free money", {}},
      {"Subject=\"", {}},
      // A number that does not fit where it is kept, an extension that would not be used
      // as written.
      {"COUNT=40000",
       {"3 Config line 2 warning:  40000 does not fit in COUNT, which is read as -25536; write "
        "a number from -32768 to 32767"}},
      {"LOGBADMSG=0xFFFF",
       {"3 Config line 2 warning:  0xFFFF does not fit in LOGBADMSG, which is read as -1; write "
        "a number from -32768 to 32767"}},
      {"AGE=70000",
       {"3 Config line 2 warning:  70000 does not fit in AGE, which is read as 4464; write a "
        "number from -32768 to 32767"}},
      {"PERCENT=-5", {}},
      {"COUNT=$7FFF", {}},
      {"EXTENSION=.bad",
       {"3 Config line 2 warning:  an extension is written without its dot; write "
        "EXTENSION=bad"}},
      {"EXTENSION=BADPKT",
       {"3 Config line 2 warning:  only the first three characters of an extension are used: "
        "BAD; write EXTENSION=BAD"}},
      {"EXTENSION=a/b",
       {"3 Config line 2 warning:  an extension holds no dot or slash; write EXTENSION=SFT"}},
      {"EXTENSION=BAD", {}},
  };
  for (const auto& c : cases) {
    config_ = Configuration();
    out_.clear();
    ASSERT_EQ(
        ReadConfigurationText(std::string("DATE=BAD\n") + c.line + "\nPACKETS=p\n", config_, log_)
            .Result,
        ConfigResult::kOk)
        << c.line;
    Lines warnings;
    for (const std::string& line : testing_support::LogLines(out_)) {
      if (line.rfind("3 ", 0) == 0) warnings.push_back(line);
    }
    EXPECT_EQ(warnings, c.warnings) << c.line;
  }
  // After the confirmation of its line, before the next line's.
  log_.LogLevel = 6;
  out_.clear();
  config_ = Configuration();
  ASSERT_EQ(ReadConfigurationText("Subject=a ; b\nLOGONLY\nPACKETS=p\n", config_, log_).Result,
            ConfigResult::kOk);
  Lines lines = testing_support::LogLines(out_);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "6 Searching for SUBJECT=a ; b");
  EXPECT_EQ(lines[1].substr(0, 24), "3 Config line 1 warning:");
  EXPECT_EQ(lines[2], "6 Set action to LogOnly");
}

// A value typed in UTF-8 is searched in UTF-8 and, where it has one, in its code page 437
// form, and the echo says which.
TEST_F(ReadConfig, TheEchoNamesTheEncodingsOfAValue) {
  log_.LogLevel = 6;
  ASSERT_EQ(ReadConfigurationText("Text=Caf\xC3\xA9\n"
                                  "Subject=\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"
                                  "Text=caf\x82\n"
                                  "Text=plain\n"
                                  "PACKETS=p\n",
                                  config_, log_)
                .Result,
            ConfigResult::kOk);
  EXPECT_EQ(
      testing_support::LogLines(out_),
      (Lines{"6 Searching for TEXT=Caf\xC3\xA9 (UTF-8; also as CP437)",
             "6 Searching for SUBJECT=\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 (UTF-8 "
             "only: no CP437 form)",
             "6 Searching for TEXT=caf\x82", "6 Searching for TEXT=plain", "6 Added fileset p"}));
  const std::vector<HitPattern>& hits = config_.HitLists.List(kStopPacket);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].Encoding, PatternEncoding::kUtf8AndCp437);
  EXPECT_EQ(hits[1].Encoding, PatternEncoding::kUtf8);
  EXPECT_EQ(hits[2].Encoding, PatternEncoding::kAsWritten);
  EXPECT_EQ(hits[3].Encoding, PatternEncoding::kAsWritten);
}

// A set of bundles that names a directory alone stands for every ARCmail day in it, and its
// echo says which patterns those are.
TEST_F(ReadConfig, TheEchoOfABundleDirectoryNamesItsPatterns) {
  log_.LogLevel = 6;
  ASSERT_EQ(ReadConfigurationText("TEXT=x\nBUNDLES=in/\nBUNDLES=in/*.zip\n", config_, log_).Result,
            ConfigResult::kOk);
  EXPECT_EQ(testing_support::LogLines(out_),
            (Lines{"6 Searching for TEXT=x",
                   "6 Added bundle fileset in/ (every ARCmail day: *.mo? *.tu? *.we? *.th? *.fr? "
                   "*.sa? *.su?)",
                   "6 Added bundle fileset in/*.zip"}));
}

TEST_F(ReadConfig, ANameWithoutExtensionTriesCfgInCapitalsThenInSmallLetters) {
  const std::string rules = "DATE=BAD\nPACKETS=p\n";
  struct {
    std::vector<std::string> files;  // written in the directory
    std::string argument;            // below the directory
    ConfigResult::Kind result;
    std::string message;
  } cases[] = {
      {{"ok.cfg"}, "ok", ConfigResult::kOk, ""},
      {{"ok.CFG"}, "ok", ConfigResult::kOk, ""},
      {{"ok.Cfg"},
       "ok",
       ConfigResult::kAbort,
       "Unable to open config file DIR/ok.CFG: No such file or directory"},
      {{"ok.cfg"},
       "ok.txt",
       ConfigResult::kAbort,
       "Unable to open config file DIR/ok.txt: No such file or directory"},
      {{},
       "ok",
       ConfigResult::kAbort,
       "Unable to open config file DIR/ok.CFG: No such file or directory"},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    for (const std::string& file : c.files) testing_support::WriteFile(dir / file, rules);
    config_ = Configuration();
    ConfigResult result = ReadConfiguration({dir / c.argument}, config_, log_);
    EXPECT_EQ(result.Result, c.result) << c.files.size() << " " << c.argument;
    std::string message = result.Message;
    if (size_t at = message.find(dir.Path()); at != std::string::npos) {
      message.replace(at, dir.Path().size(), "DIR");
    }
    EXPECT_EQ(message, c.message) << c.argument;
  }
  // Both there: the one in capitals is read.
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "ok.CFG", rules);
  testing_support::WriteFile(dir / "ok.cfg", "COLOUR=red\n");
  EXPECT_EQ(ReadConfiguration({dir / "ok"}, config_, log_).Result, ConfigResult::kOk);
}

TEST_F(ReadConfig, AgeSetsTheLegalWindowFromToday) {
  log_.LogLevel = 6;
  ASSERT_EQ(Read({"AGE=30", "LOGONLY", "AGE=-1", "PACKETS=p"}).Result, ConfigResult::kOk);
  EXPECT_EQ(config_.Settings.OldestLegalDate, DayNumber(22, 11, 2026));
  EXPECT_EQ(config_.Settings.NewestLegalDate, DayNumber(23, 12, 2026));
  EXPECT_EQ(config_.Settings.AgeLevel, kLogOnly) << "both AGE lines share one level";
  EXPECT_EQ(testing_support::LogLines(out_),
            (Lines{"6 Set oldest legal date to 22 Nov 26", "6 Set action to LogOnly",
                   "6 Set newest legal date to 23 Dec 26", "6 Added fileset p"}));
  ASSERT_EQ(Read({"AGE=0", "PACKETS=p"}).Result, ConfigResult::kOk);
  EXPECT_EQ(config_.Settings.NewestLegalDate, DayNumber(22, 12, 2026));
}

TEST_F(ReadConfig, DerivedFlags) {
  struct {
    Lines lines;
    bool origin, date, path, known;
  } cases[] = {
      {{"WRONGMSGID"}, true, false, false, false},
      {{"WRONGPATH=NET"}, true, false, true, false},
      {{"AGE=5"}, false, true, false, false},
      {{"DATE=BAD"}, false, true, false, false},
      {{"DATE=01 Jan 94"}, false, true, false, false},
      {{"CIRCULAR=ALL"}, false, false, true, false},
      {{"FORCEDPATH=1/1"}, false, false, true, false},
      {{"KNOWNUSER=a FROM 1/1"}, false, false, false, true},
      {{"TEXT=x"}, false, false, false, false},
  };
  for (const auto& c : cases) {
    Lines lines = c.lines;
    lines.push_back("PACKETS=p");
    ASSERT_EQ(Read(lines).Result, ConfigResult::kOk) << c.lines[0];
    const ScanSettings& s = config_.Settings;
    EXPECT_EQ(s.OriginNeeded, c.origin) << c.lines[0];
    EXPECT_EQ(s.DateCheckOn, c.date) << c.lines[0];
    EXPECT_EQ(s.PathCheckOn, c.path) << c.lines[0];
    EXPECT_EQ(s.KnownUserCheckOn, c.known) << c.lines[0];
  }
}

TEST_F(ReadConfig, ValuesAsStored) {
  ASSERT_EQ(Read({"EXTENSION='  BADPKT '", "PACKETS= in/*.pkt ", "PACKETS", "COUNT=-1",
                  "PERCENT=0x14", "DATE=BAD"})
                .Result,
            ConfigResult::kOk);
  EXPECT_EQ(config_.Settings.Extension, "BAD");
  EXPECT_EQ(config_.PacketFileSets, (std::vector<std::string>{"in/*.pkt", ""}));
  EXPECT_EQ(config_.Settings.Count, -1);
  EXPECT_EQ(config_.Settings.Percent, 20);
  EXPECT_EQ(config_.Settings.JunkDate, DayNumber(1, 1, 1980));
}

TEST_F(ReadConfig, LongLinesKeepTheirFirst255Characters) {
  std::string pattern(300, 'x');
  ASSERT_EQ(Read({"TEXT=" + pattern, "PACKETS=p"}).Result, ConfigResult::kOk);
  EXPECT_EQ(config_.HitLists.List(kStopPacket)[0].Pattern->Length(), 250u);
}

// The address keywords, each as one line of a configuration read at LogLevel 6: whether
// the line is taken, and the confirmations it writes (also those of a line that then fails).
class AddressEntries : public ReadConfig {
 protected:
  struct Entry {
    bool Ok;
    Lines Confirmations;
  };
  Entry Take(const std::string& line, Action level = kStopPacket) {
    const char* action = level == kLogOnly       ? "LOGONLY"
                         : level == kStopMessage ? "STOPMESSAGE"
                                                 : "STOPPACKET";
    log_.LogLevel = 6;
    config_ = Configuration();
    out_.clear();
    ConfigResult read = ReadConfigurationText(
        std::string(action) + "\n" + line + "\nPACKETS=p\nSUBJECT=s\n", config_, log_);
    Entry entry{read.Result == ConfigResult::kOk, {}};
    for (const std::string& logged : testing_support::LogLines(out_)) {
      if (logged.rfind("6 ", 0) != 0) continue;
      std::string text = logged.substr(2);
      if (text.rfind("Set action to ", 0) == 0 || text.rfind("Added fileset ", 0) == 0 ||
          text.rfind("Searching for ", 0) == 0) {
        continue;
      }
      entry.Confirmations.push_back(text);
    }
    log_.LogLevel = 5;
    return entry;
  }
};

TEST_F(AddressEntries, AddressLists) {
  struct {
    const char* value;
    bool ok;
    Lines confirmations;
  } cases[] = {
      {"250/12 13", true, {"Ignoring bad origin from 250/12", "Ignoring bad origin from 250/13"}},
      {"13 250/12", false, {}},
      {"250/12\t250/13", false, {}},
      {"65535/1", false, {}},
      {"250/12 x", false, {"Ignoring bad origin from 250/12"}},
      {"", true, {}},
      {"  250/12   251/1  ",
       true,
       {"Ignoring bad origin from 250/12", "Ignoring bad origin from 251/1"}},
  };
  for (const auto& c : cases) {
    Entry entry = Take(std::string("ALWAYSWRONG=") + c.value);
    EXPECT_EQ(entry.Ok, c.ok) << c.value;
    EXPECT_EQ(entry.Confirmations, c.confirmations) << c.value;
  }
  Entry entry = Take("IGNORE_PKT_FROM=0xFA/0xC");
  EXPECT_TRUE(entry.Ok);
  EXPECT_EQ(entry.Confirmations, Lines{"Ignoring packets from 250/12"});
  EXPECT_EQ(config_.IgnorePktFromList, (std::vector<PacketAddress>{{0, 250, 12, 0}}));
}

// The systems whose packets are not scanned are compared with packet headers, which name
// zones and points: the list takes those forms, and a word continues the one before it.
TEST_F(AddressEntries, IgnoredSystemsMayNameZonesAndPoints) {
  struct {
    const char* value;
    bool ok;
    std::vector<PacketAddress> list;
    Lines confirmations;
  } cases[] = {
      {"2:280/100.7 101 281/5",
       true,
       {{2, 280, 100, 7}, {2, 280, 101, 0}, {2, 281, 5, 0}},
       {"Ignoring packets from 2:280/100.7", "Ignoring packets from 2:280/101",
        "Ignoring packets from 2:281/5"}},
      {"280/100.7", true, {{0, 280, 100, 7}}, {"Ignoring packets from 280/100.7"}},
      {"7 280/100", false, {}, {}},
      {"65535/1", false, {}, {}},
      {"2:280/100@fidonet", false, {}, {}},
  };
  for (const auto& c : cases) {
    Entry entry = Take(std::string("IGNORE_PKT_FROM=") + c.value);
    EXPECT_EQ(entry.Ok, c.ok) << c.value;
    EXPECT_EQ(entry.Confirmations, c.confirmations) << c.value;
    if (c.ok) {
      EXPECT_EQ(config_.IgnorePktFromList, c.list) << c.value;
    }
  }
}

// A bad address says why after the line: the lists of PATH systems are NET/NODE only.
TEST_F(AddressEntries, ABadAddressSaysWhy) {
  struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"MYADDRESS=2:280/200", "an address here is NET/NODE; the zone 2: is not written"},
      {"ALWAYSWRONG=280/200.1", "an address here is NET/NODE; the point .1 is not written"},
      {"CIRCULAR=280/200 TO 2:280/1", "an address here is NET/NODE; the zone 2: is not written"},
      {"ALWAYSWRONG=13 250/12", "the first address needs its net: NET/NODE"},
      {"IGNORE_PKT_FROM=280/x",
       "an address here is NET/NODE, Z:NET/NODE or NET/NODE.POINT, such as 2:280/100.7, not "
       "280/x"},
      {"KNOWNUSER=Joe FROM 12", "the first address needs its net: NET/NODE"},
      {"KNOWNUSER=Joe FROM 2:280/1@fidonet",
       "an address here is NET/NODE, Z:NET/NODE or NET/NODE.POINT; the domain @fidonet is not "
       "written"},
  };
  for (const auto& c : cases) {
    config_ = Configuration();
    ConfigResult read =
        ReadConfigurationText(std::string(c.line) + "\nPACKETS=p\nSUBJECT=s\n", config_, log_);
    EXPECT_EQ(read.Message, "Bad config line 1: " + std::string(c.line) + ": " + c.why);
  }
}

TEST_F(AddressEntries, PathRules) {
  struct {
    const char* key;
    const char* value;
    bool ok;
    const char* confirmation;
  } cases[] = {
      {"CIRCULAR", "all", true, "Checking path for ALL loops"},
      {"MYADDRESS", "ALL", false, nullptr},
      {"FORCEDPATH", "All", false, nullptr},
      {"FORCEDPATH", "250/12 250/13", false, nullptr},
      {"FORCEDPATH", "250/12 TO", false, nullptr},
      {"FORCEDPATH", "250/12 to 250/13", true, "Checking path for FORCEDPATH 250/12 to 250/13"},
      {"FORCEDPATH", "250/12 to 13 14", true, "Checking path for FORCEDPATH 250/12 to 13 14"},
      {"MYADDRESS", "0xFA/12", true, "Checking path for MYADDRESS 0xFA/12"},
      {"MYADDRESS", "12", false, nullptr},
      {"MYADDRESS", "", false, nullptr},
      {"CIRCULAR", "250/12 to x", false, nullptr},
  };
  for (const auto& c : cases) {
    Entry entry = Take(std::string(c.key) + "=" + c.value);
    EXPECT_EQ(entry.Ok, c.ok) << c.key << "=" << c.value;
    EXPECT_EQ(entry.Confirmations, c.confirmation ? Lines{c.confirmation} : Lines{})
        << c.key << "=" << c.value;
  }
  Take("FORCEDPATH=250/12 to 13 14", kStopMessage);
  ASSERT_EQ(config_.PathRules.List(kStopMessage).size(), 1u);
  const PathRule& rule = config_.PathRules.List(kStopMessage)[0];
  EXPECT_EQ(rule.Kind, kForcedPath);
  EXPECT_EQ(rule.Address, (NetNode{250, 12}));
  EXPECT_EQ(rule.To, (std::vector<NetNode>{NetNode{250, 13}, NetNode{250, 14}}));
}

TEST_F(AddressEntries, PathRulesAreNumberedInTheOrderRead) {
  log_.LogLevel = 5;
  ASSERT_EQ(ReadConfigurationText("MYADDRESS=1/1\nLOGONLY\nCIRCULAR=1/2\nSTOPMESSAGE\n"
                                  "FORCEDPATH=1/3 TO 1/4\nPACKETS=p\n",
                                  config_, log_)
                .Result,
            ConfigResult::kOk);
  EXPECT_EQ(config_.PathRules.List(kStopPacket).at(0).Index, 0);
  EXPECT_EQ(config_.PathRules.List(kLogOnly).at(0).Index, 1);
  EXPECT_EQ(config_.PathRules.List(kStopMessage).at(0).Index, 2);
}

TEST_F(AddressEntries, KnownUsers) {
  struct {
    const char* value;
    bool ok;
    const char* name;
    const char* confirmation;
  } cases[] = {
      {"Test From Here FROM 250/12", true, "Test From Here",
       "Added known user Test From Here from 250/12"},
      {"FROM 250/12", true, "", "Added known user  from 250/12"},
      {"Joe from 0xFA/1", true, "Joe", "Added known user Joe from 0xFA/1"},
      {"Joe FROM 2:280/100.7", true, "Joe", "Added known user Joe from 2:280/100.7"},
      {"Joe AT 250/12", false, nullptr, nullptr},
      {"250/12", false, nullptr, nullptr},
      {"Joe FROM 12", false, nullptr, nullptr},
      {"", false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Entry entry = Take(std::string("KNOWNUSER=") + c.value);
    EXPECT_EQ(entry.Ok, c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_EQ(entry.Confirmations, Lines{c.confirmation}) << c.value;
    ASSERT_EQ(config_.KnownUsers.List(kStopPacket).size(), 1u);
    EXPECT_EQ(config_.KnownUsers.List(kStopPacket)[0].Name, c.name);
  }
}

TEST_F(AddressEntries, WrongPath) {
  struct {
    const char* value;
    bool ok;
    uint8_t mode;
  } cases[] = {
      {"NET", true, 1}, {"node", true, 2}, {"Node", true, 2}, {"both", false, 0}, {"", false, 0}};
  for (const auto& c : cases) {
    Entry entry = Take(std::string("WRONGPATH=") + c.value, kLogOnly);
    EXPECT_EQ(entry.Ok, c.ok) << c.value;
    EXPECT_EQ(config_.Settings.WrongPathMode, c.mode) << c.value;
    if (c.ok) {
      EXPECT_EQ(config_.Settings.WrongPathLevel, kLogOnly);
      EXPECT_EQ(entry.Confirmations.at(0).substr(0, 42),
                "Will check that first PATH matches Origin ");
    }
  }
}

}  // namespace
}  // namespace pak
