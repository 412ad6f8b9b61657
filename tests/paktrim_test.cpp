// End-to-end tests of paktrim on real files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/bundle_builder.h"
#include "support/files.h"
#include "support/packet_builder.h"
#include "support/run_program.h"

namespace {

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::Message;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

const char kSyntax[] =
    "Syntax:  PakTrim msgnum1[-msgnum2] [msgnum...] filename\n"
    " Will delete the specified messages from the packet.\n"
    " Original file is renamed with .BAK extension.\n";

RunResult Trim(const TempDir& dir, std::vector<std::string> args, RunOptions options = {}) {
  options.WorkingDirectory = dir.Path();
  return RunProgram(PAKTRIM_PATH, args, options);
}

// A packet of n numbered messages, its terminator and a tail.
struct Fixture {
  explicit Fixture(int n, const std::string& tail = "") {
    builder.AddNumbered(n).Terminator().Raw(tail);
  }
  std::string Keeping(const std::vector<int>& kept) const { return builder.Only(kept); }
  PacketBuilder builder;
};

TEST(Paktrim, DeletesSelectionsByteForByte) {
  struct {
    std::vector<std::string> selections;
    int messages;
    std::vector<int> kept;
  } cases[] = {
      {{"2"}, 3, {1, 3}},
      {{"1-3", "2"}, 4, {4}},
      {{"10h"}, 17, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17}},
      {{"$A"}, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}},
      {{"0xA"}, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}},
      {{"3", "1"}, 3, {2}},
      {{"1-3"}, 3, {}},
      {{"2 - 3"}, 3, {1}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Fixture packet(c.messages);
    WriteFile(dir / "P.PKT", packet.builder.Bytes());
    std::vector<std::string> args = c.selections;
    args.push_back("P.PKT");
    RunResult r = Trim(dir, args);
    std::string label = c.selections[0];
    EXPECT_EQ(r.ExitCode, 0) << label << r.Out;
    EXPECT_EQ(r.Out, "") << label;
    EXPECT_EQ(r.Err, "PAKTRIM 1.31.\n") << label;
    EXPECT_EQ(ReadFile(dir / "P.PKT"), packet.Keeping(c.kept)) << label;
    EXPECT_EQ(ReadFile(dir / "P.BAK"), packet.builder.Bytes()) << label;
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"P.BAK", "P.PKT"})) << label;
  }
}

// A selection that names no message of the packet deletes nothing and says so; so does a
// ZIP bundle, whose packets are trimmed once unpacked. No backup is written, no work file is
// left, and the exit code is 1.
TEST(Paktrim, RefusesWhatDeletesNothing) {
  struct {
    std::vector<std::string> selections;
    bool bundle;
    std::string said;
  } cases[] = {
      {{"9"}, false, "No message 9 in P.PKT (it holds 3 messages)."},
      {{"0"}, false, "No message 0 in P.PKT (it holds 3 messages)."},
      {{"-5"}, false, "No message -5 in P.PKT (it holds 3 messages)."},  // 4294967291
      {{"9-3"}, false, "No message 9-3 in P.PKT (it holds 3 messages)."},
      {{"4-99", "0"}, false, "No message 4-99, 0 in P.PKT (it holds 3 messages)."},
      {{"1"}, true, "P.PKT is a ZIP bundle: unpack it and trim the packet inside"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Fixture packet(3);
    const std::string bytes =
        c.bundle ? testing_support::ZipOf({{"00000001.pkt", packet.builder.Bytes()}})
                 : packet.builder.Bytes();
    WriteFile(dir / "P.PKT", bytes);
    std::vector<std::string> args = c.selections;
    args.push_back("P.PKT");
    RunResult r = Trim(dir, args);
    const std::string label = c.selections[0];
    EXPECT_EQ(r.ExitCode, 1) << label;
    EXPECT_EQ(r.Out, c.said + "\n") << label;
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"P.PKT"}) << label;
    EXPECT_EQ(ReadFile(dir / "P.PKT"), bytes) << label;
  }
  // One message of a packet that holds one.
  TempDir dir;
  WriteFile(dir / "P.PKT", Fixture(1).builder.Bytes());
  EXPECT_EQ(Trim(dir, {"2", "P.PKT"}).Out, "No message 2 in P.PKT (it holds 1 message).\n");
}

TEST(Paktrim, KeepsWhatFollowsTheTerminator) {
  TempDir dir;
  Fixture packet(3, "0123456789");
  WriteFile(dir / "P.PKT", packet.builder.Bytes());
  ASSERT_EQ(Trim(dir, {"2", "P.PKT"}).ExitCode, 0);
  std::string trimmed = ReadFile(dir / "P.PKT");
  EXPECT_EQ(trimmed, packet.Keeping({1, 3}));
  EXPECT_EQ(trimmed.substr(trimmed.size() - 12), std::string(2, '\0') + "0123456789");
  ASSERT_EQ(Trim(dir, {"1-3", "P.PKT"}).ExitCode, 17) << "P.BAK is taken now";
}

