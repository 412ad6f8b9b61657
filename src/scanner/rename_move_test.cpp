#include "scanner/rename_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "checks/packet_scan.h"
#include "inbound/recovery.h"
#include "platform/fault.h"
#include "scanner/totals.h"
#include "support/faults.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/packet_builder.h"
#include "util/file_names.h"

namespace pak {
namespace {

using testing_support::ListDir;
using testing_support::LogLines;
using testing_support::MessagesInDirectory;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

// Runs a rename or move in a temporary directory with a captured log, on a packet locked
// as the driver locks it.
class RenameMove : public ::testing::Test {
 protected:
  RenameMove() : out_stream_(&out_), err_stream_(&err_), log_(out_stream_, err_stream_) {}
  ~RenameMove() override { platform::SetFaultHook(nullptr); }

  Lines Logged() {
    Lines lines = LogLines(out_);
    out_.clear();
    return lines;
  }
  void Rename(const std::string& path) {
    LockedPacket packet;
    ASSERT_EQ(packet.Open(path), LockedPacket::kLocked) << path;
    CountRename(totals_, RenamePacket(packet, extension_, log_));
  }
  bool Move(const std::string& path, const MoveList& moves) {
    LockedPacket packet;
    EXPECT_EQ(packet.Open(path), LockedPacket::kLocked) << path;
    const MoveOutcome moved = MoveBadMessages(packet, moves, extension_, log_);
    CountMove(totals_, moved);
    return !moved.Name.empty();
  }

