// End-to-end tests of file sets that also match what paksift writes or keeps: renamed
// packets and moved messages (*.SFT, *.SF1), kept bundles (*.SIFTED), paktrim's backups.
// Such files are never taken as new input, so that a pattern such as in/* or in/*.mo* does
// not rename packets back and forth or unpack a kept bundle again at every run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "bundle_support.h"
#include "inbound_support.h"
#include "sift_support.h"

namespace {

using testing_support::Census;
using testing_support::Files;
using testing_support::ListDir;
using testing_support::Packet;
using testing_support::ReadFile;
using testing_support::Sift;
using testing_support::SiftRun;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::ZipOf;
using Lines = std::vector<std::string>;

const std::vector<std::string> kConfig = {"STOPMESSAGE",  "SUBJECT=free money",
                                          "STOPPACKET",   "SUBJECT=buy now",
                                          "PACKETS=in/*", "BUNDLES=in/*.mo*"};

// An inbound with a bundle to unpack, a packet to move messages out of, one to rename, a
// clean one, and paktrim's backup of a packet.
void MakeInbound(const TempDir& dir) {
  ::mkdir((dir / "in").c_str(), 0755);
  WriteFile(dir / "in/0000abcd.mo0", ZipOf({{"00000011.pkt", Packet(4, {{2, "free money"}}, 11)},
                                            {"00000012.pkt", Packet(2, {}, 12)}}));
  WriteFile(dir / "in/0000000a.pkt", Packet(5, {{2, "FREE MONEY"}, {4, "free money"}}, 1));
  WriteFile(dir / "in/0000000b.pkt", Packet(3, {{3, "buy now"}}, 2));
  WriteFile(dir / "in/0000000c.pkt", Packet(2, {}, 3));
  WriteFile(dir / "in/0000000d.pkt", Packet(2, {}, 4));
  WriteFile(dir / "in/0000000d.BAK", Packet(3, {{3, "buy now"}}, 4));
}

// Three runs over the same inbound: each message is once in the files a tosser takes or in
// a file of bad mail after every run, the names stay as the first run left them, and each
// run says once per file set what it skipped.
TEST(OwnOutputs, AreNeverTakenAsInputOverThreeRuns) {
  TempDir dir;
  MakeInbound(dir);
  auto census = [&dir] {
    Census found = testing_support::MessagesWithBundles(dir / "in");
    // The backup is paktrim's, not mail.
    for (const std::string& m : testing_support::MessagesOf(ReadFile(dir / "in/0000000d.BAK"))) {
      --found[m];
    }
    return found;
  };
  const Census original = census();
  std::map<std::string, std::string> after_first;
  for (int run = 1; run <= 3; ++run) {
    SiftRun sift = Sift(dir, kConfig);
    EXPECT_EQ(sift.ExitCode, run == 1 ? 3 : 0) << run;
    EXPECT_EQ(census(), original) << run;
    if (run == 1) {
      after_first = Files(dir / "in");
      EXPECT_EQ(ListDir(dir / "in"),
                (Lines{"0000000a.SFT", "0000000a.pkt", "0000000b.SFT", "0000000c.pkt",
                       "0000000d.BAK", "0000000d.pkt", "00000011.SFT", "00000011.pkt",
                       "00000012.pkt", "0000abcd.mo0.SIFTED"}));
      continue;
    }
    EXPECT_EQ(Files(dir / "in"), after_first) << run;
    Lines skipped;
    for (const std::string& line : sift.Out) {
      if (line.find(" files paksift wrote or kept, such as ") != std::string::npos) {
        skipped.push_back(line);
      }
    }
    EXPECT_EQ(skipped,
              (Lines{"3 Packet fileset in/*: skipped 5 files paksift wrote or kept, such as "
                     "in/0000000a.SFT",
                     "3 Bundle fileset in/*.mo*: skipped 1 files paksift wrote or kept, such as "
                     "in/0000abcd.mo0.SIFTED"}))
        << run;
  }
}

// --check warns about each file set whose pattern can match such files, by its line.
TEST(OwnOutputs, CheckWarnsAboutAPatternThatCanMatchThem) {
  TempDir dir;
  ::mkdir((dir / "in").c_str(), 0755);  // --check also reads the file sets' directories
  SiftRun run = Sift(dir,
                     {"SUBJECT=free money", "PACKETS=in/*.pkt", "PACKETS=in/*", "BUNDLES=in/*.mo?",
                      "BUNDLES=in/*.mo*", "EXTENSION=BAD", "PACKETS=in/*.SF?"},
                     {}, {"--check", "t.cfg"});
  EXPECT_EQ(run.ExitCode, 0);
  Lines warnings;
  for (const std::string& line : run.Err) {
    if (line.find("warning:") != std::string::npos) warnings.push_back(line);
  }
  const std::string why =
      " also matches files paksift writes or keeps (renamed packets, moved messages, kept "
      "bundles, backups); they are skipped";
  EXPECT_EQ(warnings, (Lines{"3 Config line 3 warning:  fileset in/*" + why,
                             "3 Config line 5 warning:  fileset in/*.mo*" + why}));
}

}  // namespace
