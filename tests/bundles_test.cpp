// End-to-end tests of paksift on ARCmail bundles: the packets inside are judged as bare ones
// and named BUNDLE:ENTRY; a clean bundle is left byte for byte; one with bad mail is unpacked
// with each packet's verdict carried out, or renamed whole when it cannot be unpacked; one
// that holds anything besides plain packets, or that cannot be read to its end, is renamed
// whole whatever its packets hold; an empty file is left alone; entry names never reach
// outside the bundle's directory. The attacks on the reading are in hostile_test.cpp.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle_support.h"
#include "inbound_support.h"
#include "platform/shared_library.h"
#include "platform/text_out.h"
#include "scanner/driver.h"
#include "sift_support.h"
#include "support/bundle_builder.h"
#include "support/packet_builder.h"
#include "support/run_program.h"

namespace {

using testing_support::Exists;
using testing_support::Files;
using testing_support::HeldLock;
using testing_support::ListDir;
using testing_support::Message;
using testing_support::MessagesWithBundles;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::SiftRun;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::ZipBytes;
using testing_support::ZipEntry;
using testing_support::ZipOf;
using Lines = std::vector<std::string>;

// A packet from 250/12 whose messages have these subjects ("Hello" and so on).
std::string Packet(const std::vector<std::string>& subjects, uint16_t node = 12) {
  PacketBuilder b(node, 250);
  int n = 0;
  for (const std::string& subject : subjects) {
    Message m;
    m.Subject = subject;
    m.Text = "Message " + std::to_string(++n) + " of " + std::to_string(node) + "\r";
    b.Add(m);
  }
  return b.Terminator().Bytes();
}

class Bundles : public ::testing::Test {
 protected:
  void SetUp() override { ::mkdir((dir_ / "in").c_str(), 0755); }
  // paksift with the log's lines after the configuration's, and LogLevel 3.
  SiftRun Go(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> config = {"LOGLEVEL=3", "STOPMESSAGE", "SUBJECT=free money",
                                       "STOPPACKET", "SUBJECT=buy now"};
    config.insert(config.end(), extra.begin(), extra.end());
    config.push_back("BUNDLES=in/*.mo?");
    return testing_support::Sift(dir_, config);
  }
  TempDir dir_;
};

Lines Totals(int messages, int packets, int bad, int renames, int moved, int moved_from) {
  auto n = [](int v) { return std::to_string(v); };
  return {"2 Checked " + n(messages) + " messages in " + n(packets) + " packets.",
          "2 Found " + n(bad) + " bad messages and attempted " + n(renames) + " renames.",
          "2 Moved " + n(moved) + " messages out of " + n(moved_from) + " packets.",
          "2 Run time: N sec", ""};
}

TEST_F(Bundles, ACleanBundleIsLeftByteForByte) {
  const std::string zip =
      ZipBytes({{"00000001.PKT", Packet({"Hello", "Hi"})},
                {"sub/00000002.pkt", Packet({"Hello"}, 13), 0, ZipEntry::kFile, true}});
  WriteFile(dir_ / "in/0000abcd.mo0", zip);
  SiftRun run = Go();
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, testing_support::Join(
                         {"3 Checking bundle in/0000abcd.mo0",
                          "3 Checking packet in/0000abcd.mo0:00000001.PKT from 250/12",
                          "3 Checking packet in/0000abcd.mo0:sub/00000002.pkt from 250/13"},
                         Totals(3, 2, 0, 0, 0, 0)));
  EXPECT_EQ(ListDir(dir_ / "in"), Lines{"0000abcd.mo0"});
  EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.mo0"), zip);
}

