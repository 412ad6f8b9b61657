#include "checks/checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/path_repeats.h"
#include "config/config.h"
#include "platform/clock.h"
#include "support/files.h"
#include "support/messages.h"
#include "util/dates.h"

namespace pak {
namespace {

using testing_support::LogLines;
using testing_support::Message;
using Lines = std::vector<std::string>;

// Runs the checks of a configuration on one message, the way the scan does, on a fixed
// day: 22 December 2026.
class Checks : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockForTesting([] { return platform::LocalTime{2026, 12, 22, 12, 0, 0}; });
    StartDates();
  }
  void TearDown() override { platform::SetClockForTesting(nullptr); }

  struct Outcome {
    Action Level;
    Lines Log;
  };

  using Check = Action (*)(CheckContext&, const Configuration&, ScanReport&);

  Outcome Run(const Lines& config_lines, const Message& message, Check check,
              PacketAddress packet_origin = PacketAddress{0, 250, 12, 0}) {
    std::string file;
    for (const std::string& line : config_lines) file += line + "\n";
    file += "PACKETS=x\n";
    std::string out, err;
    platform::TextOut out_stream(&out), err_stream(&err);
    Log log(out_stream, err_stream);
    Configuration config;
    ConfigResult read = ReadConfigurationText(file, config, log);
    EXPECT_EQ(read.Result, ConfigResult::kOk) << read.Message;
    out.clear();
    pak::PacketMessage m = testing_support::ToPacketMessage(message);
    CheckContext context;
    context.MessageNumber = 7;
    context.Message = &m;
    context.PacketOrigin = packet_origin;
    if (config.Settings.OriginNeeded) ParseOrigin(context, log);
    Action level = check(context, config, log);
    return Outcome{level, LogLines(out)};
  }
};

Message Dated(const std::string& date) {
  Message m;
  m.DateTime = date;
  return m;
}

// The date field as a line shows it: up to its first NUL, at most its 20 bytes.
std::string Field(const std::string& date) {
  return date.substr(0, 20);
}

TEST_F(Checks, Date) {
  struct {
    const char* name;
    Lines config;
    std::string date;
    Action level;
    std::string line;  // the report or warning, empty for none
  } cases[] = {
      {"junk date is only a warning",
       {"AGE=30"},
       "01 Jan 80  00:00:00",
       kNoAction,
       "3 Msg 7 warning:  Ignored junk date \"" + Field("01 Jan 80  00:00:00") + "\""},
      {"junk date listed as illegal",
       {"STOPMESSAGE", "DATE=01 Jan 80"},
       "01 Jan 80  00:00:00",
       kStopMessage,
       "2 Msg 7:  has illegal date: " + Field("01 Jan 80  00:00:00")},
      {"unreadable date without level",
       {"AGE=30"},
       "someday",
       kNoAction,
       "2 Msg 7:  Unreadable date " + Field("someday")},
      {"unreadable date flagged",
       {"LOGONLY", "DATE=BAD"},
       "someday",
       kLogOnly,
       "2 Msg 7:  Unreadable date " + Field("someday")},
      {"a date field without a NUL",
       {"LOGONLY", "DATE=BAD"},
       std::string(24, 'x'),
       kLogOnly,
       "2 Msg 7:  Unreadable date " + std::string(20, 'x')},
      {"oldest legal day is legal", {"AGE=30"}, "22 Nov 26  12:00:00", kNoAction, ""},
      {"a day older is too old",
       {"AGE=30"},
       "21 Nov 26  12:00:00",
       kStopPacket,
       "2 Msg 7:  too old: " + Field("21 Nov 26  12:00:00")},
      {"newest legal day is legal", {"AGE=-1"}, "23 Dec 26  00:00:00", kNoAction, ""},
      {"a day newer is too new",
       {"AGE=-1"},
       "24 Dec 26  00:00:00",
       kStopPacket,
       "2 Msg 7:  too new: " + Field("24 Dec 26  00:00:00")},
      {"AGE=0: tomorrow is too new",
       {"AGE=0"},
       "23 Dec 26",
       kStopPacket,
       "2 Msg 7:  too new: " + Field("23 Dec 26")},
      {"weekday form",
       {"AGE=30"},
       "Mon  1 Jan 94 12:00",
       kStopPacket,
       "2 Msg 7:  too old: " + Field("Mon  1 Jan 94 12:00")},
      {"two-digit years after 1999", {"AGE=30"}, "20 Dec 26  00:00:00", kNoAction, ""},
      {"illegal date of the highest level wins",
       {"LOGONLY", "DATE=05 Jul 26", "STOPMESSAGE", "DATE=05 Jul 26"},
       "05 Jul 26  00:00:00",
       kStopMessage,
       "2 Msg 7:  has illegal date: " + Field("05 Jul 26  00:00:00")},
  };
  for (const auto& c : cases) {
    Outcome got = Run(c.config, Dated(c.date), CheckDate);
    EXPECT_EQ(got.Level, c.level) << c.name;
    EXPECT_EQ(got.Log, c.line.empty() ? Lines{} : Lines{c.line}) << c.name;
  }
}