TEST(Paktrim, EveryMessageSelectedLeavesHeaderAndTail) {
  TempDir dir;
  Fixture packet(3, "tail");
  WriteFile(dir / "P.PKT", packet.builder.Bytes());
  ASSERT_EQ(Trim(dir, {"1-65535", "P.PKT"}).ExitCode, 0);
  EXPECT_EQ(ReadFile(dir / "P.PKT"),
            testing_support::HeaderBytes() + std::string(2, '\0') + "tail");
}

TEST(Paktrim, PacketWithoutTerminatorOrWithCutOffMessage) {
  TempDir dir;
  PacketBuilder b;
  b.AddNumbered(3);
  std::string bytes = b.Bytes().substr(0, b.Bytes().size() - 3);  // message 3 cut off
  WriteFile(dir / "P.PKT", bytes);
  ASSERT_EQ(Trim(dir, {"1", "P.PKT"}).ExitCode, 0);
  EXPECT_EQ(ReadFile(dir / "P.PKT"), bytes.substr(0, 58) + bytes.substr(b.Offsets()[1]));
}

TEST(Paktrim, NameWithoutExtension) {
  TempDir dir;
  Fixture packet(2);
  WriteFile(dir / "MAIL", packet.builder.Bytes());
  ASSERT_EQ(Trim(dir, {"1", "MAIL"}).ExitCode, 0);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"MAIL", "MAIL.BAK"}));
  EXPECT_EQ(ReadFile(dir / "MAIL"), packet.Keeping({2}));
}

TEST(Paktrim, PathInAnotherDirectory) {
  TempDir dir;
  ::mkdir((dir / "in.d").c_str(), 0755);
  Fixture packet(2);
  WriteFile(dir / "in.d/0000abcd.pkt", packet.builder.Bytes());
  ASSERT_EQ(Trim(dir, {"2", "in.d/0000abcd.pkt"}).ExitCode, 0);
  EXPECT_EQ(ListDir(dir / "in.d"), (std::vector<std::string>{"0000abcd.BAK", "0000abcd.pkt"}));
}

TEST(Paktrim, RejectsBadCommandLinesWith99) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"P.PKT"},
      {"5-", "P.PKT"},
      {"x", "P.PKT"},
      {"1-2-3", "P.PKT"},
      {"", "P.PKT"},
      {"-", "P.PKT"},
      {"1-x", "P.PKT"},
      {"2147483648", "P.PKT"},
  };
  for (const auto& args : cases) {
    TempDir dir;
    Fixture packet(3);
    WriteFile(dir / "P.PKT", packet.builder.Bytes());
    RunResult r = Trim(dir, args);
    std::string label = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.ExitCode, 99) << label;
    // A selection that cannot be read is named before the syntax screen.
    const std::string why =
        args.size() < 2 ? ""
                        : "paktrim: \"" + args[0] +
                              "\" is not a message number (7, $A, 0xA, 10h) nor a range (3-9)\n";
    EXPECT_EQ(r.Out, why + kSyntax) << label;
    EXPECT_EQ(r.Err, "PAKTRIM 1.31.\n") << label;
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"P.PKT"}) << label;
    EXPECT_EQ(ReadFile(dir / "P.PKT"), packet.builder.Bytes()) << label;
  }
}

TEST(Paktrim, BackupNameTakenLeavesEverythingAsItWas) {
  TempDir dir;
  Fixture packet(3);
  WriteFile(dir / "P.PKT", packet.builder.Bytes());
  WriteFile(dir / "P.BAK", "older backup");
  RunResult r = Trim(dir, {"2", "P.PKT"});
  EXPECT_EQ(r.ExitCode, 17);
  EXPECT_EQ(ReadFile(dir / "P.PKT"), packet.builder.Bytes());
  EXPECT_EQ(ReadFile(dir / "P.BAK"), "older backup");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"P.BAK", "P.PKT"}));
}

