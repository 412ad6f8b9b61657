#include "scanner/config.h"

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
  ASSERT_EQ(config_.HitLists.List(StopMessage).size(), 1u);
  EXPECT_EQ(*config_.HitLists.List(StopMessage)[0].Pattern, "X");
  ASSERT_EQ(config_.HitLists.List(LogOnly).size(), 1u);
  EXPECT_EQ(*config_.HitLists.List(LogOnly)[0].Pattern, "Y");
  EXPECT_EQ(config_.Settings.OneOriginLevel, LogOnly);
  EXPECT_EQ(config_.IllegalDates.List(StopPacket), std::vector<int32_t>{DayNumber(1, 1, 1994)});
  EXPECT_EQ(config_.KnownUsers.List(StopPacket).size(), 1u);
  EXPECT_EQ(config_.PathRules.List(StopPacket).size(), 1u);
  EXPECT_EQ(config_.Settings.CurrentAction, StopPacket);
}

TEST_F(ReadConfig, AgeSetsTheLegalWindowFromToday) {
  log_.LogLevel = 6;
  ASSERT_EQ(Read({"AGE=30", "LOGONLY", "AGE=-1", "PACKETS=p"}).Result, ConfigResult::kOk);
  EXPECT_EQ(config_.Settings.OldestLegalDate, DayNumber(22, 11, 2026));
  EXPECT_EQ(config_.Settings.NewestLegalDate, DayNumber(23, 12, 2026));
  EXPECT_EQ(config_.Settings.AgeLevel, LogOnly) << "both AGE lines share one level";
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
  EXPECT_EQ(config_.HitLists.List(StopPacket)[0].Pattern->Length(), 250u);
}

// The address keywords, each as one line of a configuration read at LogLevel 6: whether
// the line is taken, and the confirmations it writes (also those of a line that then fails).
class AddressEntries : public ReadConfig {
 protected:
  struct Entry {
    bool Ok;
    Lines Confirmations;
  };
  Entry Take(const std::string& line, Action level = StopPacket) {
    const char* action = level == LogOnly ? "LOGONLY" : level == StopMessage ? "STOPMESSAGE"
                                                                             : "STOPPACKET";
    log_.LogLevel = 6;
    config_ = Configuration();
    out_.clear();
    ConfigResult read =
        ReadConfigurationText(std::string(action) + "\n" + line + "\nPACKETS=p\nSUBJECT=s\n",
                              config_, log_);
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
      {"  250/12   251/1  ", true, {"Ignoring bad origin from 250/12",
                                    "Ignoring bad origin from 251/1"}},
  };
  for (const auto& c : cases) {
    Entry entry = Take(std::string("ALWAYSWRONG=") + c.value);
    EXPECT_EQ(entry.Ok, c.ok) << c.value;
    EXPECT_EQ(entry.Confirmations, c.confirmations) << c.value;
  }
  Entry entry = Take("IGNORE_PKT_FROM=0xFA/0xC");
  EXPECT_TRUE(entry.Ok);
  EXPECT_EQ(entry.Confirmations, Lines{"Ignoring packets from 250/12"});
  EXPECT_EQ(config_.IgnorePktFromList, (std::vector<NetNode>{NetNode{250, 12}}));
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
  Take("FORCEDPATH=250/12 to 13 14", StopMessage);
  ASSERT_EQ(config_.PathRules.List(StopMessage).size(), 1u);
  const PathRule& rule = config_.PathRules.List(StopMessage)[0];
  EXPECT_EQ(rule.Kind, ForcedPath);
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
  EXPECT_EQ(config_.PathRules.List(StopPacket).at(0).Index, 0);
  EXPECT_EQ(config_.PathRules.List(LogOnly).at(0).Index, 1);
  EXPECT_EQ(config_.PathRules.List(StopMessage).at(0).Index, 2);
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
    ASSERT_EQ(config_.KnownUsers.List(StopPacket).size(), 1u);
    EXPECT_EQ(config_.KnownUsers.List(StopPacket)[0].Name, c.name);
  }
}

TEST_F(AddressEntries, WrongPath) {
  struct {
    const char* value;
    bool ok;
    uint8_t mode;
  } cases[] = {{"NET", true, 1}, {"node", true, 2}, {"Node", true, 2}, {"both", false, 0},
               {"", false, 0}};
  for (const auto& c : cases) {
    Entry entry = Take(std::string("WRONGPATH=") + c.value, LogOnly);
    EXPECT_EQ(entry.Ok, c.ok) << c.value;
    EXPECT_EQ(config_.Settings.WrongPathMode, c.mode) << c.value;
    if (c.ok) {
      EXPECT_EQ(config_.Settings.WrongPathLevel, LogOnly);
      EXPECT_EQ(entry.Confirmations.at(0).substr(0, 42),
                "Will check that first PATH matches Origin ");
    }
  }
}

}  // namespace
}  // namespace pak