Message WithText(const std::string& text) {
  Message m;
  m.Text = text;
  return m;
}

TEST_F(Checks, OriginForms) {
  struct {
    const char* name;
    std::string text;
    NetNode origin;
    std::string warning;
  } cases[] = {
      {"parenthesised with zone and point", " * Origin: Place (2:250/12.3)\r", NetNode{250, 12},
       ""},
      {"without parentheses", " * Origin: Place 2:250/12\r", NetNode{250, 12}, ""},
      {"with a domain", " * Origin: Place (2:250/12@fidonet)\r", NetNode{250, 12}, ""},
      {"a word in parentheses", " * Origin: Place (Fido)\r", NetNode{},
       "3 Msg 7 warning:  unreadable origin \"Fido\""},
      {"no net", " * Origin: Place (12)\r", NetNode{},
       "3 Msg 7 warning:  unreadable origin \"12\""},
      {"no origin line", "text\r", NetNode{}, "3 Msg 7 warning:  no origin line"},
      {"the last origin line counts", " * Origin: A (1:1/1)\r * Origin: B (2:2/2)\r", NetNode{2, 2},
       ""},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    std::string out, err;
    platform::TextOut out_stream(&out), err_stream(&err);
    Log log(out_stream, err_stream);
    pak::PacketMessage m = testing_support::ToPacketMessage(WithText(c.text));
    CheckContext context;
    context.MessageNumber = 7;
    context.Message = &m;
    ParseOrigin(context, log);
    EXPECT_EQ(context.MessageOrigin, c.origin) << c.name;
    EXPECT_EQ(LogLines(out), c.warning.empty() ? Lines{} : Lines{c.warning}) << c.name;
  }
}

TEST_F(Checks, ExtraOriginAndPath) {
  const std::string path = "\x01PATH: 250/12\r";
  struct {
    const char* name;
    Check check;
    std::string text;
    Action level;
    std::string line;
  } cases[] = {
      {"one origin", CheckExtraOrigin, "a\r * Origin: x (1:1/1)\r", kNoAction, ""},
      {"two origins, the first on line 0", CheckExtraOrigin,
       " * Origin: x (1:1/1)\rb\r * Origin: y (1:1/2)\r", kStopPacket,
       "2 Msg 7:  has extra Origin line(s)"},
      {"origin on line 0 only", CheckExtraOrigin, " * Origin: x (1:1/1)\r", kNoAction, ""},
      {"no origin", CheckExtraOrigin, "a\r", kNoAction, ""},
      {"PATH over two lines", CheckExtraPath, "AREA:X\ra\r" + path + path, kNoAction, ""},
      {"PATH, SEEN-BY, PATH", CheckExtraPath, "AREA:X\ra\r" + path + "SEEN-BY: 1/1\r" + path,
       kStopPacket, "2 Msg 7:  has extra path line(s)"},
      {"echomail without PATH", CheckExtraPath, "AREA:X\ra\r", kNoAction,
       "3 Msg 7 warning:  has no path line"},
      {"netmail without PATH", CheckExtraPath, "a\r", kNoAction, ""},
      {"PATH on line 0", CheckExtraPath, path + "a\r", kNoAction, ""},
  };
  for (const auto& c : cases) {
    Outcome got = Run({"ONEORIGIN", "ONEPATH", "DATE=BAD"}, WithText(c.text), c.check);
    EXPECT_EQ(got.Level, c.level) << c.name;
    EXPECT_EQ(got.Log, c.line.empty() ? Lines{} : Lines{c.line}) << c.name;
  }
}