  TempDir dir_;
  std::string out_, err_;
  platform::TextOut out_stream_, err_stream_;
  Log log_;
  Text extension_ = "SFT";
  RunTotals totals_;
};

TEST_F(RenameMove, RenameTakesTheFirstFreeName) {
  WriteFile(dir_ / "0000abcd.pkt", "packet");
  WriteFile(dir_ / "0000abcd.SFT", "older");
  Rename(dir_ / "0000abcd.pkt");
  EXPECT_EQ(Logged(),
            (Lines{"1 Rename of " + dir_ / "0000abcd.pkt" + " to " +
                       dir_ / "0000abcd.SFT FAILED: File exists",
                   "1 Renamed " + dir_ / "0000abcd.pkt" + " to " + dir_ / "0000abcd.SF1"}));
  EXPECT_EQ(ReadFile(dir_ / "0000abcd.SFT"), "older");
  EXPECT_EQ(ReadFile(dir_ / "0000abcd.SF1"), "packet");
  EXPECT_EQ(totals_.RenameAttemptsFailed, 1);
  EXPECT_EQ(totals_.PacketsNotRenamed, 0);
}

TEST_F(RenameMove, RenameWithoutExtensionAndWithAOneLetterOne) {
  WriteFile(dir_ / "PACKET", "packet");
  extension_ = "X";
  Rename(dir_ / "PACKET");
  EXPECT_EQ(ListDir(dir_.Path()), Lines{"PACKET.X"});
}

TEST_F(RenameMove, RenameGivesUpAfter999TakenNames) {
  WriteFile(dir_ / "p.pkt", "packet");
  for (int n = 0; n < kMaxNames; ++n) WriteFile(CandidateName(dir_ / "p.pkt", n, Text("SFT")), "");
  Rename(dir_ / "p.pkt");
  Lines lines = Logged();
  ASSERT_EQ(lines.size(), 999u);
  EXPECT_EQ(lines.back(),
            "1 Rename of " + dir_ / "p.pkt" + " to " + dir_ / "p.998 FAILED: File exists");
  EXPECT_EQ(totals_.RenameAttemptsFailed, 999);
  EXPECT_EQ(totals_.PacketsNotRenamed, 1);
  EXPECT_EQ(ReadFile(dir_ / "p.pkt"), "packet");
}

// A failure that another name cannot mend is not tried 998 more times.
TEST_F(RenameMove, ARenameThatFailsForAnotherReasonIsNotRetried) {
  for (int reason : {EACCES, EROFS, EIO}) {
    TempDir dir;
    WriteFile(dir / "p.pkt", "packet");
    out_.clear();
    totals_ = RunTotals();
    LockedPacket packet;
    ASSERT_EQ(packet.Open(dir / "p.pkt"), LockedPacket::kLocked);
    platform::SetFaultHook([&](platform::Op op, const std::string&) {
      return op == platform::Op::kRename ? reason : 0;
    });
    CountRename(totals_, RenamePacket(packet, extension_, log_));
    platform::SetFaultHook(nullptr);
    EXPECT_EQ(Logged(), Lines{"1 Rename of " + dir / "p.pkt" + " to " +
                              dir / "p.SFT FAILED: " + std::strerror(reason)});
    EXPECT_EQ(totals_.RenameAttemptsFailed, 1);
    EXPECT_EQ(totals_.PacketsNotRenamed, 1);
    EXPECT_EQ(ListDir(dir.Path()), Lines{"p.pkt"});
  }
}

// A rename stands when its directory cannot be flushed to the disk afterwards; the line
// says so.
TEST_F(RenameMove, ADirectoryThatCannotBeFlushedIsTold) {
  WriteFile(dir_ / "p.pkt", "packet");
  LockedPacket packet;
  ASSERT_EQ(packet.Open(dir_ / "p.pkt"), LockedPacket::kLocked);
  platform::SetFaultHook(
      [](platform::Op op, const std::string&) { return op == platform::Op::kSync ? EIO : 0; });
  CountRename(totals_, RenamePacket(packet, extension_, log_));
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(Logged(), (Lines{"1 Renamed " + dir_ / "p.pkt" + " to " + dir_ / "p.SFT",
                             "1 Unable to flush the directory of " + dir_ / "p.SFT" +
                                 ": Input/output error"}));
  EXPECT_EQ(ListDir(dir_.Path()), Lines{"p.SFT"});
  EXPECT_EQ(totals_.PacketsNotRenamed, 0);
}

// A packet that another program put in the place of the one judged is not renamed.
TEST_F(RenameMove, RenameLeavesAPacketThatWasReplaced) {
  WriteFile(dir_ / "p.pkt", "judged");
  LockedPacket packet;
  ASSERT_EQ(packet.Open(dir_ / "p.pkt"), LockedPacket::kLocked);
  WriteFile(dir_ / "new", "arrived");
  ASSERT_EQ(::rename((dir_ / "new").c_str(), (dir_ / "p.pkt").c_str()), 0);
  CountRename(totals_, RenamePacket(packet, extension_, log_));
  EXPECT_EQ(Logged(), Lines{"1 Rename of " + dir_ / "p.pkt" + " to " +
                            dir_ / "p.SFT FAILED: it is no longer the packet that was read"});
  EXPECT_EQ(ReadFile(dir_ / "p.pkt"), "arrived");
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
  // The packet of the moved messages: they alone, and a terminator.
  std::string Moved(const std::vector<int>& numbers) const { return builder.MovedOut(numbers); }
  PacketBuilder builder;
};

// The kept messages keep the packet's tail, whatever it holds; the moved ones end with a
// terminator of their own, so that no byte is ever in two packets.
TEST_F(RenameMove, MoveLeavesBothPacketsByteForByte) {
  struct {
    const char* name;
    std::string tail;
    bool terminator;
  } cases[] = {
      {"terminator", "", true},
      {"ten bytes after the terminator", "0123456789", true},
      {"no terminator", "", false},
      {"a damaged record after the last message",
       std::string("\x01\x00"
                   "damaged",
                   9) +
           std::string(2, '\0'),
       false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FivePackets packet(c.tail, c.terminator);
    std::string path = dir / "0000abcd.pkt";
    WriteFile(path, packet.builder.Bytes());
    ::chmod(path.c_str(), 0640);
    EXPECT_TRUE(Move(path, MoveList{2, 4})) << c.name;
    EXPECT_EQ(ReadFile(dir / "0000abcd.SFT"), packet.Moved({2, 4})) << c.name;
    EXPECT_EQ(ReadFile(path), packet.With({1, 3, 5})) << c.name;
    EXPECT_EQ(ListDir(dir.Path()), (Lines{"0000abcd.SFT", "0000abcd.pkt"})) << c.name;
    EXPECT_EQ(Logged(),
              Lines{"1 2 bad messages moved from " + path + " to " + dir / "0000abcd.SFT"})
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
  EXPECT_TRUE(Move(path, MoveList{1}));
  EXPECT_EQ(Logged(),
            (Lines{"1 File " + dir_ / "0000abcd.SFT" + " already exists.",
                   "1 1 bad messages moved from " + path + " to " + dir_ / "0000abcd.SF1"}));
  EXPECT_EQ(ReadFile(dir_ / "0000abcd.SF1"), packet.Moved({1}));
  EXPECT_EQ(ReadFile(dir_ / "0000abcd.SFT"), "taken");
  EXPECT_EQ(totals_.RenameAttemptsFailed, 1);
}

// The name found free is taken by another file before the moved messages get it.
TEST_F(RenameMove, MoveTakesTheNextNameWhenItsNameIsTakenMeanwhile) {
  FivePackets packet("");
  std::string path = dir_ / "0000abcd.pkt";
  WriteFile(path, packet.builder.Bytes());
  platform::SetFaultHook([&](platform::Op op, const std::string& file) {
    if (op == platform::Op::kRename && file.find(".sift-out.") != std::string::npos &&
        !testing_support::Exists(dir_ / "0000abcd.SFT")) {
      WriteFile(dir_ / "0000abcd.SFT", "arrived");
    }
    return 0;
  });
  EXPECT_TRUE(Move(path, MoveList{1}));
  EXPECT_EQ(Logged(),
            (Lines{"1 File " + dir_ / "0000abcd.SFT" + " already exists.",
                   "1 1 bad messages moved from " + path + " to " + dir_ / "0000abcd.SF1"}));
  EXPECT_EQ(ReadFile(dir_ / "0000abcd.SFT"), "arrived");
  EXPECT_EQ(ReadFile(dir_ / "0000abcd.SF1"), packet.Moved({1}));
  EXPECT_EQ(ReadFile(path), packet.With({2, 3, 4, 5}));
}

TEST_F(RenameMove, MoveGivesUpAfter999Names) {
  FivePackets packet("");
  std::string path = dir_ / "0000abcd.pkt";
  WriteFile(path, packet.builder.Bytes());
  for (int n = 0; n < kMaxNames; ++n) WriteFile(CandidateName(path, n, Text("SFT")), "");
  EXPECT_FALSE(Move(path, MoveList{1}));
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
  LockedPacket locked;
  ASSERT_EQ(locked.Open(path), LockedPacket::kLocked);
  // The next open is the test for write permission.
  platform::SetFaultHook(
      [](platform::Op op, const std::string&) { return op == platform::Op::kOpen ? EACCES : 0; });
  const MoveOutcome moved = MoveBadMessages(locked, MoveList{1}, extension_, log_);
  CountMove(totals_, moved);
  EXPECT_EQ(moved.Name, "");
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(Logged(), Lines{"1 Can't read packet " + path + ": Permission denied"});
  EXPECT_EQ(ListDir(dir_.Path()), Lines{"0000abcd.pkt"});
  EXPECT_EQ(ReadFile(path), packet.builder.Bytes());
  EXPECT_EQ(totals_.RenameAttemptsFailed, 0);
  EXPECT_EQ(totals_.PacketsNotMoved, 1);
}

// The order of the file operations of a move: both copies are on the disk before the
// packet changes, and the moved messages take their visible name last.
TEST_F(RenameMove, MoveFlushesBothCopiesBeforeThePacketChanges) {
  FivePackets packet("");
  std::string path = dir_ / "0000abcd.pkt";
  WriteFile(path, packet.builder.Bytes());
  Lines ops;
  platform::SetFaultHook([&](platform::Op op, const std::string& file) {
    if (op == platform::Op::kSync || op == platform::Op::kLink || op == platform::Op::kExchange ||
        op == platform::Op::kRename || op == platform::Op::kErase) {
      ops.push_back(std::string(platform::OpName(op)) + " " + file.substr(dir_.Path().size()));
    }
    return 0;
  });
  EXPECT_TRUE(Move(path, MoveList{2}));
  EXPECT_EQ(ops,
            (Lines{"sync /.0000abcd.pkt.sift-out.SFT", "sync /.0000abcd.pkt.sift-keep", "sync /",
                   "link /0000abcd.pkt", "exchange /.0000abcd.pkt.sift-keep",
                   "erase /.0000abcd.pkt.sift-keep", "sync /", "erase /.0000abcd.pkt.sift-orig",
                   "rename /.0000abcd.pkt.sift-out.SFT", "sync /"}));
}

// Where the file system cannot swap two names, or has no hard links, or refuses the
// no-replace flag, the move takes the other ways and ends the same.
TEST_F(RenameMove, MoveWithoutSwapsLinksOrNoReplaceRenames) {
  struct {
    const char* name;
    platform::Op op;
    int error;
  } cases[] = {
      {"no swap", platform::Op::kExchange, EINVAL},
      {"no hard links", platform::Op::kLink, EPERM},
      {"no no-replace flag", platform::Op::kRename, EINVAL},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FivePackets packet("tail");
    std::string path = dir / "0000abcd.pkt";
    WriteFile(path, packet.builder.Bytes());
    bool refused = false;
    platform::SetFaultHook([&](platform::Op op, const std::string&) {
      if (op != c.op) return 0;
      refused = true;
      return c.error;
    });
    EXPECT_TRUE(Move(path, MoveList{2, 5})) << c.name;
    platform::SetFaultHook(nullptr);
    EXPECT_TRUE(refused) << c.name;
    EXPECT_EQ(ReadFile(dir / "0000abcd.SFT"), packet.Moved({2, 5})) << c.name;
    EXPECT_EQ(ReadFile(path), packet.With({1, 3, 4})) << c.name;
    EXPECT_EQ(ListDir(dir.Path()), (Lines{"0000abcd.SFT", "0000abcd.pkt"})) << c.name;
  }
}

// Another program changes the packet while its messages are moved: it puts a new packet in
// its place (at the last instant, right before the swap), appends to it, or removes it.
// The move is undone, and nothing of the other program's work is lost.
TEST_F(RenameMove, MoveLeavesAPacketThatChangesUnderIt) {
  struct {
    const char* name;
    platform::Op at;
    std::function<void(const std::string& path)> change;
    const char* why;
    bool gone;
  } cases[] = {
      {"replaced before the check", platform::Op::kSync,
       [](const std::string& path) {
         WriteFile(path + ".new", "new packet");
         ::rename((path + ".new").c_str(), path.c_str());
       },
       "it changed while it was read", false},
      {"replaced at the swap", platform::Op::kExchange,
       [](const std::string& path) {
         WriteFile(path + ".new", "new packet");
         ::rename((path + ".new").c_str(), path.c_str());
       },
       "it changed while it was read", false},
      {"appended to", platform::Op::kSync,
       [](const std::string& path) {
         std::string bytes = ReadFile(path);
         FILE* f = std::fopen(path.c_str(), "ab");
         std::fputs("more", f);
         std::fclose(f);
       },
       "it changed while it was read", false},
      {"removed", platform::Op::kSync, [](const std::string& path) { ::unlink(path.c_str()); },
       "it was removed", true},
      {"removed at the swap", platform::Op::kExchange,
       [](const std::string& path) { ::unlink(path.c_str()); }, "it was removed", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FivePackets packet("");
    std::string path = dir / "0000abcd.pkt";
    WriteFile(path, packet.builder.Bytes());
    out_.clear();
    totals_ = RunTotals();
    bool changed = false;
    platform::SetFaultHook([&](platform::Op op, const std::string&) {
      if (op == c.at && !changed) {
        changed = true;
        c.change(path);
      }
      return 0;
    });
    EXPECT_FALSE(Move(path, MoveList{2})) << c.name;
    platform::SetFaultHook(nullptr);
    EXPECT_EQ(Logged(), Lines{"1 Bad messages not moved from " + path + ": " + c.why}) << c.name;
    EXPECT_EQ(totals_.PacketsNotMoved, 1) << c.name;
    if (c.gone) {
      EXPECT_EQ(ListDir(dir.Path()), Lines{}) << c.name;
    } else {
      EXPECT_EQ(ListDir(dir.Path()), Lines{"0000abcd.pkt"}) << c.name;
      std::string now = ReadFile(path);
      EXPECT_TRUE(now == "new packet" || now == packet.builder.Bytes() + "more") << c.name;
    }
  }
}

// A move whose directory cannot be flushed once the packet was swapped goes through: the
// step stands, and the line says so.
TEST_F(RenameMove, AMoveWhoseDirectoryCannotBeFlushedAfterTheSwapIsTold) {
  FivePackets packet("");
  const std::string path = dir_ / "0000abcd.pkt";
  WriteFile(path, packet.builder.Bytes());
  int directory_flushes = 0;
  platform::SetFaultHook([&](platform::Op op, const std::string& file) {
    return op == platform::Op::kSync && file == dir_ / "" && ++directory_flushes == 2 ? EIO : 0;
  });
  EXPECT_TRUE(Move(path, MoveList{2}));
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(Logged(),
            (Lines{"1 Unable to flush the directory of " + path + ": Input/output error",
                   "1 1 bad messages moved from " + path + " to " + dir_ / "0000abcd.SFT"}));
  EXPECT_EQ(ReadFile(path), packet.With({1, 3, 4, 5}));
  EXPECT_EQ(ReadFile(dir_ / "0000abcd.SFT"), packet.Moved({2}));
}

// Each failure of a move is told in the lines of its kind, naming the packet, the new
// packet or the file that failed, with the system's reason; the packet is left as it was.
TEST_F(RenameMove, AFailedMoveIsToldWithItsFile) {
  // The first message is longer than a stream's buffer: the packet is read in several parts.
  testing_support::Message long_one;
  long_one.Text = std::string(100 * 1024, 'x') + "\r";
  PacketBuilder packet;
  packet.Add(long_one).AddNumbered(3).Terminator();
  const struct {
    platform::Op op;
    const char* name;  // the end of the name the failure is injected on
    int nth;           // at the n-th call of op on it
    Lines lines;       // with P for the packet, T for its new packet
  } cases[] = {
      {platform::Op::kRead, "0000abcd.pkt", 1, {"1 Unable to read P"}},
      {platform::Op::kRead,
       "0000abcd.pkt",
       2,
       {"1 Error reading P: Input/output error", "1 Error moving bad messages!"}},
      {platform::Op::kOpen, ".sift-out.SFT", 1, {"1 Creation of T FAILED: Input/output error"}},
      {platform::Op::kWrite,
       ".sift-out.SFT",
       1,
       {"1 Error writing T: Input/output error", "1 Error moving bad messages!"}},
      {platform::Op::kSync,
       ".sift-out.SFT",
       1,
       {"1 Error writing T: Input/output error", "1 Error moving bad messages!"}},
      {platform::Op::kOpen, ".sift-keep", 1, {"1 Error rewriting P: Input/output error"}},
      {platform::Op::kWrite, ".sift-keep", 1, {"1 Error rewriting P: Input/output error"}},
      {platform::Op::kChmod, ".sift-keep", 1, {"1 Error rewriting P: Input/output error"}},
      {platform::Op::kLink, "0000abcd.pkt", 1, {"1 Error rewriting P: Input/output error"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "0000abcd.pkt";
    WriteFile(path, packet.Bytes());
    out_.clear();
    totals_ = RunTotals();
    LockedPacket locked;
    ASSERT_EQ(locked.Open(path), LockedPacket::kLocked);
    int calls = 0;
    platform::SetFaultHook([&](platform::Op op, const std::string& file) {
      return op == c.op && file.ends_with(c.name) && ++calls == c.nth ? EIO : 0;
    });
    const MoveOutcome outcome = MoveBadMessages(locked, MoveList{2}, extension_, log_);
    CountMove(totals_, outcome);
    const std::string moved = outcome.Name;
    platform::SetFaultHook(nullptr);
    Lines expected;
    for (std::string line : c.lines) {
      for (const auto& [mark, name] : {std::pair{" P", path}, {" T", dir / "0000abcd.SFT"}}) {
        const size_t at = line.find(mark);
        if (at != std::string::npos &&
            (at + 2 == line.size() || line[at + 2] == ' ' || line[at + 2] == ':')) {
          line.replace(at + 1, 1, name);
        }
      }
      expected.push_back(line);
    }
    const std::string label = std::string(platform::OpName(c.op)) + " " + c.name;
    EXPECT_EQ(moved, "") << label;
    EXPECT_EQ(Logged(), expected) << label;
    EXPECT_EQ(totals_.PacketsNotMoved, 1) << label;
    EXPECT_EQ(ListDir(dir.Path()), Lines{"0000abcd.pkt"}) << label;
    EXPECT_EQ(ReadFile(path), packet.Bytes()) << label;
  }
}

// Each file operation of a move fails in turn. Whatever fails, the move is either made or
// undone: every message is once in a visible packet, the packet is whole or rewritten, the
// failure is logged at priority 1 with the name of a file, and no work file stays (a
// failed removal leaves one that the next run's recovery resolves).
TEST(MoveFaults, NoFailureLosesOrDoublesAMessage) {
  FivePackets packet("tail");
  std::map<std::string, int> every_message;
  for (const std::string& message : testing_support::MessagesOf(packet.builder.Bytes())) {
    every_message[message] = 1;
  }
  std::unique_ptr<TempDir> dir;
  std::string out, err;
  bool moved = false;
  RunTotals totals;
  LockedPacket locked;
  auto prepare = [&] {
    dir = std::make_unique<TempDir>();
    WriteFile(*dir / "0000abcd.pkt", packet.builder.Bytes());
    out.clear();
    totals = RunTotals();
    ASSERT_EQ(locked.Open(*dir / "0000abcd.pkt"), LockedPacket::kLocked);
  };
  auto run = [&] {
    platform::TextOut out_stream(&out), err_stream(&err);
    Log log(out_stream, err_stream);
    const MoveOutcome outcome = MoveBadMessages(locked, MoveList{2, 4}, Text("SFT"), log);
    CountMove(totals, outcome);
    moved = !outcome.Name.empty();
    locked.Release();
  };
  auto check = [&](const testing_support::InjectedFailure& failure) {
    const std::string label = failure.Label();
    const std::string path = *dir / "0000abcd.pkt";
    Lines logged = LogLines(out);
    if (!failure.Happened) {
      EXPECT_TRUE(moved) << label;
    }
    ASSERT_FALSE(logged.empty()) << label;
    bool named = false;
    for (const std::string& line : logged) {
      named = named || (line.substr(0, 2) == "1 " && line.find(dir->Path()) != std::string::npos);
    }
    EXPECT_TRUE(named) << label << ": a priority-1 line names the file";
    EXPECT_EQ(totals.PacketsNotMoved, moved ? 0 : 1) << label;
    std::string source = ReadFile(path);
    if (moved) {
      EXPECT_EQ(source, packet.With({1, 3, 5})) << label;
      EXPECT_EQ(ReadFile(*dir / "0000abcd.SFT"), packet.Moved({2, 4})) << label;
    }
    RecoverMoves(dir->Path() + "/", [](const std::string&) {});
    EXPECT_EQ(MessagesInDirectory(dir->Path()), every_message) << label;
    source = ReadFile(path);
    EXPECT_TRUE(source == packet.builder.Bytes() || source == packet.With({1, 3, 5})) << label;
    for (const std::string& name : ListDir(dir->Path())) {
      EXPECT_NE(name[0], '.') << label << ": a work file is left";
    }
  };
  EXPECT_GT(testing_support::FailEachOperationInTurn(prepare, run, check), 10);
}

}  // namespace
}  // namespace pak
