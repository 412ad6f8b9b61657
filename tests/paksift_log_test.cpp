// Where paksift's lines go: the log stream, the screen stream, both or neither; and what
// the log says after an interrupt.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inbound_support.h"
#include "platform/fault.h"
#include "platform/signals.h"
#include "platform/text_out.h"
#include "scanner/driver.h"
#include "sift_support.h"
#include "support/bundle_builder.h"
#include "support/packet_builder.h"

namespace {

using testing_support::Join;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::Sift;
using testing_support::SiftRun;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

const char* const kBanner = testing_support::kSiftBanner;

// A run that writes lines of priorities 1 (a file too short to be a packet), 2 (totals),
// 3 (checking a packet), 4 (the file set) and 6 (the configuration echo).
class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir((dir_ / "in").c_str(), 0755);
    WriteFile(dir_ / "in/a.pkt", "short");
    WriteFile(dir_ / "in/b.pkt",
              testing_support::PacketBuilder().AddNumbered(1).Terminator().Bytes());
  }
  SiftRun Go(const Lines& levels, RunOptions options = {}) {
    return Sift(dir_, Join(levels, {"DATE=BAD", "PACKETS=in/*.pkt"}), options);
  }
  static Lines Priorities(const Lines& lines, std::string_view which) {
    Lines kept;
    for (const std::string& line : lines) {
      if (line.size() > 1 && line[1] == ' ' && which.find(line[0]) != std::string_view::npos) {
        kept.push_back(line);
      }
    }
    return kept;
  }
  TempDir dir_;
};

const Lines kPriority1And2 = {
    "1 Unable to open in/a.pkt: shorter than a packet header (5 bytes)",
    "2 Checked 1 messages in 2 packets.",
    "2 Found 0 bad messages and attempted 0 renames.",
    "2 Moved 0 messages out of 0 packets.",
    "2 Run time: N sec",
};

TEST_F(Routing, RedirectedLogGetsUpToLogLevelScreenUpToScreenLevel) {
  SiftRun run = Go({});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out,
            (Lines{"4 Packet fileset in/*.pkt",
                   "1 Unable to open in/a.pkt: shorter than a packet header (5 bytes)",
                   "3 Checking packet in/b.pkt from 250/12", "2 Checked 1 messages in 2 packets.",
                   "2 Found 0 bad messages and attempted 0 renames.",
                   "2 Moved 0 messages out of 0 packets.", "2 Run time: N sec", ""}));
  EXPECT_EQ(run.Err, Join({kBanner}, kPriority1And2));
}

TEST_F(Routing, ConsoleLogShowsEachLineOnceByScreenLevel) {
  RunOptions terminal;
  terminal.StdoutTerminal = true;
  SiftRun run = Go({}, terminal);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, Join(kPriority1And2, {""}));
  EXPECT_EQ(run.Err, Lines{kBanner});
}

TEST_F(Routing, LogFileOnTheConsoleDeviceIsTheConsole) {
  RunOptions terminal;
  terminal.StderrTerminal = true;  // the terminal of the run, /dev/tty
  SiftRun run = Go({"LOGFILE=/dev/tty"}, terminal);
  EXPECT_EQ(run.ExitCode, 0);
  // The terminal shows the banner and each line of priority 1 and 2 once.
  EXPECT_EQ(run.Out, Join(Join({kBanner}, kPriority1And2), {""}));
}

TEST_F(Routing, ScreenLevelZeroKeepsTheScreenForTheBanner) {
  SiftRun run = Go({"SCREENLEVEL=0"});
  EXPECT_EQ(run.Err, Lines{kBanner});
  EXPECT_EQ(Priorities(run.Out, "1"),
            Lines{"1 Unable to open in/a.pkt: shorter than a packet header (5 bytes)"});
}

TEST_F(Routing, LogLevelSixEchoesTheLinesAfterIt) {
  SiftRun first = Go({"LOGLEVEL=6", "LOGONLY"});
  EXPECT_EQ(Priorities(first.Out, "6"),
            (Lines{"6 Set loglevel to 6", "6 Set action to LogOnly",
                   "6 Will flag unreadable dates as illegal", "6 Added fileset in/*.pkt"}));
  SiftRun last = Sift(dir_, {"LOGONLY", "DATE=BAD", "PACKETS=in/*.pkt", "LOGLEVEL=6"});
  EXPECT_EQ(Priorities(last.Out, "6"), Lines{"6 Set loglevel to 6"});
  EXPECT_EQ(Priorities(last.Err, "6"), Lines{}) << "the screen never gets the echo";
}

