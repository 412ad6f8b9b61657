// paksift's listing of bad messages in UTF-8 on a terminal, and as bytes everywhere else.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sift_support.h"
#include "support/packet_builder.h"

namespace {

using testing_support::Message;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::Sift;
using testing_support::SiftRun;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

// The listing of the one bad message of the run, as the log and the screen show it.
const Lines kBytes = {"6 From:        \x88\xA2\xA0\xAD at 250/12",
                      "6 Subject:     FREE MONEY \x8F\xE0\xA8\xA2\xA5\xE2",
                      "6   1:\x01"
                      "CHRS: CP866 2",
                      "6   2:\xA4\xA0 \x1B"};
const Lines kUtf8 = {"6 From:        Иван at 250/12", "6 Subject:     FREE MONEY Привет",
                     "6   1:^ACHRS: CP866 2", "6   2:да ^["};

// Whether every line of listing is among lines, in its order.
bool Holds(const Lines& lines, const Lines& listing) {
  auto at = lines.begin();
  for (const std::string& line : listing) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) return false;
  }
  return true;
}

class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir((dir_ / "in").c_str(), 0755);
    Message m;
    m.From = "\x88\xA2\xA0\xAD";
    m.Subject = "FREE MONEY \x8F\xE0\xA8\xA2\xA5\xE2";
    m.Text =
        "\x01"
        "CHRS: CP866 2\r\xA4\xA0 \x1B\r";
    WriteFile(dir_ / "in/a.pkt", PacketBuilder().Add(m).Terminator().Bytes());
  }
  SiftRun Go(RunOptions options) {
    options.Environment = {"LC_ALL=C.UTF-8"};
    return Sift(dir_, {"LOGONLY", "LOGBADMSG=1", "SUBJECT=free money", "PACKETS=in/*.pkt"},
                options);
  }
  TempDir dir_;
};

TEST_F(Listing, TheScreenOnATerminalInUtf8TheLogFileInBytes) {
  RunOptions options;
  options.StderrTerminal = true;
  options.StdoutFile = dir_ / "log.txt";
  SiftRun run = Go(options);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(Holds(run.Out, kUtf8)) << run.RawOut;
  EXPECT_TRUE(Holds(testing_support::LogLines(ReadFile(dir_ / "log.txt")), kBytes));
}

TEST_F(Listing, TheLogOnATerminalInUtf8TheScreenInAPipeInBytes) {
  RunOptions options;
  options.StdoutTerminal = true;
  SiftRun run = Go(options);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(Holds(run.Out, kUtf8)) << run.RawOut;
  EXPECT_TRUE(Holds(run.Err, kBytes));
}

}  // namespace
