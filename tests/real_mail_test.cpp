// Mail as real tossers write it, through all three programs: texts of megabytes (files sent
// as text) with mail behind them, damaged packets whose rest stays in one place, and the
// packets of points, whose headers name the point.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sift_support.h"
#include "support/bundle_builder.h"
#include "support/packet_builder.h"

namespace {

using testing_support::Message;
using testing_support::MessagesInDirectory;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::SiftRun;
using testing_support::Spam;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;
using testing_support::HasLine;

// A text of about size bytes in lines of 60 characters, as a file sent as text, with the
// word at offset (after the CR that ends a line there, if one does).
std::string FileAsText(size_t size, const std::string& word = "", size_t at = 0) {
  std::string text;
  text.reserve(size + word.size());
  while (text.size() < size)
    text += "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQR\r";
  text.resize(size);
  if (!word.empty()) text.replace(at, word.size(), word);
  return text;
}

class RealMail : public testing_support::InboundTest {
 protected:
  RunResult Run(const char* program, const std::vector<std::string>& args) {
    RunOptions options;
    options.WorkingDirectory = dir_.Path();
    return RunProgram(program, args, options);
  }
};

// Texts of more than a megabyte, as crashmail forwards them, before a spam message: the spam
// is found and moved, the text that hides a criterion across the edge of a window is found,
// paktrim numbers every message as pakview does, and pakview lists each whole.
class LongTexts : public RealMail {
 protected:
  void SetUp() override {
    RealMail::SetUp();
    Message first, second, after;
    first.Text = "AREA:FILES\r" + FileAsText(1200000) + "\r--- x\r * Origin: o (2:250/12)\r";
    // "needle" where the first window of the text ends and the next begins.
    second.Text = "AREA:FILES\r" + FileAsText(2100000, "needle", 131069 - 11);
    after.Text = "AREA:FILES\rthe last one\r";
    packet_.Add(first).Add(second).Add(Spam()).Add(after).Terminator();
    WriteFile(dir_ / "in/0000abcd.pkt", packet_.Bytes());
  }
  PacketBuilder packet_;
};

TEST_F(LongTexts, TheMessagesBehindThemAreJudgedAndMoved) {
  SiftRun run = Go(
      {"LOGLEVEL=3", "STOPMESSAGE", "SUBJECT=free money", "LOGONLY", "TEXT=needle", "ONEORIGIN"});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_TRUE(HasLine(run.Out, "2 Msg 2:  found NEEDLE")) << testing::PrintToString(run.Out);
  EXPECT_TRUE(HasLine(run.Out, "2 Msg 3:  found FREE MONEY"));
  EXPECT_TRUE(HasLine(run.Out, "2 Checked 4 messages in 1 packets."));
  for (const std::string& line : run.Out) {
    EXPECT_EQ(line.find("bytes not read"), std::string::npos) << line;
  }
  EXPECT_TRUE(ReadFile(dir_ / "in/0000abcd.SFT") == packet_.MovedOut({3}));
  EXPECT_TRUE(ReadFile(dir_ / "in/0000abcd.pkt") == packet_.Only({1, 2, 4}));
}

TEST_F(LongTexts, PaktrimAndPakviewNumberEveryMessage) {
  RunResult view = Run(PAKVIEW_PATH, {"in/0000abcd.pkt"});
  EXPECT_EQ(view.ExitCode, 0);
  EXPECT_NE(view.Out.find("\nMessage 4 in in/0000abcd.pkt\n"), std::string::npos);
  EXPECT_NE(view.Out.find("\nthe last one\n"), std::string::npos);
  EXPECT_EQ(view.Err, "PAKVIEW 1.31.\n") << "the packet ended well";
  // Every line of the long texts, each as the listing shows it.
  const std::string line = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQR\n";
  size_t lines = 0;
  for (size_t at = view.Out.find(line); at != std::string::npos;
       at = view.Out.find(line, at + line.size())) {
    ++lines;
  }
  EXPECT_GT(lines, (1200000 + 2100000) / 65 - 10);
  EXPECT_EQ(Run(PAKTRIM_PATH, {"3", "in/0000abcd.pkt"}).ExitCode, 0);
  EXPECT_TRUE(ReadFile(dir_ / "in/0000abcd.pkt") == packet_.Only({1, 2, 4}));
  EXPECT_TRUE(ReadFile(dir_ / "in/0000abcd.BAK") == packet_.Bytes());
}

// Inside a bundle, read forward only, a long text is copied aside to be judged, and the
// bundle is unpacked with the spam behind it moved out.
TEST_F(LongTexts, InABundle) {
  const std::string packet = packet_.Bytes();
  ::unlink((dir_ / "in/0000abcd.pkt").c_str());
  WriteFile(dir_ / "in/0000abcd.mo0", testing_support::ZipOf({{"00000001.pkt", packet}}));
  SiftRun run = testing_support::Sift(
      dir_, {"LOGLEVEL=3", "STOPMESSAGE", "SUBJECT=free money", "TEXT=needle", "BUNDLES=in/*.mo0"});
  EXPECT_EQ(run.ExitCode, 2) << testing::PrintToString(run.Out);
  EXPECT_TRUE(HasLine(run.Out, "2 Msg 2:  found NEEDLE"));
  EXPECT_TRUE(HasLine(run.Out, "2 Msg 3:  found FREE MONEY"));
  EXPECT_TRUE(ReadFile(dir_ / "in/00000001.pkt") == packet_.Only({1, 4}));
  EXPECT_TRUE(ReadFile(dir_ / "in/00000001.SFT") == packet_.MovedOut({2, 3}));
}

// The bytes after a record that cannot be read stay in the packet they were in: a move
// leaves them with the kept messages and ends the moved ones with a terminator of their own,
// paktrim keeps them after the kept messages, and pakview says where and why it stopped.
TEST_F(RealMail, ADamagedPacketKeepsItsRestInOnePlace) {
  PacketBuilder packet;
  Message third;
  third.Text = "the third\r";
  packet.Add(Message()).Add(Spam()).Add(third);
  // A record whose type word is no message, and a message after it that no tosser reads.
  packet.Raw(std::string("\x65\x78", 2) + testing_support::MessageBytes(Spam()) + "\0\0");
  WriteFile(dir_ / "in/0000abcd.pkt", packet.Bytes());
  const uint64_t damaged = packet.Offsets()[2] + testing_support::MessageBytes(third).size();
  const uint64_t rest = packet.Bytes().size() - damaged - 2;

  RunResult view = Run(PAKVIEW_PATH, {"in/0000abcd.pkt"});
  const std::string where = "at offset " + std::to_string(damaged) +
                            ": record type 30821 is no message; " + std::to_string(rest) +
                            " bytes not read";
  EXPECT_EQ(view.ExitCode, 0);
  EXPECT_EQ(view.Out.substr(view.Out.size() - where.size() - 9), "Stopped " + where + "\n");
  EXPECT_EQ(view.Err, "PAKVIEW 1.31.\npakview: in/0000abcd.pkt: stopped " + where + "\n");

  SiftRun run = Go({"STOPMESSAGE", "SUBJECT=free money"});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_TRUE(HasLine(run.Out, "1 " + std::to_string(rest) + " bytes not read in in/0000abcd.pkt"));
  EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.SFT"), packet.MovedOut({2}));
  EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.pkt"), packet.Only({1, 3}));

  WriteFile(dir_ / "in/0000abcd.pkt", packet.Bytes());
  EXPECT_EQ(Run(PAKTRIM_PATH, {"1-2", "in/0000abcd.pkt"}).ExitCode, 0);
  EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.pkt"), packet.Only({3}));
}

// A packet that ends inside a message, or with bytes after its terminator, is listed as far
// as it goes, with the reason as its last line.
TEST_F(RealMail, PakviewSaysWhereAPacketStopped) {
  const std::string one = testing_support::MessageBytes(Message());
  const std::string header = testing_support::HeaderBytes();
  struct {
    const char* name;
    std::string bytes;
    std::string stopped;  // empty: it ended well
  } cases[] = {
      {"a terminator", header + one + std::string(2, '\0'), ""},
      {"no terminator", header + one, ""},
      {"a message cut off", header + one + one.substr(0, 50),
       "at offset " + std::to_string(58 + one.size()) +
           ": message 2 is cut off by the end of the file"},
      {"bytes after the terminator", header + one + std::string(2, '\0') + "0123456789",
       "at offset " + std::to_string(58 + one.size()) +
           ": 10 bytes after the end of the packet not read"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_ / "p.pkt", c.bytes);
    RunResult view = Run(PAKVIEW_PATH, {"p.pkt"});
    EXPECT_EQ(view.ExitCode, 0) << c.name;
    if (c.stopped.empty()) {
      EXPECT_EQ(view.Err, "PAKVIEW 1.31.\n") << c.name;
      EXPECT_EQ(view.Out.find("Stopped "), std::string::npos) << c.name;
      continue;
    }
    EXPECT_EQ(view.Out.substr(view.Out.size() - c.stopped.size() - 9),
              "Stopped " + c.stopped + "\n")
        << c.name;
    EXPECT_EQ(view.Err, "PAKVIEW 1.31.\npakview: p.pkt: stopped " + c.stopped + "\n") << c.name;
  }
}

// A point's packets name the point in their headers, the 2+ way, the FSC-0048 way and the 2.2
// way: they are compared by it, and the lines name it.
TEST_F(RealMail, APointsPacketIsNotItsBosss) {
  Message joe;
  joe.From = "Joe";
  joe.Text = "AREA:TEST\rhello\r";
  struct {
    const char* name;
    std::string header;
  } kinds[] = {
      {"2+", testing_support::Type2PlusHeader(2, 280, 100, 7)},
      {"FSC-0048", testing_support::Type2PlusHeader(2, 280, 100, 7, true)},
      {"2.2", testing_support::Type22Header(2, 280, 100, 7)},
  };
  for (const auto& kind : kinds) {
    WriteFile(dir_ / "in/00000001.pkt", PacketBuilder(kind.header).Add(joe).Terminator().Bytes());
    // Trusting the boss does not trust its point; trusting the point does.
    SiftRun boss = Go({"LOGLEVEL=3", "IGNORE_PKT_FROM=2:280/100", "KNOWNUSER=Joe FROM 280/100"});
    EXPECT_TRUE(HasLine(boss.Out, "3 Checking packet in/00000001.pkt from 280/100.7")) << kind.name;
    EXPECT_TRUE(HasLine(boss.Out, "2 Msg 1:  bad packet origin for Joe")) << kind.name;
    EXPECT_EQ(boss.ExitCode, 3) << kind.name;
    ASSERT_TRUE(testing_support::Exists(dir_ / "in/00000001.SFT")) << kind.name;
    ::rename((dir_ / "in/00000001.SFT").c_str(), (dir_ / "in/00000001.pkt").c_str());
    SiftRun point =
        Go({"LOGLEVEL=3", "IGNORE_PKT_FROM=2:280/100.7", "KNOWNUSER=Joe FROM 280/100.7"});
    EXPECT_TRUE(HasLine(point.Out, "3 Ignored packet in/00000001.pkt from 280/100.7")) << kind.name;
    EXPECT_EQ(point.ExitCode, 0) << kind.name;
    SiftRun known = Go({"LOGLEVEL=3", "KNOWNUSER=Joe FROM 2:280/100.7"});
    EXPECT_FALSE(HasLine(known.Out, "2 Msg 1:  bad packet origin for Joe")) << kind.name;
    RunResult view = Run(PAKVIEW_PATH, {"in/00000001.pkt"});
    EXPECT_NE(view.Out.find("\nPacket in/00000001.pkt from 280/100.7\n"), std::string::npos)
        << kind.name;
  }
}

}  // namespace
