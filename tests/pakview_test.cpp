// End-to-end tests of pakview on real files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/packet_builder.h"
#include "support/run_program.h"

namespace {

using testing_support::Message;
using testing_support::PacketBuilder;
using testing_support::RunProgram;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kEquals = std::string(72, '=') + "\n";
const std::string kDashes = std::string(72, '-') + "\n";

RunResult View(const TempDir& dir, std::vector<std::string> args, RunOptions options = {}) {
  options.WorkingDirectory = dir.Path();
  return RunProgram(PAKVIEW_PATH, args, options);
}

// What pakview writes for one message of the builder's defaults with this text.
std::string Listed(int number, const std::string& path, const Message& m,
                   const std::string& lines) {
  return kDashes + "Message " + std::to_string(number) + " in " + path + "\n" +
         "Attributes:  \n"
         "From:        " + m.From + " at " + std::to_string(m.OrigNet) + "/" +
         std::to_string(m.OrigNode) + "\n" +
         "To:          " + m.To + " at " + std::to_string(m.DestNet) + "/" +
         std::to_string(m.DestNode) + "\n" +
         "Subject:     " + m.Subject + "\n" +
         "Date:        " + m.DateTime + "\n" + kDashes + lines;
}

TEST(Pakview, ListsAPacketOfTwoMessagesLineByLine) {
  TempDir dir;
  Message first, second;
  first.Text = "AREA:TEST\rHello\r\nthere\r";
  second.From = "Ann";
  second.Subject = "Second";
  second.Text = "no CR at the end";
  WriteFile(dir / "0000abcd.pkt", PacketBuilder().Add(first).Add(second).Terminator().Bytes());
  RunResult r = View(dir, {"0000abcd.pkt"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, "PAKVIEW 1.31.\n");
  EXPECT_EQ(r.Out, kEquals + "Packet 0000abcd.pkt\n" +
                       Listed(1, "0000abcd.pkt", first, "AREA:TEST\nHello\nthere\n") +
                       Listed(2, "0000abcd.pkt", second, "no CR at the end\n"));
}

TEST(Pakview, PacketsThatHoldNoMessage) {
  struct {
    const char* name;
    std::string bytes;
    std::string listing;
  } cases[] = {
      {"58 bytes", testing_support::HeaderBytes(), ""},
      {"header and terminator", testing_support::HeaderBytes() + std::string(2, '\0'), ""},
      {"57 bytes", std::string(57, '\0'), "Problem reading file.\n"},
      {"empty", "", "Problem reading file.\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "p.pkt", c.bytes);
    RunResult r = View(dir, {"p.pkt"});
    EXPECT_EQ(r.ExitCode, 0) << c.name;
    EXPECT_EQ(r.Out, kEquals + "Packet p.pkt\n" + c.listing) << c.name;
  }
}

TEST(Pakview, SameFileTwiceIsListedTwiceNumberedFromOne) {
  TempDir dir;
  WriteFile(dir / "p.pkt", PacketBuilder().AddNumbered(2).Terminator().Bytes());
  RunResult r = View(dir, {"p.pkt", "p.pkt"});
  std::string once = r.Out.substr(0, r.Out.size() / 2);
  EXPECT_EQ(r.Out, once + once);
  EXPECT_NE(once.find("Message 2 in p.pkt\n"), std::string::npos);
}

TEST(Pakview, WildcardsPrefixesAndHiddenFiles) {
  TempDir dir;
  ::mkdir((dir / "in").c_str(), 0755);
  std::string packet = PacketBuilder().AddNumbered(1).Terminator().Bytes();
  for (const char* name : {"in/0000abcd.pkt", "in/0000ABCE.PKT", "in/.hidden.pkt", "in/x.txt"}) {
    WriteFile(dir / name, packet);
  }
  ::mkdir((dir / "in/sub.pkt").c_str(), 0755);
  RunResult r = View(dir, {"in/*.PKT"});
  EXPECT_EQ(r.ExitCode, 0);
  std::vector<std::string> headings;
  for (size_t at = r.Out.find("Packet "); at != std::string::npos;
       at = r.Out.find("Packet ", at + 1)) {
    headings.push_back(r.Out.substr(at, r.Out.find('\n', at) - at));
  }
  EXPECT_EQ(headings,
            (std::vector<std::string>{"Packet in/0000ABCE.PKT", "Packet in/0000abcd.pkt"}));
}

TEST(Pakview, UnreadableFileSetsListNothing) {
  TempDir dir;
  RunResult r = View(dir, {"missing/*.pkt", "*.pkt", "nothing"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "PAKVIEW 1.31.\n");
}

TEST(Pakview, NoArgumentShowsTheSyntaxLine) {
  TempDir dir;
  RunResult r = View(dir, {});
  EXPECT_EQ(r.ExitCode, 99);
  EXPECT_EQ(r.Out, "Syntax:  PakView fileset [fileset] ...\n");
  EXPECT_EQ(r.Err, "PAKVIEW 1.31.\n");
}

TEST(Pakview, RedirectedOutputHoldsEverythingButTheBanner) {
  TempDir dir;
  WriteFile(dir / "p.pkt", PacketBuilder().AddNumbered(1).Terminator().Bytes());
  RunOptions options;
  options.StdoutFile = dir / "out.txt";
  RunResult r = View(dir, {"p.pkt"}, options);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, "PAKVIEW 1.31.\n");
  std::string file = testing_support::ReadFile(dir / "out.txt");
  EXPECT_EQ(file.find("PAKVIEW"), std::string::npos);
  EXPECT_EQ(file.substr(0, kEquals.size()), kEquals);
}

TEST(Pakview, FullDiskEndsWithItsErrorNumber) {
  TempDir dir;
  WriteFile(dir / "p.pkt", PacketBuilder().AddNumbered(3).Terminator().Bytes());
  RunOptions options;
  options.StdoutFile = "/dev/full";
  RunResult r = View(dir, {"p.pkt"}, options);
  EXPECT_EQ(r.ExitCode, 28) << "ENOSPC";
}

TEST(Pakview, MessageBytesReachATerminalInCaretNotation) {
  TempDir dir;
  Message m;
  m.Subject = "\x1B[31mred";
  m.Text = "kludge \x01 and escape \x1B]0;title\x07\r";
  WriteFile(dir / "p.pkt", PacketBuilder().Add(m).Terminator().Bytes());

  RunOptions terminal;
  terminal.StdoutTerminal = true;
  RunResult on_terminal = View(dir, {"p.pkt"}, terminal);
  EXPECT_EQ(on_terminal.ExitCode, 0);
  EXPECT_NE(on_terminal.Out.find("Subject:     ^[[31mred\n"), std::string::npos);
  EXPECT_NE(on_terminal.Out.find("kludge ^A and escape ^[]0;title^G\n"), std::string::npos);
  EXPECT_EQ(on_terminal.Out.find('\x1B'), std::string::npos);

  RunResult to_pipe = View(dir, {"p.pkt"});
  EXPECT_NE(to_pipe.Out.find("Subject:     \x1B[31mred\n"), std::string::npos);
  EXPECT_NE(to_pipe.Out.find("kludge \x01 and escape \x1B]0;title\x07\n"), std::string::npos);

  RunOptions file;
  file.StdoutFile = dir / "listing.txt";
  View(dir, {"p.pkt"}, file);
  EXPECT_EQ(testing_support::ReadFile(dir / "listing.txt"), to_pipe.Out) << "byte for byte";
}

TEST(Pakview, MalformedPacketsAreListedAsFarAsTheyRead) {
  TempDir dir;
  Message m;
  m.To = std::string(40, 't');  // over-long: shifts every field after it
  std::string bytes = PacketBuilder().Add(m).Add(Message()).Terminator().Bytes();
  for (size_t cut : {bytes.size(), bytes.size() - 5, size_t{70}, size_t{60}}) {
    WriteFile(dir / "p.pkt", bytes.substr(0, cut));
    RunResult r = View(dir, {"p.pkt"});
    EXPECT_EQ(r.ExitCode, 0) << cut;
    EXPECT_NE(r.Out.find("Message 1 in p.pkt\n"), std::string::npos) << cut;
    if (cut >= 58 + 2 + 32 + 36) {
      EXPECT_NE(r.Out.find("To:          " + std::string(36, 't') + " at "), std::string::npos)
          << cut;
    }
  }
}

}  // namespace