TEST(Paktrim, NoPacketIsReportedAndNothingRenamed) {
  struct {
    const char* name;
    bool create;
    std::string bytes;
    int exit_code;
    const char* out;
  } cases[] = {
      {"missing", false, "", 2,
       "Unable to read P.PKT: No such file or directory\nProblem reading file.\n"},
      {"empty", true, "", 1,
       "Unable to read P.PKT: shorter than a packet header (0 bytes)\nProblem reading file.\n"},
      {"57 bytes", true, std::string(57, 'x'), 1,
       "Unable to read P.PKT: shorter than a packet header (57 bytes)\nProblem reading file.\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.create) WriteFile(dir / "P.PKT", c.bytes);
    RunResult r = Trim(dir, {"1", "P.PKT"});
    EXPECT_EQ(r.ExitCode, c.exit_code) << c.name;
    EXPECT_EQ(r.Out, c.out) << c.name;
    EXPECT_EQ(ListDir(dir.Path()),
              c.create ? std::vector<std::string>{"P.PKT"} : std::vector<std::string>{})
        << c.name;
    if (c.create) {
      EXPECT_EQ(ReadFile(dir / "P.PKT"), c.bytes) << c.name;
    }
  }
}

TEST(Paktrim, FailedWriteLeavesThePacketAlone) {
  // A packet larger than the file-size limit cannot be copied whole.
  TempDir dir;
  Message big;
  big.Text = std::string(200000, 'x');
  std::string bytes = PacketBuilder().Add(big).Add(Message()).Terminator().Bytes();
  WriteFile(dir / "P.PKT", bytes);
  RunOptions options;
  options.FileSizeLimit = 100000;
  RunResult r = Trim(dir, {"2", "P.PKT"}, options);
  EXPECT_EQ(r.ExitCode, 27) << "EFBIG";
  EXPECT_EQ(r.Out, "Unable to write P.$$$: File too large\n");
  EXPECT_EQ(ReadFile(dir / "P.PKT"), bytes);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"P.PKT"});
}

TEST(Paktrim, WorkFileInAReadOnlyDirectoryCannotBeCreated) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  TempDir dir;
  Fixture packet(2);
  WriteFile(dir / "P.PKT", packet.builder.Bytes());
  ::chmod(dir.Path().c_str(), 0555);
  RunResult r = Trim(dir, {"1", "P.PKT"});
  ::chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(r.ExitCode, 13) << "EACCES";
  EXPECT_EQ(ReadFile(dir / "P.PKT"), packet.builder.Bytes());
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"P.PKT"});
}

// What an interrupted trim leaves as P.$$$ (its copy cut short in the header, after a
// message, or whole) is replaced; a file of that name that holds something else is another
// program's, and stays as it is.
TEST(Paktrim, StaleWorkFileIsReplaced) {
  Fixture packet(2);
  const std::string& bytes = packet.builder.Bytes();
  for (const std::string& stale :
       {bytes.substr(0, 30), packet.Keeping({2}).substr(0, bytes.size() - 20),
        packet.Keeping({2})}) {
    TempDir dir;
    WriteFile(dir / "P.PKT", bytes);
    WriteFile(dir / "P.$$$", stale);
    ASSERT_EQ(Trim(dir, {"1", "P.PKT"}).ExitCode, 0) << stale.size();
    EXPECT_EQ(ReadFile(dir / "P.PKT"), packet.Keeping({2}));
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"P.BAK", "P.PKT"}));
  }
  TempDir dir;
  WriteFile(dir / "P.PKT", bytes);
  WriteFile(dir / "P.$$$", "another program's scratch file");
  RunResult r = Trim(dir, {"1", "P.PKT"});
  EXPECT_EQ(r.ExitCode, EEXIST);
  EXPECT_NE(r.Out.find("Unable to create P.$$$: File exists"), std::string::npos) << r.Out;
  EXPECT_EQ(ReadFile(dir / "P.$$$"), "another program's scratch file");
  EXPECT_EQ(ReadFile(dir / "P.PKT"), bytes);
}

TEST(Paktrim, KeepsThePacketsPermissions) {
  TempDir dir;
  Fixture packet(2);
  WriteFile(dir / "P.PKT", packet.builder.Bytes());
  ::chmod((dir / "P.PKT").c_str(), 0640);
  ASSERT_EQ(Trim(dir, {"1", "P.PKT"}).ExitCode, 0);
  struct stat st;
  ASSERT_EQ(::stat((dir / "P.PKT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Paktrim, APacketNamedLikeItsWorkFileIsRefused) {
  TempDir dir;
  Fixture packet(2);
  WriteFile(dir / "P.$$$", packet.builder.Bytes());
  RunResult r = Trim(dir, {"1", "P.$$$"});
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_EQ(ReadFile(dir / "P.$$$"), packet.builder.Bytes());
}

TEST(Paktrim, MessageNumbersBeyond65535) {
  // 65,537 empty messages: deleting 65537 must not touch message 1.
  TempDir dir;
  Message empty;
  empty.To = empty.From = empty.Subject = empty.Text = "";
  std::string one = testing_support::MessageBytes(empty);
  Message first = empty;
  first.Text = "first";
  std::string bytes = testing_support::HeaderBytes() + testing_support::MessageBytes(first);
  for (int i = 2; i <= 65537; ++i) bytes += one;
  bytes += std::string(2, '\0');
  WriteFile(dir / "P.PKT", bytes);
  ASSERT_EQ(Trim(dir, {"65537", "P.PKT"}).ExitCode, 0);
  std::string trimmed = ReadFile(dir / "P.PKT");
  EXPECT_EQ(trimmed.size(), bytes.size() - one.size());
  EXPECT_EQ(trimmed.substr(0, 58 + testing_support::MessageBytes(first).size()),
            bytes.substr(0, 58 + testing_support::MessageBytes(first).size()));
}

}  // namespace