TEST_F(Checks, MsgIdAgainstOrigin) {
  struct {
    const char* name;
    std::string msgid;
    std::string origin;
    Action level;
    std::string line;
  } cases[] = {
      {"points are not compared", "2:250/12.3 abcd", "2:250/12.5", kNoAction, ""},
      {"zones are not compared", "1:250/12 abcd", "2:250/12", kNoAction, ""},
      {"another node", "2:250/13 abcd", "2:250/12", kStopMessage,
       "2 Msg 7:  has MSGID from 250/13 but origin 250/12"},
      {"no slash", "2:250 abcd", "2:250/12", kNoAction,
       "3 Msg 7 warning:  unreadable MSGID node \"250\""},
      {"domain", "2:250/12@fidonet abcd", "2:250/12", kNoAction, ""},
      {"garbage", "somewhere abcd", "2:250/12", kNoAction,
       "3 Msg 7 warning:  unreadable MSGID node \"somewhere\""},
  };
  for (const auto& c : cases) {
    std::string text = "\x01MSGID: " + c.msgid + "\rbody\r * Origin: x (" + c.origin + ")\r";
    Outcome got = Run({"STOPMESSAGE", "WRONGMSGID"}, WithText(text), CheckMsgId);
    EXPECT_EQ(got.Level, c.level) << c.name;
    EXPECT_EQ(got.Log, c.line.empty() ? Lines{} : Lines{c.line}) << c.name;
  }
  // Without a readable origin there is nothing to compare with.
  Outcome got = Run({"WRONGMSGID"}, WithText("\x01MSGID: 2:250/13 1\r"), CheckMsgId);
  EXPECT_EQ(got.Level, kNoAction);
  EXPECT_EQ(got.Log, Lines{"3 Msg 7 warning:  no origin line"});
}

