#include "checks/packet_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "checks/path_repeats.h"
#include "config/config.h"
#include "platform/fault.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/packet_builder.h"

namespace pak {
namespace {

using testing_support::LogLines;
using testing_support::Message;
using testing_support::PacketBuilder;
using Lines = std::vector<std::string>;

PacketScanResult Figures(uint32_t messages, uint32_t bad, size_t moves) {
  PacketScanResult r;
  r.MessageCount = messages;
  r.BadCount = bad;
  r.BadPercentage = messages ? bad * 100.0 / messages : 0;
  for (size_t n = 1; n <= moves; ++n) r.Moves.push_back(static_cast<uint32_t>(n));
  return r;
}

TEST(DecidePacketAction, EveryCase) {
  struct {
    const char* name;
    uint32_t messages, bad;
    size_t moves;
    int16_t count, percent;
    PacketAction action;
  } cases[] = {
      {"defaults, one StopPacket of 10", 10, 1, 0, 5, 0, PacketAction::kRename},
      {"20% does not beat 20%", 10, 2, 2, 5, 20, PacketAction::kKeep},
      {"3 StopMessage of 10 beat 20%", 10, 3, 3, 5, 20, PacketAction::kMoveOut},
      {"a StopPacket among StopMessages", 10, 3, 2, 5, 0, PacketAction::kRename},
      {"every message to be moved", 4, 4, 4, 5, 0, PacketAction::kRename},
      {"only LogOnly findings", 10, 0, 0, 5, 0, PacketAction::kKeep},
      {"Count -1, no messages", 0, 0, 0, -1, 0, PacketAction::kRename},
      {"Count -1, no bad message", 5, 0, 0, -1, 100, PacketAction::kKeep},
      {"33.3% beats 33%", 3, 1, 1, 5, 33, PacketAction::kMoveOut},
      {"bad count beats count", 100, 6, 6, 5, 100, PacketAction::kMoveOut},
      {"bad count equal to count", 100, 5, 5, 5, 100, PacketAction::kKeep},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecidePacketAction(Figures(c.messages, c.bad, c.moves), c.count, c.percent), c.action)
        << c.name;
  }
}

// Scans one packet under a configuration and gives the figures, the moves and the log.
class Scan : public ::testing::Test {
 protected:
  struct Outcome {
    PacketScanResult Result;
    Lines Log;
    Lines Screen;
  };

  Outcome Run(const Lines& config_lines, const std::string& packet,
              const std::string& name = "p.pkt") {
    std::string file;
    for (const std::string& line : config_lines) file += line + "\n";
    if (!packet.empty() || name == "p.pkt") testing_support::WriteFile(dir_ / "p.pkt", packet);
    std::string out, err;
    platform::TextOut out_stream(&out), err_stream(&err);
    Log log(out_stream, err_stream);
    Configuration config;
    ConfigResult read = ReadConfigurationText(file + "PACKETS=x\n", config, log);
    EXPECT_EQ(read.Result, ConfigResult::kOk) << read.Message;
    out.clear();
    err.clear();
    Outcome outcome;
    outcome.Result = CheckPacket(config, log, dir_ / name);
    outcome.Log = LogLines(out);
    outcome.Screen = LogLines(err);
    return outcome;
  }

