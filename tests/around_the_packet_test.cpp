// End-to-end tests of the files around a packet that are not what a program expects: a
// packet another process holds, a FIFO, names with control characters or too long for
// work names, a read-only inbound, a log on a full disk, a file-size limit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sift_support.h"
#include "support/packet_builder.h"

namespace {

using testing_support::Exists;
using testing_support::Join;
using testing_support::ListDir;
using testing_support::Message;
using testing_support::PacketBuilder;
using testing_support::PacketWithSpam;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::Sift;
using testing_support::SiftRun;
using testing_support::Spam;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

bool Has(const Lines& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

class AroundThePacket : public testing_support::InboundTest {
 protected:
  RunResult Trim(const std::vector<std::string>& args, RunOptions options = {}) {
    options.WorkingDirectory = dir_.Path();
    return RunProgram(PAKTRIM_PATH, args, options);
  }
};

// A packet that another process holds is not judged: it is said on the screen, and the run
// ends with 6 ("the scan was not complete"), on which the script around it tosses nothing.
TEST_F(AroundThePacket, APacketInUseIsSkippedAndEndsTheRunWith6) {
  WriteFile(dir_ / "in/a.pkt", PacketWithSpam());
  WriteFile(dir_ / "in/b.pkt", PacketWithSpam());
  testing_support::HeldLock lock(dir_ / "in/a.pkt");
  SiftRun run = Go({"STOPMESSAGE", "SUBJECT=free money", "LOGLEVEL=3"});
  EXPECT_TRUE(Has(run.Out, "1 Packet in/a.pkt is in use, skipped"));
  EXPECT_TRUE(Has(run.Err, "1 Packet in/a.pkt is in use, skipped"));
  EXPECT_TRUE(Has(run.Out, "2 Checked 3 messages in 1 packets."));
  EXPECT_TRUE(Has(run.Out, "1 1 files could not be judged completely!"));
  EXPECT_EQ(run.ExitCode, 6);
  EXPECT_EQ(ReadFile(dir_ / "in/a.pkt"), PacketWithSpam());
  EXPECT_EQ(ListDir(dir_ / "in"), (Lines{"a.pkt", "b.SFT", "b.pkt"}));

  RunResult trim = Trim({"2", "in/a.pkt"});
  EXPECT_EQ(trim.ExitCode, EWOULDBLOCK);
  EXPECT_EQ(trim.Out, "in/a.pkt is in use by another process.\n");
  EXPECT_EQ(ReadFile(dir_ / "in/a.pkt"), PacketWithSpam());
  EXPECT_EQ(ListDir(dir_ / "in"), (Lines{"a.pkt", "b.SFT", "b.pkt"}));
}

// A FIFO never makes a program wait for a writer.
TEST_F(AroundThePacket, AFifoIsNoPacket) {
  ASSERT_EQ(::mkfifo((dir_ / "in/f.pkt").c_str(), 0644), 0);
  RunOptions alarm;
  alarm.Alarm = 10;
  RunResult trim = Trim({"1", "in/f.pkt"}, alarm);
  EXPECT_EQ(trim.ExitCode, EINVAL);
  EXPECT_EQ(trim.Out, "Unable to read in/f.pkt: Invalid argument\nProblem reading file.\n");
  RunOptions view_alarm = alarm;
  view_alarm.WorkingDirectory = dir_.Path();
  EXPECT_NE(RunProgram(PAKVIEW_PATH, {"in/f.pkt"}, view_alarm).Signal, SIGALRM);
  SiftRun run = Go({"SUBJECT=free money"}, alarm);
  EXPECT_EQ(run.ExitCode, 0);
}

// A name with a line end cannot forge a line of the log.
TEST_F(AroundThePacket, ControlCharactersOfNamesAreShownInCaretNotation) {
  const std::string name = "fake\n! 24 Dec 07:00:00 SIFT Renamed x.pkt\x1b[2J.pkt";
  WriteFile(dir_ / ("in/" + name), PacketWithSpam());
  SiftRun run = Go({"SUBJECT=free money"});
  EXPECT_EQ(run.ExitCode, 3);
  const std::string shown = "in/fake^J! 24 Dec 07:00:00 SIFT Renamed x.pkt^[[2J";
  EXPECT_TRUE(Has(run.Out, "1 Renamed " + shown + ".pkt to " + shown + ".SFT"));
  for (const std::string& line : run.Out) {
    EXPECT_TRUE(line.empty() || std::isdigit(static_cast<unsigned char>(line[0]))) << line;
  }
}

// Names so long that the work names of a move would not fit still let the move go through.
TEST_F(AroundThePacket, AMoveOutOfAPacketWithALongName) {
  const std::string name = std::string(240, 'p') + ".pkt";
  WriteFile(dir_ / ("in/" + name), PacketWithSpam());
  SiftRun run = Go({"STOPMESSAGE", "SUBJECT=free money"});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(ListDir(dir_ / "in"), (Lines{std::string(240, 'p') + ".SFT", name}));
  EXPECT_EQ(ReadFile(dir_ / ("in/" + name)),
            PacketBuilder().Add(Message()).Add(Message()).Terminator().Bytes());
}

// A rename that fails for a reason another name cannot mend is tried once.
TEST_F(AroundThePacket, AReadOnlyInboundGivesOneLinePerPacket) {
  WriteFile(dir_ / "in/a.pkt", PacketWithSpam());
  WriteFile(dir_ / "in/b.pkt", PacketWithSpam());
  ::chmod((dir_ / "in").c_str(), 0555);
  testing_support::GiveToUnprivileged(dir_.Path());
  RunOptions unprivileged;
  unprivileged.Unprivileged = true;
  SiftRun run = Go({"SUBJECT=free money"}, unprivileged);
  EXPECT_EQ(run.ExitCode, 5);
  Lines failures;
  for (const std::string& line : run.Out) {
    if (line.rfind("1 ", 0) == 0) failures.push_back(line);
  }
  EXPECT_EQ(failures,
            (Lines{"1 Rename of in/a.pkt to in/a.SFT FAILED: Permission denied",
                   "1 Rename of in/b.pkt to in/b.SFT FAILED: Permission denied",
                   "1 2 rename attempts failed!", "1 2 packets couldn't be renamed at all!"}));
}

// A log that cannot take a line stops the run after the packet it is on, and ends it with
// the error's number. A failure before the first packet changes no packet.
TEST_F(AroundThePacket, AFullLogEndsTheRunAfterThePacketItIsOn) {
  const Lines config = {"SUBJECT=free money", "PACKETS=in/*.pkt"};
  // Where the log of a whole run has the line of the first packet's rename behind it.
  TempDir reference;
  ::mkdir((reference / "in").c_str(), 0755);
  for (const char* name : {"in/a.pkt", "in/b.pkt", "in/c.pkt"}) {
    WriteFile(reference / name, PacketWithSpam());
  }
  Sift(reference, Join({"LOGFILE=run.log"}, config));
  const std::string log = ReadFile(reference / "run.log");
  const size_t renamed = log.find("Renamed in/a.pkt");
  ASSERT_NE(renamed, std::string::npos) << log;
  const long first_packet = static_cast<long>(log.find('\n', renamed) + 1);

  struct {
    const char* name;
    const char* log_file;
    long size_limit;  // -1: none
    int exit_code;
    const char* failure;  // on the screen
    Lines left;
  } cases[] = {
      {"a full disk at the first line",
       "/dev/full",
       -1,
       28,
       "Unable to write /dev/full: No space left on device",
       {"a.pkt", "b.pkt", "c.pkt"}},
      {"a file-size limit at the first line",
       "run.log",
       20,
       27,
       "Unable to write run.log: File too large",
       {"a.pkt", "b.pkt", "c.pkt"}},
      {"a file-size limit within the second packet's lines",
       "run.log",
       first_packet + 1,
       27,
       "Unable to write run.log: File too large",
       {"a.SFT", "b.SFT", "c.pkt"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    for (const char* name : {"in/a.pkt", "in/b.pkt", "in/c.pkt"}) {
      WriteFile(dir / name, PacketWithSpam());
    }
    RunOptions options;
    options.FileSizeLimit = c.size_limit;
    SiftRun run = Sift(dir, Join({std::string("LOGFILE=") + c.log_file}, config), options);
    EXPECT_EQ(run.ExitCode, c.exit_code) << c.name;
    Lines left = ListDir(dir / "in");
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_TRUE(Has(run.Err, c.failure)) << c.name;
  }
}

// A write past the file-size limit is a failed write, not the end of the program.
TEST_F(AroundThePacket, AFileSizeLimitFailsTheMoveAndKeepsThePacket) {
  Message big = Spam();
  big.Text = std::string(300000, 'x');
  std::string bytes = PacketBuilder().Add(Message()).Add(big).Add(Message()).Terminator().Bytes();
  WriteFile(dir_ / "in/a.pkt", bytes);
  RunOptions limited;
  limited.FileSizeLimit = 200000;
  SiftRun run = Go({"STOPMESSAGE", "SUBJECT=free money"}, limited);
  EXPECT_EQ(run.ExitCode, 5);
  EXPECT_TRUE(Has(run.Out, "1 Error writing in/a.SFT: File too large"));
  EXPECT_TRUE(Has(run.Out, "1 Error moving bad messages!"));
  EXPECT_EQ(ReadFile(dir_ / "in/a.pkt"), bytes);
  EXPECT_EQ(ListDir(dir_ / "in"), Lines{"a.pkt"});
}

}  // namespace
