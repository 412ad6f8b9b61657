// Hostile packets through all three programs: each is read as far as it goes, and
// nothing is lost or changed that was not asked for. Hostile bundles through paksift: each
// is renamed whole, so that no tosser takes what was not judged.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sift_support.h"
#include "support/hostile_bundles.h"
#include "support/packet_builder.h"
#include "support/unzip_model.h"
#include "util/text.h"

namespace {

using testing_support::HeaderBytes;
using testing_support::Message;
using testing_support::MessageBytes;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::Sift;
using testing_support::SiftRun;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

constexpr size_t kTextLimit = 1048575;

class Hostile : public ::testing::Test {
 protected:
  // paksift with every check on, logging only, over p.pkt; gives its log lines.
  SiftRun Scan() {
    return Sift(dir_,
                {"LOGONLY", "AGE=30", "DATE=BAD", "ONEORIGIN", "ONEPATH", "WRONGMSGID",
                 "WRONGPATH=NET", "CIRCULAR=ALL", "MYADDRESS=250/13", "KNOWNUSER=Joe FROM 250/12",
                 "ANY|KLUDGE|ORIGIN|PATH|TEARLINE=needle", "PACKETS=p.pkt"});
  }
  // pakview of p.pkt into a file; gives the listing.
  std::string View() {
    RunOptions options;
    options.WorkingDirectory = dir_.Path();
    options.StdoutFile = dir_ / "listing.txt";
    ::unlink((dir_ / "listing.txt").c_str());
    RunResult r = testing_support::RunProgram(PAKVIEW_PATH, {"p.pkt"}, options);
    EXPECT_EQ(r.ExitCode, 0);
    return ReadFile(dir_ / "listing.txt");
  }
  // paktrim of p.pkt; gives the exit code and leaves the trimmed packet as p.pkt.
  int Trim(const std::vector<std::string>& selections) {
    RunOptions options;
    options.WorkingDirectory = dir_.Path();
    std::vector<std::string> args = selections;
    args.push_back("p.pkt");
    ::unlink((dir_ / "p.BAK").c_str());
    return testing_support::RunProgram(PAKTRIM_PATH, args, options).ExitCode;
  }
  static bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  TempDir dir_;
};

TEST_F(Hostile, HundredThousandEmptyMessages) {
  Message empty;
  empty.To = empty.From = empty.Subject = empty.Text = "";
  empty.DateTime = "";
  std::string one = MessageBytes(empty);
  std::string packet = HeaderBytes();
  packet.reserve(58 + 100000 * one.size() + 2);
  for (int i = 0; i < 100000; ++i) packet += one;
  packet += std::string(2, '\0');
  WriteFile(dir_ / "p.pkt", packet);

  SiftRun run = Scan();
  EXPECT_EQ(run.ExitCode, 1) << "every date is unreadable";
  EXPECT_TRUE(Has(run.Out, "2 Checked 100000 messages in 1 packets."));
  std::string listing = View();
  EXPECT_EQ(Count(listing, "\nMessage "), 100000u);
  EXPECT_NE(listing.find("\nMessage 100000 in p.pkt\n"), std::string::npos);
  ASSERT_EQ(Trim({"2-100000"}), 0);
  EXPECT_EQ(ReadFile(dir_ / "p.pkt"), HeaderBytes() + one + std::string(2, '\0'));
}

TEST_F(Hostile, TextAtTheLimitWithoutACarriageReturn) {
  Message big;
  big.Text = std::string(kTextLimit - 6, 'x') + "needle";
  Message after;
  after.Text = "after\r";
  std::string packet = PacketBuilder().Add(big).Add(after).Terminator().Bytes();
  WriteFile(dir_ / "p.pkt", packet);

  SiftRun run = Scan();
  EXPECT_TRUE(Has(run.Out, "2 Msg 1:  found NEEDLE"));
  EXPECT_TRUE(Has(run.Out, "2 Checked 2 messages in 1 packets."));
  std::string listing = View();
  EXPECT_NE(listing.find("\n" + std::string(255, 'x') + "\n---"), std::string::npos)
      << "one line, shown as its first 255 characters";
  EXPECT_NE(listing.find("\nafter\n"), std::string::npos);
  ASSERT_EQ(Trim({"2"}), 0);
  EXPECT_EQ(ReadFile(dir_ / "p.pkt"), PacketBuilder().Add(big).Terminator().Bytes());
}

// A text past the bound of old (a megabyte less a byte) is read to its NUL: the message after
// it is judged, listed and trimmed like any other.
TEST_F(Hostile, TextPastTheLimit) {
  Message big;
  big.Text = std::string(kTextLimit + 1, 'x');
  Message after;
  after.Text = "after needle\r";
  PacketBuilder builder;
  builder.Add(big).Add(after).Terminator();
  const std::string packet = builder.Bytes();
  WriteFile(dir_ / "p.pkt", packet);

  SiftRun run = Scan();
  EXPECT_TRUE(Has(run.Out, "2 Checked 2 messages in 1 packets."));
  EXPECT_TRUE(Has(run.Out, "2 Msg 2:  found NEEDLE"));
  for (const std::string& line : run.Out) {
    EXPECT_EQ(line.find("bytes not read"), std::string::npos) << line;
  }
  EXPECT_NE(View().find("\nMessage 2 in p.pkt\n"), std::string::npos);
  ASSERT_EQ(Trim({"1"}), 0);
  EXPECT_TRUE(ReadFile(dir_ / "p.pkt") == builder.Only({2}));
  WriteFile(dir_ / "p.pkt", packet);
  ASSERT_EQ(Trim({"2"}), 0);
  EXPECT_TRUE(ReadFile(dir_ / "p.pkt") == builder.Only({1}));
}

TEST_F(Hostile, HalfAMillionEmptyLines) {
  Message m;
  m.Text = "AREA:X\r" + std::string(500000, '\r') + " * Origin: o (2:250/12)\r\x01PATH: 250/12\r";
  std::string packet = PacketBuilder().Add(m).Add(Message()).Terminator().Bytes();
  WriteFile(dir_ / "p.pkt", packet);

  SiftRun run = Scan();
  EXPECT_TRUE(Has(run.Out, "2 Checked 2 messages in 1 packets."));
  std::string listing = View();
  EXPECT_NE(listing.find("AREA:X\n" + std::string(500000, '\n') + " * Origin: o (2:250/12)\n"),
            std::string::npos);
  ASSERT_EQ(Trim({"2"}), 0);
  EXPECT_EQ(ReadFile(dir_ / "p.pkt"), PacketBuilder().Add(m).Terminator().Bytes());
}

// Where a reader of the packet format stops in bytes, and how many messages it reads: a
// plain reference of the rules, independent of the reader under test. A field of at most
// `limit` characters ends after its NUL; one that reaches the limit without a NUL ends
// there, and the next byte begins the next field.
struct ReadEnd {
  uint64_t Position;
  uint64_t Messages;
};

ReadEnd WhereReadingEnds(const std::string& bytes) {
  auto field_end = [&bytes](size_t at, size_t limit) {
    for (size_t n = 0; at + n < bytes.size(); ++n) {
      if (bytes[at + n] == '\0') return at + n + 1;
      if (n == limit) return at + n;
    }
    return bytes.size();
  };
  ReadEnd end{58, 0};
  for (;;) {
    size_t at = end.Position;
    if (at + 2 > bytes.size()) return ReadEnd{bytes.size(), end.Messages};
    end.Position = at + 2;
    if (bytes[at] != 2 || bytes[at + 1] != 0) return end;
    ++end.Messages;
    at += 2 + 32;
    if (at >= bytes.size()) return ReadEnd{bytes.size(), end.Messages};
    for (size_t limit : {36, 36, 72, 1048575}) at = field_end(at, limit);
    end.Position = at;
  }
}

TEST_F(Hostile, TwoHundredMegabytesOfGarbage) {
  // A header, then garbage: a record that claims to be a message and random bytes.
  std::string block(1 << 20, '\0');
  std::mt19937 random(1);
  for (char& c : block) c = static_cast<char>(random());
  const size_t megabytes = 200;
  {
    std::ofstream out(dir_ / "p.pkt", std::ios::binary);
    std::string start = HeaderBytes() + std::string("\x02\x00", 2);
    out.write(start.data(), static_cast<std::streamsize>(start.size()));
    for (size_t i = 0; i < megabytes; ++i)
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  const uint64_t size = 60 + megabytes * block.size();

  SiftRun run = Scan();
  EXPECT_EQ(run.Out.front(), "4 Packet fileset p.pkt");
  const ReadEnd end = WhereReadingEnds(ReadFile(dir_ / "p.pkt"));
  EXPECT_TRUE(
      Has(run.Out, "2 Checked " + std::to_string(end.Messages) + " messages in 1 packets."));
  EXPECT_TRUE(
      Has(run.Out, "1 " + std::to_string(size - end.Position) + " bytes not read in p.pkt"));
  View();
  ASSERT_EQ(Trim({"1-0xFFFFFFFF"}), 0) << "a selection of every number costs nothing";
  std::ifstream trimmed(dir_ / "p.pkt", std::ios::binary | std::ios::ate);
  EXPECT_LT(static_cast<uint64_t>(trimmed.tellg()), size);
  std::ifstream backup(dir_ / "p.BAK", std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<uint64_t>(backup.tellg()), size);
}

TEST_F(Hostile, NamesAndSubjectsWithoutTheirNul) {
  // The type word and fixed part of a message, then names and subject with no NUL at all:
  // each field keeps what fits and the rest begins the next.
  std::string fixed = MessageBytes(Message()).substr(0, 2 + 32);
  std::string record = fixed + std::string(50, 't') + std::string(50, 'f') + std::string(100, 's') +
                       "text\r" + std::string(1, '\0');
  std::string packet = HeaderBytes() + record + MessageBytes(Message()) + std::string(2, '\0');
  WriteFile(dir_ / "p.pkt", packet);

  SiftRun run = Scan();
  EXPECT_TRUE(Has(run.Out, "2 Checked 2 messages in 1 packets."));
  std::string listing = View();
  EXPECT_NE(listing.find("To:          " + std::string(36, 't') + " at 250/1\n"),
            std::string::npos);
  EXPECT_NE(listing.find("From:        " + std::string(14, 't') + std::string(22, 'f') + " at"),
            std::string::npos);
  EXPECT_NE(listing.find("Subject:     " + std::string(28, 'f') + std::string(44, 's') + "\n"),
            std::string::npos);
  EXPECT_NE(listing.find("\n" + std::string(56, 's') + "text\n"), std::string::npos);
  ASSERT_EQ(Trim({"9"}), 1) << "no message 9: nothing to delete";
  EXPECT_EQ(ReadFile(dir_ / "p.pkt"), packet) << "nothing selected: the same bytes";
  ASSERT_EQ(Trim({"1"}), 0);
  EXPECT_EQ(ReadFile(dir_ / "p.pkt"),
            HeaderBytes() + MessageBytes(Message()) + std::string(2, '\0'));
}

TEST_F(Hostile, EveryByteValueInEveryField) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  PacketBuilder b;
  for (size_t shift = 0; shift < all.size(); shift += 17) {
    std::string bytes = all.substr(shift) + all.substr(0, shift);
    Message m;
    m.OrigNode = m.DestNode = m.OrigNet = m.DestNet = m.Attribute = m.Cost =
        static_cast<uint16_t>(shift * 257);
    m.DateTime = bytes.substr(0, 20);
    m.To = bytes.substr(0, 36);
    m.From = bytes.substr(36, 36);
    m.Subject = bytes.substr(72, 72);
    m.Text = bytes + bytes;
    b.Add(m);
  }
  b.Terminator();
  WriteFile(dir_ / "p.pkt", b.Bytes());
  size_t messages = b.Offsets().size();

  SiftRun run = Scan();
  EXPECT_TRUE(Has(run.Out, "2 Checked " + std::to_string(messages) + " messages in 1 packets."));
  EXPECT_EQ(Count(View(), "\nMessage "), messages);
  ASSERT_EQ(Trim({"999"}), 1) << "no message 999: nothing to delete";
  EXPECT_EQ(ReadFile(dir_ / "p.pkt"), b.Bytes());
  ASSERT_EQ(Trim({"1", "3-5"}), 0);
  std::vector<int> kept = {2};
  for (size_t n = 6; n <= messages; ++n) kept.push_back(static_cast<int>(n));
  EXPECT_EQ(ReadFile(dir_ / "p.pkt"), b.Only(kept));
}

// Each hostile bundle holds a bad packet that unzip -j or a reader that follows the local
// headers hands to a tosser, or a file whose bytes nobody can know, while another reading
// of the same bytes sees only good mail, or nothing it could judge to the end. paksift
// renames every one whole, with one line that says why, whatever the packets it could read
// hold: the inbound keeps no bundle that a tosser takes.
TEST_F(Hostile, BundlesAreRenamedWholeWithTheirReason) {
  Message hello;
  hello.Subject = "Hello";
  Message spam;
  spam.Subject = "buy now";
  const std::string good = PacketBuilder(12, 250).Add(hello).Terminator().Bytes();
  const std::string bad = PacketBuilder(13, 250).Add(hello).Add(spam).Terminator().Bytes();
  for (const testing_support::HostileBundle& hostile :
       testing_support::HostileBundles(good, bad, "../in/0000f009.SFT")) {
    const std::string& name = hostile.Name;
    if (hostile.Smuggles) {
      bool smuggled = false;
      for (const auto& files : {testing_support::UnzipJ(hostile.Bytes),
                                testing_support::StreamingUnzip(hostile.Bytes)}) {
        for (const testing_support::Extracted& file : files) {
          smuggled = smuggled || !file.Known || file.Data.find("buy now") != std::string::npos;
        }
      }
      EXPECT_TRUE(smuggled) << name << ": no reader would hand over the bad packet";
    }
    TempDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    WriteFile(dir / "in/0000abcd.mo0", hostile.Bytes);
    SiftRun run = Sift(dir, {"LOGLEVEL=3", "STOPPACKET", "SUBJECT=buy now", "BUNDLES=in/*.mo?"});
    EXPECT_EQ(run.ExitCode, 3) << name;
    EXPECT_TRUE(Has(
        run.Out, "1 Bundle in/0000abcd.mo0 cannot be judged: " + pak::CaretNotation(hostile.Why)))
        << name << "\n"
        << run.RawOut;
    EXPECT_TRUE(Has(run.Out, "1 Renamed in/0000abcd.mo0 to in/0000abcd.SFT")) << name;
    // The lines of the bundle, of the judging of its first packets and the totals: no line
    // for each of its entries.
    EXPECT_LE(run.Out.size(), 12u) << name;
    EXPECT_EQ(testing_support::ListDir(dir / "in"), Lines{"0000abcd.SFT"}) << name;
    EXPECT_EQ(ReadFile(dir / "in/0000abcd.SFT"), hostile.Bytes) << name;
  }
}

}  // namespace
