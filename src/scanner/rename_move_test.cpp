#include "scanner/rename_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "packet/packet_file.h"
#include "platform/fault.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/packet_builder.h"
#include "util/words.h"

namespace pak {
namespace {

using testing_support::ListDir;
using testing_support::LogLines;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

TEST(NextExtension, NumberedVariants) {
  struct {
    int n;
    const char* extension;
    const char* next;
  } cases[] = {
      {1, "SFT", "SF1"}, {9, "SFT", "SF9"}, {10, "SFT", "S10"}, {99, "SFT", "S99"},
      {100, "SFT", "100"}, {998, "SFT", "998"}, {1, "X", "X1"}, {10, "X", "X10"},
      {100, "X", "100"}, {5, "", "5"}, {1, "AB", "AB1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextExtension(c.n, Text(c.extension)), c.next) << c.n << " " << c.extension;
  }
}

// Runs a rename or move in a temporary directory with a captured log.
class RenameMove : public ::testing::Test {
 protected:
  RenameMove() : out_stream_(&out_), err_stream_(&err_), log_(out_stream_, err_stream_) {}

  ScanRun Run() { return ScanRun{config_, log_, totals_}; }
  Lines Logged() {
    Lines lines = LogLines(out_);
    out_.clear();
    return lines;
  }

  TempDir dir_;
  std::string out_, err_;
  platform::TextOut out_stream_, err_stream_;
  Log log_;
  Configuration config_;
  RunTotals totals_;
};

TEST_F(RenameMove, RenameTakesTheFirstFreeName) {
  WriteFile(dir_ / "0000abcd.pkt", "packet");
  WriteFile(dir_ / "0000abcd.SFT", "older");
  ScanRun run = Run();
  RenamePacket(run, dir_ / "0000abcd.pkt");
  EXPECT_EQ(Logged(), (Lines{"1 Rename of " + dir_ / "0000abcd.pkt" + " to " + dir_ /
                                 "0000abcd.SFT FAILED",
                             "1 Renamed " + dir_ / "0000abcd.pkt" + " to " + dir_ /
                                 "0000abcd.SF1"}));
  EXPECT_EQ(ReadFile(dir_ / "0000abcd.SFT"), "older");
  EXPECT_EQ(ReadFile(dir_ / "0000abcd.SF1"), "packet");
  EXPECT_EQ(totals_.RenameAttemptsFailed, 1);
  EXPECT_EQ(totals_.PacketsNotRenamed, 0);
}

TEST_F(RenameMove, RenameWithoutExtensionAndWithAOneLetterOne) {
  WriteFile(dir_ / "PACKET", "packet");
  config_.Settings.Extension = "X";
  ScanRun run = Run();
  RenamePacket(run, dir_ / "PACKET");
  EXPECT_EQ(ListDir(dir_.Path()), Lines{"PACKET.X"});
}

TEST_F(RenameMove, RenameGivesUpAfter999Names) {
  ScanRun run = Run();
  RenamePacket(run, dir_ / "missing.pkt");
  Lines lines = Logged();
  ASSERT_EQ(lines.size(), 999u);
  EXPECT_EQ(lines.back(), "1 Rename of " + dir_ / "missing.pkt" + " to " + dir_ /
                              "missing.998 FAILED");
  EXPECT_EQ(totals_.RenameAttemptsFailed, 999);
  EXPECT_EQ(totals_.PacketsNotRenamed, 1);
}

// Five numbered messages and a tail; the packet with only the given messages.
struct FivePackets {
  explicit FivePackets(const std::string& tail, bool terminator = true) {
    builder.AddNumbered(5);
    if (terminator) builder.Terminator();
    builder.Raw(tail);
  }
  std::string With(const std::vector<int>& numbers) const { return builder.Only(numbers); }
  PacketBuilder builder;
};

TEST_F(RenameMove, MoveLeavesBothPacketsByteForByte) {
  struct {
    const char* name;
    std::string tail;
    bool terminator;
  } cases[] = {
      {"terminator", "", true},
      {"ten bytes after the terminator", "0123456789", true},
      {"no terminator", "", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FivePackets packet(c.tail, c.terminator);
    std::string path = dir / "0000abcd.pkt";
    WriteFile(path, packet.builder.Bytes());
    ::chmod(path.c_str(), 0640);
    ScanRun run = Run();
    MoveBadMessages(run, path, MoveList{2, 4});
    EXPECT_EQ(ReadFile(dir / "0000abcd.SFT"), packet.With({2, 4})) << c.name;
    EXPECT_EQ(ReadFile(path), packet.With({1, 3, 5})) << c.name;
    EXPECT_EQ(ListDir(dir.Path()), (Lines{"0000abcd.SFT", "0000abcd.pkt"})) << c.name;
    EXPECT_EQ(Logged(), Lines{"1 2 bad messages moved from " + path + " to " + dir /
                              "0000abcd.SFT"})
        << c.name;
    struct stat st;
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << c.name << ": the packet keeps its permissions";
  }
}

TEST_F(RenameMove, MoveUsesTheNextNameWhenTaken) {
  FivePackets packet("");
  std::string path = dir_ / "0000abcd.pkt";
  WriteFile(path, packet.builder.Bytes());
  WriteFile(dir_ / "0000abcd.SFT", "taken");
  ScanRun run = Run();
  MoveBadMessages(run, path, MoveList{1});
  EXPECT_EQ(Logged(), (Lines{"1 File " + dir_ / "0000abcd.SFT" + " already exists.",
                             "1 1 bad messages moved from " + path + " to " + dir_ /
                                 "0000abcd.SF1"}));
  EXPECT_EQ(ReadFile(dir_ / "0000abcd.SF1"), packet.With({1}));
  EXPECT_EQ(ReadFile(dir_ / "0000abcd.SFT"), "taken");
  EXPECT_EQ(totals_.RenameAttemptsFailed, 1);
}

TEST_F(RenameMove, MoveGivesUpAfter999Names) {
  FivePackets packet("");
  std::string path = dir_ / "0000abcd.pkt";
  WriteFile(path, packet.builder.Bytes());
  WriteFile(dir_ / "0000abcd.SFT", "");
  for (int n = 1; n < 999; ++n) {
    WriteFile(ReplaceExtension(path, NextExtension(n, Text("SFT")).View()), "");
  }
  ScanRun run = Run();
  MoveBadMessages(run, path, MoveList{1});
  Lines lines = Logged();
  ASSERT_EQ(lines.size(), 999u);
  EXPECT_EQ(lines.back(), "1 File " + dir_ / "0000abcd.998" + " already exists.");
  EXPECT_EQ(totals_.RenameAttemptsFailed, 999);
  EXPECT_EQ(totals_.PacketsNotRenamed, 1);
  EXPECT_EQ(ReadFile(path), packet.builder.Bytes());
}

TEST_F(RenameMove, MoveFromAPacketThatCannotBeOpenedForWriting) {
  FivePackets packet("");
  std::string path = dir_ / "0000abcd.pkt";
  WriteFile(path, packet.builder.Bytes());
  int opens = 0;
  // The second open is the packet itself (the first creates the new packet).
  platform::SetFaultHook([&](platform::Op op, const std::string&) {
    return op == platform::Op::kOpen && ++opens == 2 ? EACCES : 0;
  });
  ScanRun run = Run();
  MoveBadMessages(run, path, MoveList{1});
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(Logged(), Lines{"1 Can't read packet " + path});
  EXPECT_EQ(ListDir(dir_.Path()), Lines{"0000abcd.pkt"});
  EXPECT_EQ(ReadFile(path), packet.builder.Bytes());
  EXPECT_EQ(totals_.RenameAttemptsFailed, 0);
}

TEST_F(RenameMove, AFailedRenameIsLoggedAndTheNextNameTried) {
  for (int k = 1; k <= 3; ++k) {
    TempDir dir;
    WriteFile(dir / "p.pkt", "packet");
    int renames = 0;
    platform::SetFaultHook([&](platform::Op op, const std::string&) {
      return op == platform::Op::kRename && ++renames <= k ? EIO : 0;
    });
    RunTotals totals;
    ScanRun run{config_, log_, totals};
    RenamePacket(run, dir / "p.pkt");
    platform::SetFaultHook(nullptr);
    Lines logged = Logged();
    ASSERT_EQ(logged.size(), static_cast<size_t>(k) + 1);
    EXPECT_EQ(logged[0], "1 Rename of " + dir / "p.pkt" + " to " + dir / "p.SFT FAILED");
    EXPECT_EQ(totals.RenameAttemptsFailed, k);
    std::string renamed = k == 1 ? "p.SF1" : k == 2 ? "p.SF2" : "p.SF3";
    EXPECT_EQ(ListDir(dir.Path()), Lines{renamed});
    EXPECT_EQ(ReadFile(dir / renamed), "packet");
  }
}

// Every message of a packet, by its bytes, from every packet file in a directory.
std::map<std::string, int> MessagesOnDisk(const std::string& dir) {
  std::map<std::string, int> found;
  for (const std::string& name : ListDir(dir)) {
    BufferedStream stream(dir + "/" + name, StreamMode::kRead, 4096);
    PacketFile packet(stream);
    if (!packet.Open()) continue;
    for (;;) {
      uint64_t start = stream.Position();
      std::unique_ptr<PacketMessage> m = packet.NextMessage();
      if (!m) break;
      ++found[ReadFile(dir + "/" + name).substr(start, stream.Position() - start)];
    }
  }
  return found;
}

const char* OpName(platform::Op op) {
  static const char* names[] = {"open",     "read", "write", "seek",   "size",
                                "truncate", "sync", "close", "rename", "erase"};
  return names[static_cast<int>(op)];
}

// Each file operation of a move fails in turn. Whatever fails, every message stays whole
// in a packet on disk, the packet is never shortened, and the failure is logged at
// priority 1 with the name of a file; a move that went through leaves no message twice.
TEST(MoveFaults, NoFailureLosesAMessage) {
  FivePackets packet("tail");
  std::vector<std::string> originals;
  for (int n = 1; n <= 5; ++n) {
    std::string one = packet.With({n});
    originals.push_back(one.substr(58, one.size() - 58 - 6));
  }
  for (int k = 1;; ++k) {
    TempDir dir;
    std::string path = dir / "0000abcd.pkt";
    WriteFile(path, packet.builder.Bytes());
    std::string out, err;
    platform::TextOut out_stream(&out), err_stream(&err);
    Log log(out_stream, err_stream);
    Configuration config;
    RunTotals totals;
    ScanRun run{config, log, totals};
    int calls = 0;
    platform::Op failed = platform::Op::kOpen;
    platform::SetFaultHook([&](platform::Op op, const std::string&) {
      if (++calls != k) return 0;
      failed = op;
      return EIO;
    });
    MoveBadMessages(run, path, MoveList{2, 4});
    platform::SetFaultHook(nullptr);
    std::string label = "failure " + std::to_string(k) + " (" + OpName(failed) + ")";

    std::map<std::string, int> on_disk = MessagesOnDisk(dir.Path());
    for (const std::string& message : originals) {
      EXPECT_GE(on_disk[message], 1) << label;
    }
    std::string source = ReadFile(path);
    EXPECT_TRUE(source == packet.builder.Bytes() || source == packet.With({1, 3, 5})) << label;
    Lines logged = LogLines(out);
    ASSERT_FALSE(logged.empty()) << label;
    bool named = false;
    for (const std::string& line : logged) {
      named = named || (line.substr(0, 2) == "1 " && line.find(dir.Path()) != std::string::npos);
    }
    EXPECT_TRUE(named) << label << ": a priority-1 line names the file";
    const std::string kMoved = "1 2 bad messages moved from " + path + " to ";
    bool moved = logged.back().substr(0, kMoved.size()) == kMoved;
    if (moved) {
      for (const std::string& message : originals) EXPECT_EQ(on_disk[message], 1) << label;
      EXPECT_EQ(ReadFile(logged.back().substr(kMoved.size())), packet.With({2, 4})) << label;
    } else {
      EXPECT_EQ(source, packet.builder.Bytes()) << label;
    }
    if (failed != platform::Op::kErase) {
      for (const std::string& name : ListDir(dir.Path())) {
        EXPECT_NE(name[0], '.') << label << ": a work file is left";
      }
      if (!moved) {
        EXPECT_EQ(ListDir(dir.Path()), Lines{"0000abcd.pkt"}) << label;
      }
    }
    if (calls < k) {
      EXPECT_TRUE(moved) << "the run without a failure";
      EXPECT_GT(k, 10);
      break;
    }
  }
}

}  // namespace
}  // namespace pak