// A bundle of three packets with bad mail in one of them: it is unpacked beside itself, the
// bad packet gets its verdict on the way, and the bundle is kept where no tosser takes it.
TEST_F(Bundles, ABundleWithABadPacketIsUnpackedAndTheVerdictCarriedOut) {
  struct {
    const char* name;
    std::string bad;  // the second packet
    int code;
    Lines lines;  // from the second packet's check on
    Lines files;  // unpacked from the second packet
    Lines totals;
  } cases[] = {
      {"moved",
       Packet({"Hello", "free money", "Hello"}, 13),
       2,
       {"3 Checking packet in/0000abcd.mo0:00000002.PKT from 250/13", "2 Msg 2:  found FREE MONEY",
        "2 in/0000abcd.mo0:00000002.PKT from 250/13 has 1 (33%) bad msgs",
        "3 Checking packet in/0000abcd.mo0:00000003.PKT from 250/14",
        "1 Unpacked in/0000abcd.mo0:00000001.PKT to in/00000001.PKT",
        "1 Unpacked in/0000abcd.mo0:00000002.PKT to in/00000002.PKT",
        "1 1 bad messages moved from in/0000abcd.mo0:00000002.PKT to in/00000002.SFT",
        "1 Unpacked in/0000abcd.mo0:00000003.PKT to in/00000003.PKT",
        "1 Kept bundle in/0000abcd.mo0 as in/0000abcd.mo0.SIFTED"},
       {"00000002.PKT", "00000002.SFT"},
       Totals(5, 3, 1, 0, 1, 1)},
      {"renamed",
       Packet({"buy now", "Hello"}, 13),
       3,
       {"3 Checking packet in/0000abcd.mo0:00000002.PKT from 250/13", "2 Msg 1:  found BUY NOW",
        "2 in/0000abcd.mo0:00000002.PKT from 250/13 has 1 (50%) bad msgs",
        "3 Checking packet in/0000abcd.mo0:00000003.PKT from 250/14",
        "1 Unpacked in/0000abcd.mo0:00000001.PKT to in/00000001.PKT",
        "1 Renamed in/0000abcd.mo0:00000002.PKT to in/00000002.SFT",
        "1 Unpacked in/0000abcd.mo0:00000003.PKT to in/00000003.PKT",
        "1 Kept bundle in/0000abcd.mo0 as in/0000abcd.mo0.SIFTED"},
       {"00000002.SFT"},
       Totals(4, 3, 1, 1, 0, 0)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string zip = ZipOf({{"00000001.PKT", Packet({"Hello"})},
                                   {"00000002.PKT", c.bad},
                                   {"00000003.PKT", Packet({"Hi"}, 14)}});
    WriteFile(dir_ / "in/0000abcd.mo0", zip);
    SiftRun run = Go();
    EXPECT_EQ(run.ExitCode, c.code) << c.name;
    Lines expected = {"3 Checking bundle in/0000abcd.mo0",
                      "3 Checking packet in/0000abcd.mo0:00000001.PKT from 250/12"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(run.Out, testing_support::Join(expected, c.totals)) << c.name;
    EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.mo0.SIFTED"), zip) << c.name;
    EXPECT_EQ(ReadFile(dir_ / "in/00000001.PKT"), Packet({"Hello"})) << c.name;
    EXPECT_EQ(ReadFile(dir_ / "in/00000003.PKT"), Packet({"Hi"}, 14)) << c.name;
    Lines names = {"00000001.PKT", "00000003.PKT", "0000abcd.mo0.SIFTED"};
    names.insert(names.end(), c.files.begin(), c.files.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListDir(dir_ / "in"), names) << c.name;
    if (std::string(c.name) == "renamed") {
      EXPECT_EQ(ReadFile(dir_ / "in/00000002.SFT"), c.bad);
    } else {
      // The moved message alone in the .SFT packet, the others in the packet.
      const auto kept = testing_support::MessagesOf(ReadFile(dir_ / "in/00000002.PKT"));
      const auto moved = testing_support::MessagesOf(ReadFile(dir_ / "in/00000002.SFT"));
      const auto all = testing_support::MessagesOf(c.bad);
      EXPECT_EQ(kept, (std::vector<std::string>{all[0], all[2]}));
      EXPECT_EQ(moved, (std::vector<std::string>{all[1]}));
    }
    for (const std::string& name : ListDir(dir_ / "in")) ::unlink((dir_ / "in/" + name).c_str());
  }
}

// A bundle that holds anything besides plain packets is renamed whole, with a line that says
// why, whatever its packets hold: a tosser would take the rest unjudged. Its packets are
// still judged, and one line names the entries that are no plain packets.
TEST_F(Bundles, ABundleWithMoreThanPlainPacketsIsRenamedWhole) {
  const std::string bad = Packet({"buy now"});
  const std::string good = Packet({"Hello"}, 13);
  struct {
    const char* name;
    std::vector<ZipEntry> entries;  // after a packet, good or bad
    std::string why;
  } cases[] = {
      {"a text file", {{"readme.txt", "hello"}}, "its entry readme.txt is no packet"},
      {"a name that is no plain packet name",
       {{"../x.y.PKT", good}},
       "its entry ../x.y.PKT has no plain packet name"},
      {"several",
       {{"readme.txt", "hello"},
        {"x y.pkt", good},
        {"file_id.diz", "files"},
        {"00000002.PKT", good},
        {"a.b.PKT", good}},
       "4 of its 6 entries are no plain packets: readme.txt, x y.pkt, file_id.diz, ..."},
  };
  for (const auto& c : cases) {
    for (bool with_bad : {false, true}) {
      std::vector<ZipEntry> entries = c.entries;
      entries.insert(entries.begin(), ZipEntry{"00000001.PKT", with_bad ? bad : good});
      const std::string zip = ZipBytes(entries);
      WriteFile(dir_ / "in/0000abcd.mo0", zip);
      SiftRun run = Go();
      const std::string label = std::string(c.name) + (with_bad ? " with bad mail" : "");
      EXPECT_EQ(run.ExitCode, 3) << label;
      EXPECT_EQ(run.Out[1].rfind("3 Checking packet in/0000abcd.mo0:00000001.PKT from ", 0), 0u)
          << label;
      EXPECT_EQ(
          std::find(run.Out.begin(), run.Out.end(), "2 Msg 1:  found BUY NOW") != run.Out.end(),
          with_bad)
          << label;
      Lines tail(run.Out.end() - 7, run.Out.end() - 5);
      EXPECT_EQ(tail, (Lines{"1 Bundle in/0000abcd.mo0 cannot be judged: " + c.why,
                             "1 Renamed in/0000abcd.mo0 to in/0000abcd.SFT"}))
          << label;
      EXPECT_EQ(ListDir(dir_ / "in"), Lines{"0000abcd.SFT"}) << label;
      EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.SFT"), zip) << label;
      ::unlink((dir_ / "in/0000abcd.SFT").c_str());
    }
  }
}

// A packet over 64 MB (here its zeros after the terminator) is judged and unpacked like any
// other, since a packet of any size is read in the memory of a small one: with bad mail
// beside it the bundle is unpacked; without, it is left alone.
TEST_F(Bundles, APacketOverSixtyFourMegabytesIsJudgedAndUnpacked) {
  for (bool with_bad : {false, true}) {
    const std::string large = Packet({"Hello"}, 13);
    const std::string zip = ZipBytes({{"00000001.PKT", Packet({with_bad ? "buy now" : "Hello"})},
                                      {"00000002.PKT", large, 64u << 20}});
    WriteFile(dir_ / "in/0000abcd.mo0", zip);
    SiftRun run = Go();
    EXPECT_NE(std::find(run.Out.begin(), run.Out.end(),
                        "1 67108864 bytes not read in in/0000abcd.mo0:00000002.PKT"),
              run.Out.end())
        << testing::PrintToString(run.Out);
    if (!with_bad) {
      EXPECT_EQ(run.ExitCode, 0);
      EXPECT_EQ(ListDir(dir_ / "in"), Lines{"0000abcd.mo0"});
      EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.mo0"), zip);
      continue;
    }
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(ListDir(dir_ / "in"), (Lines{"00000001.SFT", "00000002.PKT", "0000abcd.mo0.SIFTED"}));
    const std::string unpacked = ReadFile(dir_ / "in/00000002.PKT");
    EXPECT_EQ(unpacked.size(), large.size() + (64u << 20));
    EXPECT_EQ(unpacked.substr(0, large.size()), large);
    for (const char* name : {"00000001.SFT", "00000002.PKT", "0000abcd.mo0.SIFTED"}) {
      ::unlink((dir_ / "in/" + name).c_str());
    }
  }
}

// Entries that add up to more than 1 GB are neither judged nor unpacked: the bundle is set
// aside before any data is read (so the sizes need not be true).
TEST_F(Bundles, EntriesOfMoreThanAGigabyteAreNotJudged) {
  std::vector<ZipEntry> entries = {{"00000000.PKT", Packet({"Hello"})}};
  for (int i = 1; i <= 17; ++i) {
    entries.push_back(
        {"0000000" + std::string(1, static_cast<char>('a' + i)) + ".PKT", Packet({"Hello"})});
  }
  testing_support::RawZip zip = testing_support::ZipLayout(entries);
  for (size_t i = 1; i < zip.Entries.size(); ++i) zip.Entries[i].Size = 63u << 20;
  WriteFile(dir_ / "in/0000abcd.mo0", zip.Bytes());
  SiftRun run = Go();
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Out, testing_support::Join(
                         {"3 Checking bundle in/0000abcd.mo0",
                          "1 Bundle in/0000abcd.mo0 cannot be judged: its entries add up to more "
                          "than 1 GB",
                          "1 Renamed in/0000abcd.mo0 to in/0000abcd.SFT"},
                         Totals(0, 0, 0, 1, 0, 0)));
  EXPECT_EQ(ListDir(dir_ / "in"), Lines{"0000abcd.SFT"});
}

// A bundle whose data turns out damaged, also far into a packet's tail that the packet's
// reader does not need, is renamed whole whatever its packets hold; so is one that is no ZIP
// archive, or one cut short. The run goes on with the next.
TEST_F(Bundles, ABundleThatCannotBeReadToItsEndIsRenamedWhole) {
  // A byte far into the tail: only the check sum tells.
  const std::string tail = std::string(300000, 'T');
  std::string damaged =
      ZipBytes({{"00000001.PKT", Packet({"Hello"}) + tail, 0, ZipEntry::kFile, true}});
  damaged[damaged.find(std::string(100, 'T')) + 290000] = 'U';
  const std::string zip = ZipBytes(
      {{"00000001.PKT", Packet({"buy now", "Hello", "Hi"})},
       {"00000002.PKT", Packet({"Hello"}) + std::string(5000, 'T'), 0, ZipEntry::kFile, true}});
  struct {
    const char* name;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"a damaged tail", damaged, "entry 00000001.PKT has a bad CRC-32"},
      {"text", "This is no archive.\n", "no end record: it is no ZIP archive, or one cut short"},
      {"a packet", Packet({"Hello"}), "no end record: it is no ZIP archive, or one cut short"},
      {"cut short in its last packet", zip.substr(0, zip.size() - 3000),
       "no end record: it is no ZIP archive, or one cut short"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_ / "in/0000abcd.mo0", c.bytes);
    WriteFile(dir_ / "in/0000abce.mo0", ZipOf({{"00000003.PKT", Packet({"buy now"})}}));
    SiftRun run = Go();
    EXPECT_EQ(run.ExitCode, 3) << c.name;
    Lines expected = {"3 Checking bundle in/0000abcd.mo0",
                      "1 Bundle in/0000abcd.mo0 cannot be judged: " + std::string(c.why),
                      "1 Renamed in/0000abcd.mo0 to in/0000abcd.SFT"};
    // The lines of a packet within which the data is damaged are not written (how far its
    // reading got depends on how it was inflated): the bundle's line tells the damage.
    EXPECT_EQ(Lines(run.Out.begin(), run.Out.begin() + static_cast<long>(expected.size())),
              expected)
        << c.name;
    EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.SFT"), c.bytes) << c.name;
    EXPECT_TRUE(Exists(dir_ / "in/0000abce.mo0.SIFTED")) << c.name;
    for (const std::string& name : ListDir(dir_ / "in")) ::unlink((dir_ / "in/" + name).c_str());
  }
}