  testing_support::TempDir dir_;
};

Message Spam(const std::string& subject) {
  Message m;
  m.Subject = subject;
  return m;
}

TEST_F(Scan, VerdictsCountsAndMoves) {
  PacketBuilder b(12, 250);
  b.Add(Message()).Add(Spam("buy cheap")).Add(Message()).Add(Spam("free money")).Terminator();
  Outcome got = Run({"LOGONLY", "SUBJECT=cheap", "STOPMESSAGE", "SUBJECT=money"}, b.Bytes());
  EXPECT_EQ(got.Result.OriginText, "250/12");
  EXPECT_EQ(got.Result.MessageCount, 4u);
  EXPECT_EQ(got.Result.BadCount, 1u);
  EXPECT_DOUBLE_EQ(got.Result.BadPercentage, 25.0);
  EXPECT_EQ(got.Result.Moves, MoveList{4});
  EXPECT_TRUE(got.Result.AnyFlagged);
  EXPECT_EQ(got.Log, (Lines{"3 Checking packet " + dir_ / "p.pkt" + " from 250/12",
                            "2 Msg 2:  found CHEAP", "2 Msg 4:  found MONEY"}));
}

TEST_F(Scan, EveryFindingIsReportedAndTheHighestLevelWins) {
  Message m;
  m.DateTime = "not a date";
  m.Subject = "free money";
  Outcome got = Run({"LOGONLY", "SUBJECT=money", "STOPMESSAGE", "DATE=BAD"},
                    PacketBuilder().Add(m).Terminator().Bytes());
  EXPECT_EQ(got.Result.Moves, MoveList{1});
  EXPECT_EQ(got.Result.BadCount, 1u);
  ASSERT_EQ(got.Log.size(), 3u);
  EXPECT_EQ(got.Log[1], "2 Msg 1:  found MONEY");
  EXPECT_EQ(got.Log[2].substr(0, 26), "2 Msg 1:  Unreadable date ");
}

TEST_F(Scan, TheFirstBadMessagesAreListedOnBothStreams) {
  PacketBuilder b;
  for (int i = 0; i < 5; ++i) b.Add(Spam("money"));
  b.Terminator();
  Outcome got = Run({"LOGBADMSG=2", "SCREENLEVEL=0", "LOGLEVEL=0", "SUBJECT=money"}, b.Bytes());
  // Each listing is a separator, five header lines, a separator, one text line and a
  // separator, every line led by a priority-6 stamp.
  EXPECT_EQ(got.Log.size(), 2u * 9);
  EXPECT_EQ(got.Screen.size(), 2u * 9);
  EXPECT_EQ(got.Log[0], "6 -------------------------");
  EXPECT_EQ(got.Log[4], "6 Subject:     money");
  EXPECT_EQ(got.Log[7], "6   1:Hello world");
  Outcome none = Run({"LOGBADMSG=-1", "LOGLEVEL=0", "SUBJECT=money"}, b.Bytes());
  EXPECT_EQ(none.Log, Lines{});
}

TEST_F(Scan, IgnoredPacketIsNotRead) {
  PacketBuilder b(0xC, 0xFA);
  b.Add(Spam("money")).Terminator();
  Outcome got = Run({"IGNORE_PKT_FROM=250/12", "SUBJECT=money"}, b.Bytes());
  EXPECT_EQ(got.Result.MessageCount, 0u);
  EXPECT_EQ(got.Result.OriginText, "250/12");
  EXPECT_EQ(got.Log, Lines{"3 Ignored packet " + dir_ / "p.pkt" + " from 250/12"});
  EXPECT_FALSE(got.Result.AnyFlagged);
}

TEST_F(Scan, NoPacketAndBytesNotRead) {
  Outcome gone = Run({"SUBJECT=money"}, "", "gone.pkt");
  EXPECT_EQ(gone.Log,
            Lines{"1 Unable to open " + dir_ / "gone.pkt" + ": No such file or directory"});
  EXPECT_TRUE(gone.Result.Unreadable);
  Outcome short_file = Run({"SUBJECT=money"}, std::string(57, 'x'));
  EXPECT_EQ(short_file.Log, Lines{"1 Unable to open " + dir_ / "p.pkt" +
                                  ": shorter than a packet header (57 bytes)"});
  EXPECT_EQ(short_file.Result.OriginText, "");
  EXPECT_FALSE(short_file.Result.Unreadable) << "read whole: it holds no message";

  PacketBuilder b;
  b.AddNumbered(2).Terminator().Raw("0123456789");
  Outcome tail = Run({"SUBJECT=money"}, b.Bytes());
  EXPECT_EQ(tail.Result.MessageCount, 2u);
  EXPECT_EQ(tail.Log.back(), "1 10 bytes not read in " + dir_ / "p.pkt");
}

// A message that cannot be judged whole (its PATH holds too many addresses to be searched in
// memory, and the scratch file for them cannot be made) is not counted as judged, nor is its
// packet: the messages after it are not read.
TEST_F(Scan, AMessageThatCannotBeJudgedLeavesItsPacketUnjudged) {
  Message long_path;
  long_path.Text = "AREA:X\r" + testing_support::PathLines(FirstRepeat::kHeldAddresses + 1) + "\r";
  const std::string packet =
      PacketBuilder().Add(Message()).Add(long_path).Add(Spam("money")).Terminator().Bytes();
  platform::SetFaultHook([](platform::Op op, const std::string& path) {
    return op == platform::Op::kOpen && path == "/tmp" ? ENOSPC : 0;
  });
  Outcome got = Run({"CIRCULAR=ALL", "SUBJECT=money"}, packet);
  platform::SetFaultHook(nullptr);
  EXPECT_TRUE(got.Result.Unreadable);
  EXPECT_EQ(got.Result.MessageCount, 1u);
  EXPECT_EQ(got.Result.BadCount, 0u) << "the spam after it is not read";
  ASSERT_GE(got.Log.size(), 2u);
  EXPECT_EQ(got.Log[1], "1 Unable to read " + dir_ / "p.pkt" + ": No space left on device");

  Outcome searched = Run({"CIRCULAR=ALL", "SUBJECT=money"}, packet);
  EXPECT_FALSE(searched.Result.Unreadable);
  EXPECT_EQ(searched.Result.MessageCount, 3u);
  EXPECT_EQ(searched.Result.BadCount, 1u);
}

}  // namespace
}  // namespace pak