TEST_F(Checks, PathRules) {
  // A PATH of the hops 250/1 to 250/n, twenty to a line, and then rest.
  auto long_path = [](int n, const std::string& rest) {
    std::string path;
    for (int hop = 1; hop <= n; ++hop) {
      path += (hop % 20 == 1 && hop > 1 ? "\r\x01PATH: 250/" : " 250/") + std::to_string(hop);
    }
    return path + rest;
  };
  struct {
    const char* name;
    Lines config;
    std::string path;  // the PATH kludge lines, without their 0x01 and "PATH:"
    std::string origin;
    Action level;
    Lines log;
  } cases[] = {
      {"MYADDRESS on a hop",
       {"MYADDRESS=250/13"},
       " 250/12 13 14",
       "2:250/12",
       kStopPacket,
       {"2 Msg 7:  250/13 in loop"}},
      {"MYADDRESS at the end",
       {"MYADDRESS=250/14"},
       " 250/12 13 14",
       "2:250/12",
       kStopPacket,
       {"2 Msg 7:  looped thru 250/14"}},
      {"MYADDRESS elsewhere", {"MYADDRESS=250/99"}, " 250/12 13 14", "2:250/12", kNoAction, {}},
      {"CIRCULAR=ALL",
       {"CIRCULAR=ALL"},
       " 250/12 250/13 250/12",
       "2:250/12",
       kStopPacket,
       {"2 Msg 7:  looped thru 250/12"}},
      {"CIRCULAR=ALL past the first 64 hops",
       {"CIRCULAR=ALL"},
       long_path(100, "\r\x01PATH: 250/3"),
       "2:250/1",
       kStopPacket,
       {"2 Msg 7:  looped thru 250/3"}},
      {"CIRCULAR=ALL at the 65th hop",
       {"CIRCULAR=ALL"},
       long_path(64, " 250/64"),
       "2:250/1",
       kStopPacket,
       {"2 Msg 7:  looped thru 250/64"}},
      {"CIRCULAR=ALL over 1,000 hops, none twice",
       {"CIRCULAR=ALL"},
       long_path(1000, ""),
       "2:250/1",
       kNoAction,
       {}},
      {"CIRCULAR on the hop after the second",
       {"CIRCULAR=250/12"},
       " 250/12 250/13 250/12 250/14",
       "2:250/12",
       kStopPacket,
       {"2 Msg 7:  250/12 in loop"}},
      {"CIRCULAR with the second last",
       {"CIRCULAR=250/12"},
       " 250/12 250/13 250/12",
       "2:250/12",
       kStopPacket,
       {"2 Msg 7:  looped thru 250/12"}},
      {"FORCEDPATH to another",
       {"FORCEDPATH=250/12 TO 250/13"},
       " 250/12 250/14",
       "2:250/12",
       kStopPacket,
       {"2 Msg 7:  250/12 violates ForcedPath"}},
      {"FORCEDPATH at the end",
       {"FORCEDPATH=250/12 TO 250/13"},
       " 250/11 250/12",
       "2:250/11",
       kStopPacket,
       {"2 Msg 7:  looped thru 250/12"}},
      {"FORCEDPATH kept",
       {"FORCEDPATH=250/12 TO 250/13"},
       " 250/12 250/13",
       "2:250/12",
       kNoAction,
       {}},
      {"across PATH lines",
       {"MYADDRESS=250/13"},
       " 250/12\r\x01PATH: 13",
       "2:250/12",
       kStopPacket,
       {"2 Msg 7:  looped thru 250/13"}},
      {"bad path word",
       {"MYADDRESS=250/13"},
       " 250/x 250/13",
       "2:250/12",
       kNoAction,
       {"3 Msg 7 warning:  has bad path line"}},
      {"WRONGPATH=NET first address",
       {"WRONGPATH=NET"},
       " 250/12 251/1",
       "2:250/99",
       kNoAction,
       {}},
      {"WRONGPATH=NET second address",
       {"WRONGPATH=NET"},
       " 251/1 250/12",
       "2:250/99",
       kNoAction,
       {}},
      {"WRONGPATH=NET third address",
       {"WRONGPATH=NET"},
       " 251/1 252/1 250/12",
       "2:250/99",
       kStopPacket,
       {"2 Msg 7:  origin 250/99 not in path."}},
      {"WRONGPATH=NODE", {"WRONGPATH=NODE"}, " 250/12 250/99", "2:250/99", kNoAction, {}},
      {"WRONGPATH=NODE other node",
       {"WRONGPATH=NODE"},
       " 250/12 250/13",
       "2:250/99",
       kStopPacket,
       {"2 Msg 7:  origin 250/99 not in path."}},
      {"WRONGPATH=NODE always wrong",
       {"WRONGPATH=NODE", "ALWAYSWRONG=250/99"},
       " 250/12 250/13",
       "2:250/99",
       kNoAction,
       {"3 Msg 7 warning:  No PATH check for origin 250/99"}},
      {"on one hop the highest level wins",
       {"LOGONLY", "MYADDRESS=250/12", "STOPMESSAGE", "FORCEDPATH=250/12 TO 250/14"},
       " 250/12 250/13",
       "2:250/12",
       kStopMessage,
       {"2 Msg 7:  250/12 violates ForcedPath"}},
      {"the first hop that fires decides",
       {"LOGONLY", "MYADDRESS=250/12", "STOPMESSAGE", "MYADDRESS=250/13"},
       " 250/12 250/13",
       "2:250/12",
       kLogOnly,
       {"2 Msg 7:  250/12 in loop"}},
  };
  for (const auto& c : cases) {
    std::string text =
        "AREA:X\rbody\r * Origin: x (" + c.origin + ")\rSEEN-BY: 1/1\r\x01PATH:" + c.path + "\r";
    Outcome got = Run(c.config, WithText(text), CheckPath);
    EXPECT_EQ(got.Level, c.level) << c.name;
    EXPECT_EQ(got.Log, c.log) << c.name;
  }
  Outcome none = Run({"MYADDRESS=250/13"}, WithText("AREA:X\rbody\r"), CheckPath);
  EXPECT_EQ(none.Level, kNoAction) << "no PATH, no test";
}

// CIRCULAR=ALL holds a few hundred thousand addresses at once; past them the first
// repeated one is found in passes over the PATH. Either way the walk ends at the first hop
// where anything is found, as a short PATH shows.
TEST_F(Checks, PathsOfAnyLength) {
  const Lines both = {"CIRCULAR=ALL", "FORCEDPATH=9/1 TO 9/2"};
  struct {
    const char* name;
    const char* end;  // the hops after as many different ones as a case is run with
    Lines config;
    Action level;
    Lines log;
  } cases[] = {
      {"no address twice", " 9/9", {"CIRCULAR=ALL"}, kNoAction, {}},
      {"the first address again",
       " 1/1",
       {"CIRCULAR=ALL"},
       kStopPacket,
       {"2 Msg 7:  looped thru 1/1"}},
      {"a bare node continues the net",
       " 1/60001 1",
       {"CIRCULAR=ALL"},
       kStopPacket,
       {"2 Msg 7:  looped thru 1/1"}},
      {"a repeat, then a bad word",
       " 1/3 x/y",
       {"CIRCULAR=ALL"},
       kStopPacket,
       {"2 Msg 7:  looped thru 1/3"}},
      {"a bad word, then a repeat",
       " x/y 1/3",
       {"CIRCULAR=ALL"},
       kNoAction,
       {"3 Msg 7 warning:  has bad path line"}},
      {"a rule fires, then a repeat",
       " 9/1 9/3 1/4",
       both,
       kStopPacket,
       {"2 Msg 7:  9/1 violates ForcedPath"}},
      {"a repeat, then a rule fires",
       " 1/4 9/1 9/3",
       both,
       kStopPacket,
       {"2 Msg 7:  looped thru 1/4"}},
      {"a repeat and a rule at one hop",
       " 9/1 1/5",
       both,
       kStopPacket,
       {"2 Msg 7:  9/1 violates ForcedPath"}},
  };
  for (size_t different : {size_t{12}, FirstRepeat::kHeldAddresses + 10000}) {
    const std::string path = testing_support::PathLines(different);
    for (const auto& c : cases) {
      Outcome got = Run(c.config, WithText("AREA:X\rbody\r" + path + c.end + "\r"), CheckPath);
      EXPECT_EQ(got.Level, c.level) << c.name << " after " << different;
      EXPECT_EQ(got.Log, c.log) << c.name << " after " << different;
    }
  }
}