// Without libdeflate or zlib, which are opened only when a bundle is read, no member can be
// read: the bundle cannot be judged and is renamed whole, while the bare packets of the same
// run are judged as ever.
TEST_F(Bundles, ABundleCannotBeJudgedWithoutTheInflatingLibraries) {
  const std::string zip = ZipOf({{"00000001.PKT", Packet({"Hello", "Hi"})}});
  for (const char* library : {"libdeflate.", "libz."}) {
    WriteFile(dir_ / "in/0000abcd.mo0", zip);
    WriteFile(dir_ / "in/00000002.pkt", Packet({"buy now"}));
    WriteFile(dir_ / "t.cfg",
              "LOGLEVEL=3\nSTOPPACKET\nSUBJECT=buy now\nPACKETS=in/*.pkt\n"
              "BUNDLES=in/*.mo?\n");
    // The program's library in a child of its own, whose seam ends with it.
    const std::string log = dir_ / "run.log";
    const int code = testing_support::RunInChild(dir_.Path(), [library, &log] {
      platform::SetMissingLibraryHook(
          [library](const std::string& soname) { return soname.starts_with(library); });
      std::string out, err;
      int result = 0;
      {
        platform::TextOut out_stream(&out), err_stream(&err);
        result = pak::RunSift({"t.cfg"}, out_stream, err_stream);
      }
      WriteFile(log, out);
      return result;
    });
    SiftRun run{code, testing_support::LogLines(ReadFile(log)), {}, {}};
    ::unlink(log.c_str());
    EXPECT_EQ(run.ExitCode, 3) << library;
    const std::string why =
        "1 Bundle in/0000abcd.mo0 cannot be judged: entry 00000001.PKT "
        "cannot be inflated: " +
        std::string(library);
    EXPECT_NE(std::find_if(run.Out.begin(), run.Out.end(),
                           [&why](const std::string& line) {
                             return line.starts_with(why) &&
                                    line.ends_with(
                                        ": cannot open shared object file: "
                                        "No such file or directory");
                           }),
              run.Out.end())
        << library << testing::PrintToString(run.Out);
    for (const char* line :
         {"1 Renamed in/0000abcd.mo0 to in/0000abcd.SFT", "2 Msg 1:  found BUY NOW",
          "1 Renamed in/00000002.pkt to in/00000002.SFT"}) {
      EXPECT_NE(std::find(run.Out.begin(), run.Out.end(), line), run.Out.end())
          << library << " " << line << testing::PrintToString(run.Out);
    }
    EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.SFT"), zip) << library;
    for (const std::string& name : ListDir(dir_ / "in")) ::unlink((dir_ / "in/" + name).c_str());
  }
}

