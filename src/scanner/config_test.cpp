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

}  // namespace
}  // namespace pak
