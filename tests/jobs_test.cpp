// End-to-end tests of paksift judging packets on several threads: whatever the number of
// threads, the log and the screen get the same lines in the same order (stamps aside), the
// same packets are renamed and moved from, and the run ends with the same totals and code.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "inbound_support.h"
#include "sift_support.h"
#include "support/bundle_builder.h"
#include "support/packet_builder.h"

namespace {

using testing_support::Files;
using testing_support::LargeInbound;
using testing_support::LogLines;
using testing_support::Message;
using testing_support::PacketBuilder;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

// The inbound of LargeInbound and packets that stress the buffers of the threads: one with
// thousands of findings, one with a long text to be listed, large ones, a file too short
// for a packet, an ignored packet; and bundles of the same kinds of packets (bad messages listed
// from inside them), and a damaged one and one with a text file, which are renamed whole.
void Inbound(const TempDir& dir) {
  LargeInbound(dir.Path(), 40, 30,
               {"LOGLEVEL=6", "SCREENLEVEL=3", "LOGBADMSG=3", "IGNORE_PKT_FROM=250/7", "LOGONLY",
                "TEXT=xxxx", "BUNDLES=in/*.mo?"});
  for (int b = 1; b <= 24; ++b) {
    std::vector<std::pair<std::string, std::string>> packets;
    for (int p = 0; p < b % 4 + 1; ++p) {
      const int seed = 50 + b * 4 + p;
      std::map<int, std::string> subjects;
      if (seed % 3 == 1) subjects = {{2, "free money"}, {5, "FREE MONEY"}};
      if (seed % 5 == 2) subjects = {{1, "buy now"}};
      packets.emplace_back("0000" + std::to_string(seed) + ".pkt",
                           testing_support::Packet(b % 7 + 6, subjects, seed));
    }
    if (b == 7) packets.emplace_back("readme.txt", "hello");
    std::string zip = testing_support::ZipOf(packets);
    if (b == 9) zip.resize(zip.size() / 2);
    WriteFile(dir / ("in/000000" + std::to_string(10 + b) + ".mo0"), zip);
  }
  PacketBuilder many(5, 251);
  for (int n = 1; n <= 3000; ++n) {
    many.Add(testing_support::WithSubject(n % 2 ? "free money" : "Hello", n));
  }
  WriteFile(dir / "in/00000014a.pkt", many.Terminator().Bytes());
  Message big = testing_support::WithSubject("free money", 1);
  big.Text += std::string(300000, 'y');
  WriteFile(dir / "in/00000015a.pkt",
            PacketBuilder(6, 251).Add(Message()).Add(big).Add(Message()).Terminator().Bytes());
  WriteFile(dir / "in/00000016a.pkt", std::string(40, 'x'));
  // Files of a megabyte or more, which the threads take before the packets ahead of them.
  for (const char* name : {"in/00000017a.pkt", "in/00000021a.pkt"}) {
    Message large = testing_support::WithSubject("free money", 2);
    large.Text += std::string(1100000, 'z');
    WriteFile(dir / name, PacketBuilder(6, 251).Add(Message()).Add(large).Terminator().Bytes());
  }
  // Files reached twice: a symbolic link to a packet whose messages are moved before the
  // link is reached, one to a packet reached after it, a second hard link of a clean packet,
  // and the bundle file set listed twice.
  ::symlink("00000001.pkt", (dir / "in/zlink.pkt").c_str());
  ::symlink("00000003.pkt", (dir / "in/00000000z.pkt").c_str());
  ::link((dir / "in/00000003.pkt").c_str(), (dir / "in/00000003h.pkt").c_str());
  WriteFile(dir / "t.cfg", testing_support::ReadFile(dir / "t.cfg") + "BUNDLES=in/*.mo?\n");
}

struct Outcome {
  int ExitCode;
  Lines Log, Screen;
  std::map<std::string, std::string> Files;
};

// paksift on t.cfg in dir, on this many threads.
Outcome RunIn(const TempDir& dir, const std::string& jobs) {
  RunOptions options;
  options.WorkingDirectory = dir.Path();
  RunResult r = RunProgram(PAKSIFT_PATH, {"--jobs", jobs, "t.cfg"}, options);
  return {r.ExitCode, testing_support::WithoutRunTime(LogLines(r.Out)),
          testing_support::WithoutRunTime(LogLines(r.Err)), Files(dir / "in")};
}

Outcome RunWithJobs(const std::string& jobs) {
  TempDir dir;
  Inbound(dir);
  return RunIn(dir, jobs);
}

TEST(Jobs, EveryNumberOfThreadsGivesWhatOneGives) {
  const Outcome one = RunWithJobs("1");
  // The damaged bundle is renamed whole to a numbered name: a packet took its first.
  ASSERT_EQ(one.ExitCode, 4);
  ASSERT_EQ(one.Files.count("00000019.SF1"), 1u);
  ASSERT_GT(one.Log.size(), 3000u);
  // Each name of a file reached twice is judged, and none is skipped as in use.
  for (const char* name : {"in/zlink.pkt", "in/00000000z.pkt", "in/00000003h.pkt"}) {
    const std::string checking = std::string("3 Checking packet ") + name + " from ";
    EXPECT_EQ(std::count_if(one.Log.begin(), one.Log.end(),
                            [&](const std::string& line) { return line.rfind(checking, 0) == 0; }),
              1)
        << name;
  }
  for (const std::string& line : one.Log) EXPECT_EQ(line.find(" is in use"), std::string::npos);
  for (const char* jobs : {"2", "8", "16"}) {
    const Outcome many = RunWithJobs(jobs);
    EXPECT_EQ(many.ExitCode, one.ExitCode) << jobs;
    EXPECT_EQ(many.Log, one.Log) << jobs;

    EXPECT_EQ(many.Screen, one.Screen) << jobs;
    EXPECT_EQ(many.Files, one.Files) << jobs;
  }
}

// One large bundle, whose packets the threads that have no file of their own judge with the
// one that took it: a bad message in some of them, to be listed, and (by kind) an entry that
// is no packet in the middle, or a damaged entry that ends the judging of the bundle there:
// stored, or deflated and large enough to be inflated whole on one thread only.
Outcome RunOneBundle(const std::string& kind, const std::string& jobs) {
  TempDir dir;
  std::vector<testing_support::ZipEntry> entries;
  for (int p = 0; p < 12; ++p) {
    PacketBuilder packet(6, 251);
    for (int n = 1; n <= 40; ++n) {
      Message m = testing_support::WithSubject(n % 13 == p % 5 ? "free money" : "Hello", n);
      m.Text += std::string(2500, static_cast<char>('a' + p));
      packet.Add(m);
    }
    if (kind == "deflated" && p == 3) {
      // Megabytes that one thread inflates whole, and sixteen as a stream.
      Message large = testing_support::WithSubject("Hello", 1);
      for (int n = 0; large.Text.size() < 5500000; ++n) {
        large.Text += "line " + std::to_string(n * 7919 % 100003) + " of a long text\r";
      }
      packet.Add(large);
    }
    entries.push_back({"0000aa" + std::to_string(10 + p) + ".pkt", packet.Terminator().Bytes()});
    entries.back().Stored = kind != "deflated" || p != 3;  // large enough for every thread
    if (kind == "text" && p == 5) entries.push_back({"readme.txt", "hello"});
  }
  testing_support::RawZip zip = testing_support::ZipLayout(entries);
  if (kind == "damaged") zip.Entries[6].Data[100] ^= 0x20;
  if (kind == "deflated") zip.Entries[3].Data[zip.Entries[3].Data.size() / 2] ^= 0x20;
  std::filesystem::create_directory(dir / "in");
  WriteFile(dir / "in/0000aaaa.mo0", zip.Bytes());
  WriteFile(dir / "t.cfg",
            "LOGLEVEL=6\nSCREENLEVEL=3\nLOGBADMSG=3\nLOGONLY\nSUBJECT=free money\n"
            "BUNDLES=in/*.mo0\n");
  return RunIn(dir, jobs);
}

TEST(Jobs, ThePacketsOfOneBundleOnSeveralThreadsGiveWhatOneThreadGives) {
  struct Case {
    const char* Kind;
    int ExitCode;
    const char* LastChecked;  // the last packet of the bundle that is judged
  };
  for (const Case& c : {Case{"plain", 1, "0000aa21.pkt"}, Case{"text", 3, "0000aa21.pkt"},
                        Case{"damaged", 3, "0000aa15.pkt"}, Case{"deflated", 3, "0000aa12.pkt"}}) {
    const Outcome one = RunOneBundle(c.Kind, "1");
    EXPECT_EQ(one.ExitCode, c.ExitCode) << c.Kind;
    const std::string checking = "3 Checking packet in/0000aaaa.mo0:";
    Lines checked;
    for (const std::string& line : one.Log) {
      if (line.rfind(checking, 0) == 0) checked.push_back(line.substr(checking.size(), 12));
    }
    ASSERT_FALSE(checked.empty()) << c.Kind;
    EXPECT_EQ(checked.front(), "0000aa10.pkt") << c.Kind;
    EXPECT_EQ(checked.back(), c.LastChecked) << c.Kind;
    for (const char* jobs : {"4", "16"}) {
      const Outcome many = RunOneBundle(c.Kind, jobs);
      EXPECT_EQ(many.ExitCode, one.ExitCode) << c.Kind << " " << jobs;
      EXPECT_EQ(many.Log, one.Log) << c.Kind << " " << jobs;
      EXPECT_EQ(many.Screen, one.Screen) << c.Kind << " " << jobs;
      EXPECT_EQ(many.Files, one.Files) << c.Kind << " " << jobs;
    }
  }
}

TEST(Jobs, AnOptionThatCannotBeReadIsRejected) {
  TempDir dir;
  WriteFile(dir / "t.cfg", "SUBJECT=x\nPACKETS=*.pkt\n");
  RunOptions options;
  options.WorkingDirectory = dir.Path();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--jobs", "0", "t.cfg"},
                                               {"--jobs=17", "t.cfg"},
                                               {"-jx", "t.cfg"},
                                               {"t.cfg", "--jobs"}}) {
    EXPECT_EQ(RunProgram(PAKSIFT_PATH, args, options).ExitCode, 99) << args[0];
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--jobs", "3", "t.cfg"},
                                               {"--jobs=1", "t.cfg"},
                                               {"-j16", "t.cfg"},
                                               {"t.cfg", "-j", "2"}}) {
    EXPECT_EQ(RunProgram(PAKSIFT_PATH, args, options).ExitCode, 0) << args[0];
  }
}

}  // namespace