// A dry run says what it would do with a bundle it cannot judge, and changes nothing.
TEST_F(Bundles, ADryRunOnlySaysItWouldRenameABundleItCannotJudge) {
  const std::string zip = ZipOf({{"00000001.PKT", Packet({"Hello"})}, {"readme.txt", "hello"}});
  WriteFile(dir_ / "in/0000abcd.mo0", zip);
  testing_support::RunOptions options;
  SiftRun run = testing_support::Sift(
      dir_, {"LOGLEVEL=3", "STOPPACKET", "SUBJECT=buy now", "BUNDLES=in/*.mo?"}, options,
      {"--dry-run", "t.cfg"});
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_NE(
      std::find(run.Out.begin(), run.Out.end(),
                "1 Bundle in/0000abcd.mo0 cannot be judged: its entry readme.txt is no packet"),
      run.Out.end());
  EXPECT_NE(std::find(run.Out.begin(), run.Out.end(),
                      "1 Would rename in/0000abcd.mo0 to in/0000abcd.SFT"),
            run.Out.end())
      << run.RawOut;
  EXPECT_EQ(ListDir(dir_ / "in"), Lines{"0000abcd.mo0"});
  EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.mo0"), zip);
}

// An empty file, as a mailer leaves after a session that broke off, is left alone with a
// line of priority 3 only, and changes nothing of the run.
TEST_F(Bundles, AnEmptyBundleIsLeftAlone) {
  WriteFile(dir_ / "in/0000abcd.mo0", "");
  SiftRun run = Go({"SCREENLEVEL=2"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, testing_support::Join({"3 Bundle in/0000abcd.mo0 is empty, left alone"},
                                           Totals(0, 0, 0, 0, 0, 0)));
  EXPECT_EQ(std::count_if(
                run.Err.begin(), run.Err.end(),
                [](const std::string& line) { return line.find("0000abcd") != std::string::npos; }),
            0);
  EXPECT_EQ(ListDir(dir_ / "in"), Lines{"0000abcd.mo0"});
}

// Names of entries are never paths: only their last part is used, and only when it is a plain
// packet name; nothing is written outside the bundle's directory.
TEST_F(Bundles, EntryNamesNeverReachOutsideTheBundlesDirectory) {
  const std::string outside = dir_.Path() + "/elsewhere";
  ::mkdir(outside.c_str(), 0755);
  const std::string zip = ZipOf({{"../../00000001.PKT", Packet({"Hello"})},
                                 {outside + "/00000002.PKT", Packet({"buy now"})},
                                 {"./../00000003.PKT", Packet({"Hello"}, 13)},
                                 {"in/sub/00000004.PKT", Packet({"Hello"}, 14)}});
  WriteFile(dir_ / "in/0000abcd.mo0", zip);
  SiftRun run = Go();
  EXPECT_EQ(run.ExitCode, 3) << run.RawOut;
  EXPECT_EQ(ListDir(dir_ / "in"), (Lines{"00000001.PKT", "00000002.SFT", "00000003.PKT",
                                         "00000004.PKT", "0000abcd.mo0.SIFTED"}));
  EXPECT_EQ(ListDir(dir_.Path()), (Lines{"elsewhere", "in", "t.cfg"}));
  EXPECT_EQ(ListDir(outside), Lines{});
  Lines tail(run.Out.end() - 10, run.Out.end() - 5);
  EXPECT_EQ(tail,
            (Lines{"1 Unpacked in/0000abcd.mo0:../../00000001.PKT to in/00000001.PKT",
                   "1 Renamed in/0000abcd.mo0:" + outside + "/00000002.PKT to in/00000002.SFT",
                   "1 Unpacked in/0000abcd.mo0:./../00000003.PKT to in/00000003.PKT",
                   "1 Unpacked in/0000abcd.mo0:in/sub/00000004.PKT to in/00000004.PKT",
                   "1 Kept bundle in/0000abcd.mo0 as in/0000abcd.mo0.SIFTED"}));
}

// Names that are taken get the next free numbered ones; nothing is ever replaced.
TEST_F(Bundles, TakenNamesGetFreeNumberedOnes) {
  WriteFile(dir_ / "in/0000abcd.mo0", ZipOf({{"00000001.PKT", Packet({"Hello"})},
                                             {"00000002.PKT", Packet({"buy now"})},
                                             {"00000001.PKT", Packet({"Hi"})}}));
  WriteFile(dir_ / "in/00000001.PKT", "the sysop's");
  WriteFile(dir_ / "in/00000002.SFT", "an earlier bad packet");
  WriteFile(dir_ / "in/0000abcd.mo0.SIFTED", "last week's bundle");
  SiftRun run = Go();
  EXPECT_EQ(run.ExitCode, 3);
  // A taken packet name gives way to the next free eight-digit number, which tossers take.
  EXPECT_EQ(ListDir(dir_ / "in"),
            (Lines{"00000001.PKT", "00000002.PKT", "00000002.SF1", "00000002.SFT", "00000003.PKT",
                   "0000abcd.mo0.SIFTED", "0000abcd.mo0.SIFTED1"}));
  EXPECT_EQ(ReadFile(dir_ / "in/00000001.PKT"), "the sysop's");
  EXPECT_EQ(ReadFile(dir_ / "in/00000002.PKT"), Packet({"Hello"}));
  EXPECT_EQ(ReadFile(dir_ / "in/00000003.PKT"), Packet({"Hi"}));
  EXPECT_EQ(ReadFile(dir_ / "in/00000002.SF1"), Packet({"buy now"}));
}

// A bundle that another process holds is not judged: the run ends with 6, so that the
// script around it tosses nothing.
TEST_F(Bundles, ABundleInUseIsSkipped) {
  const std::string zip = ZipOf({{"00000001.PKT", Packet({"buy now"})}});
  WriteFile(dir_ / "in/0000abcd.mo0", zip);
  HeldLock held(dir_ / "in/0000abcd.mo0");
  SiftRun run = Go();
  EXPECT_EQ(run.ExitCode, 6);
  Lines expected = testing_support::Join({"1 Bundle in/0000abcd.mo0 is in use, skipped"},
                                         Totals(0, 0, 0, 0, 0, 0));
  expected.insert(expected.end() - 2, "1 1 files could not be judged completely!");
  EXPECT_EQ(run.Out, expected);
  EXPECT_EQ(ReadFile(dir_ / "in/0000abcd.mo0"), zip);
}

// Bundles and packets in one run: every message is once in a file a tosser takes or in a
// file of bad mail, and the bad ones only in those.
TEST_F(Bundles, EveryMessageOnceAfterARun) {
  testing_support::BundleInbound(dir_.Path());
  const testing_support::Census before = MessagesWithBundles(dir_ / "in");
  testing_support::RunOptions in;
  in.WorkingDirectory = dir_.Path();
  ASSERT_EQ(testing_support::RunProgram(PAKSIFT_PATH, {"t.cfg"}, in).ExitCode, 3);
  EXPECT_EQ(MessagesWithBundles(dir_ / "in"), before);
  EXPECT_EQ(ListDir(dir_ / "in"),
            (Lines{"00000001.SFT", "00000001.pkt", "00000002.pkt", "00000003.SFT",
                   "0000abcd.mo0.SIFTED", "0000abce.mo0", "0000abcf.SFT"}));
}

}  // namespace

