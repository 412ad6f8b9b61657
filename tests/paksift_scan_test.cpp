// End-to-end tests of paksift on real packet files: verdicts, renames, moves, totals and
// exit codes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sift_support.h"
#include "support/packet_builder.h"
#include "util/file_names.h"

namespace {

using testing_support::Join;
using testing_support::ListDir;
using testing_support::Message;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::Sift;
using testing_support::SiftRun;
using testing_support::Spam;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

// A packet of five messages whose messages 2 and 4 are spam, and the same packet with
// only some of its messages.
struct Mixed {
  explicit Mixed(const std::string& tail = "", bool terminator = true) {
    for (int n = 1; n <= 5; ++n) {
      Message m = n == 2 || n == 4 ? Spam() : Message();
      m.Text = "Message " + std::to_string(n) + "\r";
      builder.Add(m);
    }
    if (terminator) builder.Terminator();
    builder.Raw(tail);
  }
  std::string With(const std::vector<int>& numbers) const { return builder.Only(numbers); }
  std::string Moved(const std::vector<int>& numbers) const { return builder.MovedOut(numbers); }
  PacketBuilder builder;
};

class Scan : public testing_support::InboundTest {
 protected:
  // The lines of priority 1 and 2 of the log, without the totals and run time.
  static Lines Findings(const Lines& out) {
    Lines kept;
    for (const std::string& line : out) {
      bool totals = line.rfind("2 Checked ", 0) == 0 || line.rfind("2 Found ", 0) == 0 ||
                    line.rfind("2 Moved ", 0) == 0 || line.rfind("2 Run time", 0) == 0;
      if (!totals && (line.rfind("1 ", 0) == 0 || line.rfind("2 ", 0) == 0)) kept.push_back(line);
    }
    return kept;
  }
};

TEST_F(Scan, BadPacketIsRenamed) {
  std::string bytes = PacketBuilder().Add(Message()).Add(Spam()).Terminator().Bytes();
  WriteFile(dir_ / "in/0000abcd.pkt", bytes);
  SiftRun run = Go({"SUBJECT=free money"});
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(Findings(run.Out), (Lines{"2 Msg 2:  found FREE MONEY",
                                      "2 in/0000abcd.pkt from 250/12 has 1 (50%) bad msgs",
                                      "1 Renamed in/0000abcd.pkt to in/0000abcd.SFT"}));
  EXPECT_EQ(ListDir(dir_ / "in"), Lines{"0000abcd.SFT"});
  EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.SFT"), bytes);
  ASSERT_GE(run.Out.size(), 5u);
  EXPECT_EQ(Lines(run.Out.end() - 5, run.Out.end()),
            (Lines{"2 Checked 2 messages in 1 packets.",
                   "2 Found 1 bad messages and attempted 1 renames.",
                   "2 Moved 0 messages out of 0 packets.", "2 Run time: N sec", ""}));
}

TEST_F(Scan, TakenNameGivesTheNextAndExitCode4) {
  WriteFile(dir_ / "in/0000abcd.pkt", PacketBuilder().Add(Spam()).Terminator().Bytes());
  WriteFile(dir_ / "in/0000abcd.SFT", "older");
  SiftRun run = Go({"SUBJECT=free money"});
  EXPECT_EQ(run.ExitCode, 4);
  EXPECT_EQ(ListDir(dir_ / "in"), (Lines{"0000abcd.SF1", "0000abcd.SFT"}));
  EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.SFT"), "older");
  Lines findings = Findings(run.Out);
  ASSERT_GE(findings.size(), 3u);
  EXPECT_EQ(Lines(findings.end() - 3, findings.end()),
            (Lines{"1 Rename of in/0000abcd.pkt to in/0000abcd.SFT FAILED: File exists",
                   "1 Renamed in/0000abcd.pkt to in/0000abcd.SF1", "1 1 rename attempts failed!"}));
}

TEST_F(Scan, OneLetterExtension) {
  WriteFile(dir_ / "in/0000abcd.pkt", PacketBuilder().Add(Spam()).Terminator().Bytes());
  WriteFile(dir_ / "in/0000abcd.X", "taken");
  SiftRun run = Go({"EXTENSION=X", "SUBJECT=free money"});
  EXPECT_EQ(ListDir(dir_ / "in"), (Lines{"0000abcd.X", "0000abcd.X1"}));
}

TEST_F(Scan, NoNameLeftGivesExitCode5) {
  WriteFile(dir_ / "in/0000abcd.pkt", PacketBuilder().Add(Spam()).Terminator().Bytes());
  for (int n = 0; n < pak::kMaxNames; ++n) {
    WriteFile(pak::CandidateName(dir_ / "in/0000abcd.pkt", n, pak::Text("SFT")), "");
  }
  SiftRun run = Go({"SUBJECT=free money"});
  EXPECT_EQ(run.ExitCode, 5);
  EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.pkt"), PacketBuilder().Add(Spam()).Terminator().Bytes());
  ASSERT_GE(run.Out.size(), 4u);
  EXPECT_EQ(run.Out[run.Out.size() - 4], "1 999 rename attempts failed!");
  EXPECT_EQ(run.Out[run.Out.size() - 3], "1 1 packets couldn't be renamed at all!");
}

TEST_F(Scan, AMoveEndsTheRunWithTwo) {
  // The bytes of both packets in every case of the tail are the move's own test; here the
  // run: its exit code, its lines and its totals.
  TempDir dir;
  ::mkdir((dir / "in").c_str(), 0755);
  Mixed packet("0123456789");
  WriteFile(dir / "in/0000abcd.pkt", packet.builder.Bytes());
  SiftRun run = Sift(dir, {"STOPMESSAGE", "SUBJECT=free money", "PACKETS=in/*.pkt"});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(ReadFile(dir / "in/0000abcd.SFT"), packet.Moved({2, 4}));
  EXPECT_EQ(ReadFile(dir / "in/0000abcd.pkt"), packet.With({1, 3, 5}));
  EXPECT_EQ(ListDir(dir / "in"), (Lines{"0000abcd.SFT", "0000abcd.pkt"}));
  Lines findings = Findings(run.Out);
  EXPECT_EQ(findings.back(), "1 2 bad messages moved from in/0000abcd.pkt to in/0000abcd.SFT");
  ASSERT_GE(run.Out.size(), 3u);
  EXPECT_EQ(run.Out[run.Out.size() - 3], "2 Moved 2 messages out of 1 packets.");
}

// A move that does not go through leaves the packet as it was, says why, and ends the run
// with 5 after the line that bad mail is still in the inbound. Names are tried first, each
// taken one a failed attempt; only a packet that has its name is opened for writing.
TEST_F(Scan, MovesThatDoNotGoThrough) {
  const std::string packet = "in/0000abcd.pkt";
  struct {
    const char* name;
    bool read_only;
    int taken;     // the first names taken (0000abcd.SFT, .SF1, ...)
    Lines ending;  // the last lines of priority 1 and 2 before the totals
  } cases[] = {
      {"a read-only packet",
       true,
       0,
       {"1 Can't read packet in/0000abcd.pkt: Permission denied",
        "1 1 packets still hold bad messages that could not be moved!"}},
      {"a read-only packet whose first name is taken",
       true,
       1,
       {"1 File in/0000abcd.SFT already exists.",
        "1 Can't read packet in/0000abcd.pkt: Permission denied", "1 1 rename attempts failed!",
        "1 1 packets still hold bad messages that could not be moved!"}},
      {"every name taken",
       false,
       pak::kMaxNames,
       {"1 File in/0000abcd.998 already exists.", "1 999 rename attempts failed!",
        "1 1 packets couldn't be renamed at all!",
        "1 1 packets still hold bad messages that could not be moved!"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    Mixed mixed;
    WriteFile(dir / packet, mixed.builder.Bytes());
    for (int n = 0; n < c.taken; ++n) {
      WriteFile(pak::CandidateName(dir / packet, n, pak::Text("SFT")), "");
    }
    if (c.read_only) ::chmod((dir / packet).c_str(), 0444);
    testing_support::GiveToUnprivileged(dir.Path());
    RunOptions unprivileged;
    unprivileged.Unprivileged = true;
    SiftRun run =
        Sift(dir, {"STOPMESSAGE", "SUBJECT=free money", "PACKETS=in/*.pkt"}, unprivileged);
    EXPECT_EQ(run.ExitCode, 5) << c.name << ": the bad mail is still in the inbound";
    Lines findings = Findings(run.Out);
    ASSERT_GE(findings.size(), c.ending.size()) << c.name;
    EXPECT_EQ(Lines(findings.end() - static_cast<long>(c.ending.size()), findings.end()), c.ending)
        << c.name;
    EXPECT_NE(std::find(run.Out.begin(), run.Out.end(), "2 Moved 0 messages out of 0 packets."),
              run.Out.end())
        << c.name;
    EXPECT_EQ(ListDir(dir / "in").size(), static_cast<size_t>(c.taken) + 1) << c.name;
    EXPECT_EQ(ReadFile(dir / packet), mixed.builder.Bytes()) << c.name;
  }
}

// Files that are no packets or cannot be read hold no message: each is said with its
// reason. One that could not be read was not judged, which ends the run with 6. A threshold
// below 0 makes every packet bad, and each of them, also one that could not be opened, is
// renamed alike.
TEST_F(Scan, IgnoredPacketsAndFilesThatAreNoPackets) {
  struct {
    const char* name;
    Lines config;
    Lines renamed;  // after the line of each of the four files
    Lines left;     // the inbound afterwards
  } cases[] = {
      {"the default count", {}, {}, {"a.pkt", "b.pkt", "c.pkt", "d.pkt"}},
      {"a count of -1",
       {"COUNT=-1"},
       {"1 Renamed in/a.pkt to in/a.SFT", "1 Renamed in/b.pkt to in/b.SFT",
        "1 Renamed in/c.pkt to in/c.SFT", "1 Renamed in/d.pkt to in/d.SFT"},
       {"a.SFT", "b.SFT", "c.SFT", "d.SFT"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    WriteFile(dir / "in/a.pkt", PacketBuilder(12, 250).Add(Spam()).Terminator().Bytes());
    WriteFile(dir / "in/b.pkt", "too short");
    WriteFile(dir / "in/c.pkt", "");
    WriteFile(dir / "in/d.pkt", PacketBuilder().Add(Spam()).Terminator().Bytes());
    ::chmod((dir / "in/d.pkt").c_str(), 0);
    testing_support::GiveToUnprivileged(dir.Path());
    RunOptions unprivileged;
    unprivileged.Unprivileged = true;
    SiftRun run = Sift(dir,
                       Join(Join({"IGNORE_PKT_FROM=250/12", "SUBJECT=free money"}, c.config),
                            {"PACKETS=in/*.pkt"}),
                       unprivileged);
    EXPECT_EQ(run.ExitCode, 6) << c.name << ": in/d.pkt was not judged";
    const Lines files = {"3 Ignored packet in/a.pkt from 250/12",
                         "1 Unable to open in/b.pkt: shorter than a packet header (9 bytes)",
                         "1 Unable to open in/c.pkt: shorter than a packet header (0 bytes)",
                         "1 Unable to open in/d.pkt: Permission denied"};
    Lines expected = {"4 Packet fileset in/*.pkt"};
    for (size_t i = 0; i < files.size(); ++i) {
      expected.push_back(files[i]);
      if (!c.renamed.empty()) expected.push_back(c.renamed[i]);
    }
    expected.push_back("2 Checked 0 messages in 4 packets.");
    ASSERT_GE(run.Out.size(), expected.size()) << c.name;
    EXPECT_EQ(Lines(run.Out.begin(), run.Out.begin() + static_cast<long>(expected.size())),
              expected)
        << c.name;
    EXPECT_EQ(ListDir(dir / "in"), c.left) << c.name;
  }
}

TEST_F(Scan, ExitCodesZeroAndOne) {
  WriteFile(dir_ / "in/a.pkt", PacketBuilder().Add(Message()).Add(Spam()).Terminator().Bytes());
  SiftRun clean = Go({"SUBJECT=nothing like it"});
  EXPECT_EQ(clean.ExitCode, 0);
  ASSERT_GE(clean.Out.size(), 5u);
  EXPECT_EQ(Lines(clean.Out.end() - 5, clean.Out.end()),
            (Lines{"2 Checked 2 messages in 1 packets.",
                   "2 Found 0 bad messages and attempted 0 renames.",
                   "2 Moved 0 messages out of 0 packets.", "2 Run time: N sec", ""}));
  SiftRun logged = Go({"LOGONLY", "SUBJECT=free money"});
  EXPECT_EQ(logged.ExitCode, 1);
  EXPECT_EQ(Findings(logged.Out), Lines{"2 Msg 2:  found FREE MONEY"});
  EXPECT_EQ(ListDir(dir_ / "in"), Lines{"a.pkt"});
}

TEST_F(Scan, RenameAndMoveInOneRunGiveExitCode3) {
  WriteFile(dir_ / "in/a.pkt", PacketBuilder().Add(Spam()).Terminator().Bytes());
  Mixed mixed;
  WriteFile(dir_ / "in/b.pkt", mixed.builder.Bytes());
  SiftRun run = Go({"SUBJECT=nothing", "STOPMESSAGE", "SUBJECT=free money", "PERCENT=30"});
  // a.pkt: its only message is to be moved, so the whole packet is renamed.
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(ListDir(dir_ / "in"), (Lines{"a.SFT", "b.SFT", "b.pkt"}));
  EXPECT_EQ(ReadFile(dir_ / "in/b.pkt"), mixed.With({1, 3, 5}));
}

TEST_F(Scan, FileSetNamedTwiceIsWalkedTwice) {
  WriteFile(dir_ / "in/a.pkt", PacketBuilder().Add(Message()).Terminator().Bytes());
  SiftRun run = Sift(dir_, {"DATE=BAD", "PACKETS=in/*.pkt", "PACKETS=in/*.PKT"});
  ASSERT_GE(run.Out.size(), 5u);
  EXPECT_EQ(run.Out[run.Out.size() - 5], "2 Checked 2 messages in 2 packets.");
}

TEST_F(Scan, BadMessagesAreListedWithTheirStamp) {
  Message m = Spam();
  m.Text = "AREA:TEST\rline\r";
  WriteFile(dir_ / "in/a.pkt", PacketBuilder().Add(m).Terminator().Bytes());
  SiftRun run = Go({"LOGONLY", "LOGBADMSG=1", "SUBJECT=free money"});
  Lines listing = {"6 -------------------------",
                   "6 Attributes:  ",
                   "6 From:        Joe at 250/12",
                   "6 To:          All at 250/1",
                   "6 Subject:     FREE MONEY",
                   "6 Date:        01 Jan 94  12:00:00",
                   "6 -------------------------",
                   "6   1:AREA:TEST",
                   "6   2:line",
                   "6 -------------------------"};
  auto at = std::find(run.Out.begin(), run.Out.end(), listing[0]);
  ASSERT_NE(at, run.Out.end());
  EXPECT_EQ(Lines(at, at + 10), listing);
  auto on_screen = std::find(run.Err.begin(), run.Err.end(), listing[0]);
  ASSERT_NE(on_screen, run.Err.end());
  EXPECT_EQ(Lines(on_screen, on_screen + 10), listing);
}

// A text typed in UTF-8 finds the messages written in UTF-8 and those written in code page
// 437, in capitals too; the echo says so.
TEST_F(Scan, AValueTypedInUtf8FindsUtf8AndCodePage437Messages) {
  const struct {
    const char* text;
    bool found;
  } messages[] = {
      {"\x01"
       "CHRS: UTF-8 4\run caf\xC3\xA9 noir\r",
       true},
      {"un caf\x82 noir\r", true},  // code page 437
      {"\x01"
       "CHRS: UTF-8 4\rUN CAF\xC3\x89 NOIR\r",
       true},  // in capitals
      {"UN CAF\x90 NOIR\r", true},
      {"\x01"
       "CHRS: UTF-8 4\rune caf\xC3\xA8te\r",
       false},  // è
      {"un th\x82\r", false},
  };
  PacketBuilder packet;
  for (const auto& m : messages) {
    Message message;
    message.Text = m.text;
    packet.Add(message);
  }
  WriteFile(dir_ / "in/a.pkt", packet.Terminator().Bytes());
  SiftRun run = Go({"LOGLEVEL=6", "LOGONLY", "Text=caf\xC3\xA9 noir", "Text=\xD0\x96"});
  EXPECT_EQ(run.ExitCode, 1);
  ASSERT_GE(run.Out.size(), 4u);
  EXPECT_EQ(run.Out[2], "6 Searching for TEXT=caf\xC3\xA9 noir (UTF-8; also as CP437)");
  EXPECT_EQ(run.Out[3], "6 Searching for TEXT=\xD0\x96 (UTF-8 only: no CP437 form)");
  Lines expected;
  for (size_t i = 0; i < std::size(messages); ++i) {
    if (messages[i].found)
      expected.push_back("2 Msg " + std::to_string(i + 1) + ":  found CAF\xC3\xA9 NOIR");
  }
  EXPECT_EQ(Findings(run.Out), expected);
}

// A file set whose directory cannot be read is said at priority 1 with the directory named
// from the root, so that a relative set read from another directory shows at once, and
// ends the run with 6 whatever else happened; an empty directory is only noted.
TEST(PaksiftFileSets, DirectoriesThatCannotBeReadGiveExitCode6) {
  struct {
    const char* set;
    const char* directory;  // below the working directory
    const char* reason;     // empty: the directory is read, and holds nothing
    bool bundles = false;   // a file set of bundles
  } cases[] = {
      {"empty/*.pkt", "empty/", ""},
      {"missing/*.pkt", "missing/", "No such file or directory"},
      {"Empty/*.pkt", "Empty/", "No such file or directory"},  // the directory part keeps its case
      {"missing\\*.pkt", "missing/", "No such file or directory"},
      {"empty/file/*.pkt", "empty/file/", "Not a directory"},
      {"locked/*.pkt", "locked/", "Permission denied"},
      {"unreadable/*.pkt", "unreadable/", "Permission denied"},      // searched, not read
      {"unsearchable/*.pkt", "unsearchable/", "Permission denied"},  // read, not searched
      {"empty/*.mo?", "empty/", "", true},
      {"missing/*.mo?", "missing/", "No such file or directory", true},
      {"empty/", "empty/", "", true},  // every ARCmail day
      {"missing/", "missing/", "No such file or directory", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ::mkdir((dir / "work").c_str(), 0755);
    ::mkdir((dir / "work/empty").c_str(), 0755);
    WriteFile(dir / "work/empty/file", "");
    // The packets first, then the permissions, so that an ordinary user can write them too.
    for (const char* name : {"locked", "unreadable", "unsearchable"}) {
      ::mkdir((dir / "work/" + name).c_str(), 0755);
    }
    WriteFile(dir / "work/unreadable/a.pkt", PacketBuilder().Add(Spam()).Terminator().Bytes());
    WriteFile(dir / "work/unsearchable/a.pkt", PacketBuilder().Add(Spam()).Terminator().Bytes());
    ::chmod((dir / "work/locked").c_str(), 0);
    ::chmod((dir / "work/unreadable").c_str(), 0311);
    ::chmod((dir / "work/unsearchable").c_str(), 0644);
    testing_support::GiveToUnprivileged(dir.Path());
    // The configuration elsewhere, and the working directory elsewhere too, as under cron.
    RunOptions options;
    options.Unprivileged = true;
    const std::string keyword = c.bundles ? "BUNDLES=" : "PACKETS=";
    WriteFile(dir / "t.cfg", "SUBJECT=free money\n" + keyword + c.set + "\n");
    options.WorkingDirectory = dir / "work";
    testing_support::RunResult r =
        testing_support::RunProgram(PAKSIFT_PATH, {dir / "t.cfg"}, options);
    const Lines out = testing_support::LogLines(r.Out);
    const std::string directory = testing_support::SystemName(dir / "work") + c.directory;
    const std::string kind = c.bundles ? "Bundle fileset " : "Packet fileset ";
    // One line for the file set, which says what it found.
    const std::string line =
        *c.reason == '\0'
            ? "4 " + kind + c.set + (c.bundles ? ": no bundles in " : ": no packets in ") +
                  directory
            : "1 " + kind + c.set + ": directory " + directory + " cannot be read: " + c.reason;
    EXPECT_EQ(r.ExitCode, *c.reason == '\0' ? 0 : 6) << c.set;
    ASSERT_GE(out.size(), 2u) << c.set;
    EXPECT_EQ(Lines(out.begin(), out.begin() + 2),
              (Lines{line, "2 Checked 0 messages in 0 packets."}))
        << c.set;
    if (*c.reason != '\0') {
      EXPECT_NE(std::find(r.Err.begin(), r.Err.end(), '!'), r.Err.end()) << "on the screen too";
    }
    for (const char* name : {"locked", "unreadable", "unsearchable"}) {
      ::chmod((dir / "work" + "/" + name).c_str(), 0755);
    }
  }
}

TEST_F(Scan, ExitCode6IsTestedFirstAndTheOtherSetsAreScanned) {
  WriteFile(dir_ / "in/a.pkt", PacketBuilder().Add(Spam()).Terminator().Bytes());
  SiftRun run = Sift(dir_, {"SUBJECT=free money", "PACKETS=missing/*.pkt", "PACKETS=in/*.pkt"});
  EXPECT_EQ(run.ExitCode, 6);
  EXPECT_EQ(ListDir(dir_ / "in"), Lines{"a.SFT"}) << "the packet of the other set is renamed";
  EXPECT_EQ(Findings(run.Out),
            (Lines{"1 Packet fileset missing/*.pkt: directory " +
                       testing_support::SystemName(dir_.Path()) +
                       "missing/ cannot be read: No such file or directory",
                   "2 Msg 1:  found FREE MONEY", "2 in/a.pkt from 250/12 has 1 (100%) bad msgs",
                   "1 Renamed in/a.pkt to in/a.SFT"}));
}

}  // namespace