TEST_F(Routing, LogLevelZeroWritesOnlyTheClosingEmptyLine) {
  SiftRun run = Go({"LOGLEVEL=0"});
  EXPECT_EQ(run.Out, Lines{""});
  EXPECT_EQ(run.Err, Join({kBanner}, kPriority1And2));
}

TEST_F(Routing, FullDiskEndsTheRunWithItsErrorNumber) {
  RunOptions full;
  full.StdoutFile = "/dev/full";
  SiftRun run = Go({}, full);
  EXPECT_EQ(run.ExitCode, 28) << "ENOSPC";
}

TEST_F(Routing, StampFormat) {
  SiftRun run = Go({});
  // "! 05 Mar 14:03:07 SIFT Unable to open ...": check the raw line's shape.
  std::string raw = run.RawOut.substr(run.RawOut.find("\n") + 1);
  std::string line = raw.substr(0, raw.find('\n'));
  ASSERT_GE(line.size(), 23u);
  EXPECT_EQ(line[0], '!');
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[2])) &&
              std::isdigit(static_cast<unsigned char>(line[3])));
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(line[5])) &&
              std::islower(static_cast<unsigned char>(line[6])));
  EXPECT_EQ(line.substr(11, 1), ":");
  EXPECT_EQ(line.substr(14, 1), ":");
  EXPECT_EQ(line.substr(17, 6), " SIFT ");
  EXPECT_EQ(line.substr(23), "Unable to open in/a.pkt: shorter than a packet header (5 bytes)");
}

// SIGINT while the first packet is renamed, with more packets and two sets of bundles
// ahead: the packet at hand is finished, nothing after it is announced or touched, and the
// last line before the totals names it. On one thread and on four, which judge ahead.
TEST(Interrupts, NothingIsAnnouncedAfterTheSignal) {
  for (const char* jobs : {"1", "4"}) {
    TempDir dir;
    for (const char* sub : {"in", "b1", "b2"}) ::mkdir((dir / sub).c_str(), 0755);
    const std::string packet = testing_support::PacketWithSpam();
    for (const char* name : {"in/a.pkt", "in/b.pkt", "in/c.pkt"}) WriteFile(dir / name, packet);
    for (const char* name :
         {"b1/0000000a.mo0", "b1/0000000b.mo1", "b2/0000000c.tu0", "b2/0000000d.tu1"}) {
      WriteFile(dir / name, testing_support::ZipOf({{"00000001.pkt", packet}}));
    }
    WriteFile(dir / "t.cfg",
              "SUBJECT=free money\nPACKETS=in/*.pkt\nBUNDLES=b1/*.mo?\nBUNDLES=b2/\n");
    const auto before = testing_support::Files(dir / "b1");
    const std::string log_path = dir / "log";
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir.Path().c_str()) != 0) ::_exit(126);
      platform::CatchInterrupts();
      platform::SetFaultHook([](platform::Op op, const std::string& path) {
        if (op == platform::Op::kRename && path == "in/a.pkt") ::raise(SIGINT);
        return 0;
      });
      std::string out, err;
      platform::TextOut out_stream(&out), err_stream(&err);
      const int code = pak::RunSift({"--jobs", jobs, "t.cfg"}, out_stream, err_stream);
      platform::SetFaultHook(nullptr);
      WriteFile(log_path, out);
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 130) << jobs;
    Lines log = testing_support::LogLines(testing_support::ReadFile(log_path));
    auto renamed = std::find(log.begin(), log.end(), "1 Renamed in/a.pkt to in/a.SFT");
    ASSERT_NE(renamed, log.end()) << jobs;
    ASSERT_GE(log.end() - renamed, 2) << jobs;
    EXPECT_EQ(*(renamed + 1), "1 Run interrupted by SIGINT after in/a.pkt") << jobs;
    for (auto line = renamed + 1; line != log.end(); ++line) {
      EXPECT_EQ(line->find("Checking "), std::string::npos) << jobs << ": " << *line;
      EXPECT_EQ(line->find(" fileset "), std::string::npos) << jobs << ": " << *line;
    }
    EXPECT_EQ(testing_support::ListDir(dir / "in"), (Lines{"a.SFT", "b.pkt", "c.pkt"})) << jobs;
    EXPECT_EQ(testing_support::Files(dir / "b1"), before) << jobs;
  }
}

}  // namespace