namespace {

// pakview lists the packets inside a bundle as it lists bare ones, each named BUNDLE:ENTRY;
// a file named as a packet stays a packet, whatever it holds.
TEST(PakviewBundles, ListsThePacketsInsideABundle) {
  TempDir dir;
  ::mkdir((dir / "in").c_str(), 0755);
  const std::string one = Packet({"Hello", "free money"});
  const std::string two = Packet({"Hi"}, 13);
  WriteFile(dir / "in/00000001.pkt", one);
  WriteFile(dir / "in/00000002.pkt", two);
  const std::string zip =
      ZipOf({{"00000001.pkt", one}, {"readme.txt", "hello"}, {"sub/00000002.pkt", two}});
  WriteFile(dir / "in/0000abcd.mo0", zip);
  WriteFile(dir / "in/0000abce.pkt", zip);
  WriteFile(dir / "in/0000abcf.mo0", zip.substr(0, zip.find("sub/00000002.pkt") + 40));
  std::string damaged_tail =
      ZipBytes({{"00000001.pkt", one}, {"00000002.pkt", two + "tail", 0, ZipEntry::kFile, true}});
  damaged_tail[damaged_tail.find("tail")] = 'T';
  WriteFile(dir / "in/0000abd0.mo0", damaged_tail);
  testing_support::RunOptions in;
  in.WorkingDirectory = dir.Path();
  auto view = [&in](const std::string& file_set) {
    return testing_support::RunProgram(PAKVIEW_PATH, {file_set}, in);
  };
  auto renamed = [](std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
    return text;
  };
  const std::string bare = view("in/0000000?.pkt").Out;
  testing_support::RunResult bundle = view("in/0000abcd.mo0");
  EXPECT_EQ(bundle.ExitCode, 0);
  EXPECT_EQ(bundle.Out, renamed(renamed(bare, "in/00000001.pkt", "in/0000abcd.mo0:00000001.pkt"),
                                "in/00000002.pkt", "in/0000abcd.mo0:sub/00000002.pkt"));
  const std::string named_as_packet = view("in/0000abce.pkt").Out;
  EXPECT_EQ(named_as_packet.substr(73, 22), "Packet in/0000abce.pkt");
  EXPECT_EQ(named_as_packet.find("\nMessage "), std::string::npos);
  const std::string rule(72, '=');
  EXPECT_EQ(view("in/0000abcf.mo0").Out,
            rule +
                "\nProblem reading bundle in/0000abcf.mo0: no end record: it is no ZIP archive, "
                "or one cut short\n");
  // A damage found after a packet was listed.
  const std::string listed = view("in/0000abd0.mo0").Out;
  EXPECT_NE(listed.find("Packet in/0000abd0.mo0:00000002.pkt\n"), std::string::npos) << listed;
  EXPECT_TRUE(listed.ends_with(
      "\n" + rule +
      "\nProblem reading bundle in/0000abd0.mo0: entry 00000002.pkt has a bad CRC-32\n"))
      << listed;
}

}  // namespace