TEST_F(Checks, HitCountersStartAgainForEveryMessage) {
  // CIRCULAR needs two bad hops within one message: one in each of two messages is none.
  std::string out, err;
  platform::TextOut out_stream(&out), err_stream(&err);
  Log log(out_stream, err_stream);
  Configuration config;
  ASSERT_EQ(ReadConfigurationText("CIRCULAR=250/13\nPACKETS=x\n", config, log).Result,
            ConfigResult::kOk);
  for (int i = 0; i < 2; ++i) {
    pak::PacketMessage m =
        testing_support::ToPacketMessage(WithText("AREA:X\r\x01PATH: 250/13 250/1\r"));
    CheckContext context;
    context.Message = &m;
    EXPECT_EQ(CheckPath(context, config, log), kNoAction) << i;
  }
}

TEST_F(Checks, KnownUser) {
  const PacketAddress node12{0, 250, 12, 0}, node13{0, 250, 13, 0};
  const Lines reported = {"2 Msg 7:  bad packet origin for Test User"};
  struct {
    const char* name;
    std::string from;
    std::string text;
    PacketAddress packet_origin;
    Action level;
    Lines log;
    std::string address = "250/12";  // after FROM
  } cases[] = {
      {"from another system", "Test User", "AREA:X\r", node13, kStopPacket, reported},
      {"from the user's own", "Test User", "AREA:X\r", node12, kNoAction, {}},
      {"case counts", "TEST USER", "AREA:X\r", node13, kNoAction, {}},
      {"netmail is never checked", "Test User", "text\r", node13, kNoAction, {}},
      {"blanks around the name", "  Test User ", "AREA:X\r", node13, kStopPacket, reported},
      // A point's packet is not its boss's, and a zone counts where both name one.
      {"a point of the user's system",
       "Test User",
       "AREA:X\r",
       {2, 250, 12, 7},
       kStopPacket,
       reported},
      {"the user's point", "Test User", "AREA:X\r", {2, 250, 12, 7}, kNoAction, {}, "250/12.7"},
      {"another point",
       "Test User",
       "AREA:X\r",
       {2, 250, 12, 8},
       kStopPacket,
       reported,
       "250/12.7"},
      {"a zone, the header naming none",
       "Test User",
       "AREA:X\r",
       node12,
       kNoAction,
       {},
       "2:250/12"},
      {"the same zone", "Test User", "AREA:X\r", {2, 250, 12, 0}, kNoAction, {}, "2:250/12"},
      {"another zone", "Test User", "AREA:X\r", {1, 250, 12, 0}, kStopPacket, reported, "2:250/12"},
  };
  for (const auto& c : cases) {
    Message m = WithText(c.text);
    m.From = c.from;
    Outcome got =
        Run({"KNOWNUSER=Test User FROM " + c.address}, m, CheckPacketOrigin, c.packet_origin);
    EXPECT_EQ(got.Level, c.level) << c.name;
    EXPECT_EQ(got.Log, c.log) << c.name;
  }
  Message m = WithText("AREA:X\r");
  m.From = "Joe";
  Outcome got =
      Run({"KNOWNUSER=Joe FROM 250/12", "KNOWNUSER=Joe FROM 250/13"}, m, CheckPacketOrigin, node12);
  EXPECT_EQ(got.Level, kStopPacket) << "two entries for one name always differ in one";
}

}  // namespace
}  // namespace pak
