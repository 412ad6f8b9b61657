#include "inbound/unpack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "platform/fault.h"
#include "support/bundle_builder.h"
#include "support/files.h"
#include "support/packet_builder.h"

namespace pak {
namespace {

using testing_support::HeldLock;
using testing_support::ListDir;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::ZipBytes;
using testing_support::ZipEntry;
using testing_support::ZipOf;
using Lines = std::vector<std::string>;

std::string Numbered(int first, int count) {
  PacketBuilder b;
  for (int n = first; n < first + count; ++n) {
    testing_support::Message m;
    m.Text = "Message " + std::to_string(n) + "\r";
    b.Add(m);
  }
  return b.Terminator().Bytes();
}

UnpackPlan Plan(uint32_t entry, const std::string& name, PacketAction verdict,
                std::vector<uint32_t> moves = {}) {
  UnpackPlan plan;
  plan.Entry = entry;
  plan.Name = name;
  plan.Shown = "b.mo0:" + name;
  plan.Verdict = verdict;
  plan.Moves = std::move(moves);
  return plan;
}

UnpackOutcome Unpack(
    const std::string& path, const std::vector<UnpackPlan>& plans,
    const std::function<bool()>& stop = [] { return false; }) {
  LockedPacket bundle;
  EXPECT_EQ(bundle.Open(path), LockedPacket::kLocked);
  return UnpackBundle(bundle, plans, Text("SFT"), stop);
}

TEST(UnpackBundle, CarriesOutEachVerdictAndKeepsTheBundle) {
  TempDir dir;
  PacketBuilder split;
  split.AddNumbered(4).Terminator().Raw("tail");
  const std::string zip = ZipOf({{"0001.PKT", Numbered(1, 2)},
                                 {"in/../0002.pkt", Numbered(3, 2)},
                                 {"0003.PKT", split.Bytes()},
                                 {"0001.PKT", Numbered(9, 1)}});
  WriteFile(dir / "b.mo0", zip);
  WriteFile(dir / "b.mo0.SIFTED", "an earlier bundle");
  UnpackOutcome outcome =
      Unpack(dir / "b.mo0",
             {Plan(0, "0001.PKT", PacketAction::kKeep), Plan(1, "0002.pkt", PacketAction::kRename),
              Plan(2, "0003.PKT", PacketAction::kMoveOut, {2, 4}),
              Plan(3, "0001.PKT", PacketAction::kKeep)});
  ASSERT_EQ(outcome.Result, UnpackOutcome::kUnpacked) << outcome.Error;
  EXPECT_EQ(ListDir(dir.Path()), (Lines{"0001-1.PKT", "0001.PKT", "0002.SFT", "0003.PKT",
                                        "0003.SFT", "b.mo0.SIFTED", "b.mo0.SIFTED1"}));
  EXPECT_EQ(ReadFile(dir / "0001.PKT"), Numbered(1, 2));
  EXPECT_EQ(ReadFile(dir / "0001-1.PKT"), Numbered(9, 1));
  EXPECT_EQ(ReadFile(dir / "0002.SFT"), Numbered(3, 2));
  EXPECT_EQ(ReadFile(dir / "0003.PKT"), split.Only({1, 3}));
  EXPECT_EQ(ReadFile(dir / "0003.SFT"), split.MovedOut({2, 4}));
  EXPECT_EQ(ReadFile(dir / "b.mo0.SIFTED1"), zip);
  EXPECT_TRUE(outcome.KeptVisible);
  EXPECT_EQ(outcome.KeptAs, dir / "b.mo0.SIFTED1");
  ASSERT_EQ(outcome.Files.size(), 5u);
  const UnpackedFile::Role roles[] = {UnpackedFile::kPacket, UnpackedFile::kRenamed,
                                      UnpackedFile::kPacket, UnpackedFile::kMovedOut,
                                      UnpackedFile::kPacket};
  const size_t plans[] = {0, 1, 2, 2, 3};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(outcome.Files[i].Kind, roles[i]) << i;
    EXPECT_EQ(outcome.Files[i].Plan, plans[i]) << i;
    EXPECT_TRUE(outcome.Files[i].Published) << i;
  }
  EXPECT_EQ(outcome.Files[4].Path, dir / "0001-1.PKT");
}

// A packet much larger than any buffer, with a text of 300 KB, is split as a small one is.
TEST(UnpackBundle, SplitsALargePacketAsASmallOne) {
  TempDir dir;
  PacketBuilder big;
  for (int n = 1; n <= 3000; ++n) {
    testing_support::Message m;
    m.Text = "Message " + std::to_string(n) + "\r" + std::string(n == 1500 ? 300000 : n % 500, 'x');
    big.Add(m);
  }
  big.Terminator().Raw(std::string(100000, 'T'));
  WriteFile(dir / "b.mo0", ZipOf({{"0001.PKT", big.Bytes()}}));
  UnpackOutcome outcome =
      Unpack(dir / "b.mo0", {Plan(0, "0001.PKT", PacketAction::kMoveOut, {1, 1500, 2999})});
  ASSERT_EQ(outcome.Result, UnpackOutcome::kUnpacked) << outcome.Error;
  std::vector<int> kept;
  for (int n = 1; n <= 3000; ++n) {
    if (n != 1 && n != 1500 && n != 2999) kept.push_back(n);
  }
  EXPECT_EQ(ReadFile(dir / "0001.PKT"), big.Only(kept));
  EXPECT_EQ(ReadFile(dir / "0001.SFT"), big.MovedOut({1, 1500, 2999}));
  EXPECT_EQ(ListDir(dir.Path()), (Lines{"0001.PKT", "0001.SFT", "b.mo0.SIFTED"}));
}

// A packet of more than 64 MB (here made of zeros after its terminator) is unpacked as any
// other: the memory a packet takes does not grow with it, so only the bound of all packets
// of a bundle, which protects the disk, stands.
TEST(UnpackBundle, APacketOfMoreThanSixtyFourMegabytesIsUnpacked) {
  TempDir dir;
  WriteFile(dir / "b.mo0", ZipBytes({{"0001.PKT", Numbered(1, 2), 65u << 20}}));
  UnpackOutcome outcome = Unpack(dir / "b.mo0", {Plan(0, "0001.PKT", PacketAction::kKeep)});
  ASSERT_EQ(outcome.Result, UnpackOutcome::kUnpacked) << outcome.Error;
  const std::string unpacked = ReadFile(dir / "0001.PKT");
  EXPECT_EQ(unpacked.size(), Numbered(1, 2).size() + (65u << 20));
  EXPECT_EQ(unpacked.substr(0, Numbered(1, 2).size()), Numbered(1, 2));
}

// Whatever stops an unpacking before its commit point leaves the bundle as it was and no
// file of the unpacking.
TEST(UnpackBundle, WhatStopsItLeavesTheBundleWhole) {
  const std::string zip = ZipOf({{"0001.PKT", Numbered(1, 2)}, {"0002.PKT", Numbered(3, 2)}});
  struct {
    const char* name;
    std::string bytes;
    std::vector<UnpackPlan> plans;
    std::function<bool()> stop;
    UnpackOutcome::Kind result;
    const char* error;
  } cases[] = {
      {"interrupted",
       zip,
       {Plan(0, "0001.PKT", PacketAction::kKeep), Plan(1, "0002.PKT", PacketAction::kRename)},
       [] { return true; },
       UnpackOutcome::kNotUnpacked,
       "interrupted"},
      {"an entry that is not there",
       zip,
       {Plan(0, "0001.PKT", PacketAction::kKeep), Plan(2, "0003.PKT", PacketAction::kRename)},
       [] { return false; },
       UnpackOutcome::kChanged,
       "it changed while it was read"},
      {"an entry of another name",
       zip,
       {Plan(0, "0001.PKT", PacketAction::kKeep), Plan(1, "0003.PKT", PacketAction::kRename)},
       [] { return false; },
       UnpackOutcome::kChanged,
       "it changed while it was read"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "b.mo0", c.bytes);
    UnpackOutcome outcome = Unpack(dir / "b.mo0", c.plans, c.stop);
    EXPECT_EQ(outcome.Result, c.result) << c.name;
    EXPECT_EQ(outcome.Error, c.error) << c.name;
    EXPECT_EQ(ListDir(dir.Path()), Lines{"b.mo0"}) << c.name;
    EXPECT_EQ(ReadFile(dir / "b.mo0"), c.bytes) << c.name;
  }
}

// A failure before the commit point says what failed on which file, and leaves the bundle as
// it was.
TEST(UnpackBundle, AFailureSaysWhatFailedOnWhichFile) {
  PacketBuilder split;
  split.AddNumbered(3).Terminator();
  const std::string zip = ZipOf({{"0001.PKT", Numbered(1, 2)}, {"0002.PKT", split.Bytes()}});
  const struct {
    platform::Op op;
    const char* name;  // the file of the failure
    int error;
    std::string why;  // with DIR for the directory
  } cases[] = {
      {platform::Op::kOpen, ".b.mo0.sift-unpack.0.0001.PKT", EACCES,
       "creating DIR/.b.mo0.sift-unpack.0.0001.PKT: Permission denied"},
      {platform::Op::kWrite, ".b.mo0.sift-unpack.0.0001.PKT", ENOSPC,
       "writing DIR/.b.mo0.sift-unpack.0.0001.PKT: No space left on device"},
      {platform::Op::kSync, ".b.mo0.sift-unpack.1.0002.SFT", EIO,
       "writing DIR/.b.mo0.sift-unpack.1.0002.SFT: Input/output error"},
      {platform::Op::kErase, ".b.mo0.sift-unpack.1.sift-scratch", EIO,
       "removing DIR/.b.mo0.sift-unpack.1.sift-scratch: Input/output error"},
      {platform::Op::kRename, "b.mo0", EACCES,
       "rename of DIR/b.mo0 to DIR/.b.mo0.sift-bundle: Permission denied"},
      // The names of the copies must be on the disk before the bundle leaves.
      {platform::Op::kSync, "", EIO, "flushing the directory of DIR/b.mo0: Input/output error"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "b.mo0", zip);
    const std::string target = dir / c.name;
    platform::SetFaultHook([&](platform::Op op, const std::string& path) {
      return op == c.op && path == target ? c.error : 0;
    });
    UnpackOutcome outcome =
        Unpack(dir / "b.mo0", {Plan(0, "0001.PKT", PacketAction::kKeep),
                               Plan(1, "0002.PKT", PacketAction::kMoveOut, {2})});
    platform::SetFaultHook(nullptr);
    std::string why = c.why;
    for (size_t at; (at = why.find("DIR")) != std::string::npos;) why.replace(at, 3, dir.Path());
    EXPECT_EQ(outcome.Result, UnpackOutcome::kNotUnpacked) << c.name;
    EXPECT_EQ(outcome.Error, why) << c.name;
    EXPECT_EQ(ReadFile(dir / "b.mo0"), zip) << c.name;
  }
}

// Past the commit point a flush of the directory cannot undo a step: the unpacking goes on
// to its end and says which flush failed.
TEST(UnpackBundle, AFlushThatFailsPastTheCommitPointIsKept) {
  TempDir dir;
  const std::string zip = ZipOf({{"0001.PKT", Numbered(1, 2)}});
  WriteFile(dir / "b.mo0", zip);
  int directory_flushes = 0;
  platform::SetFaultHook([&](platform::Op op, const std::string& path) {
    return op == platform::Op::kSync && path == dir / "" && ++directory_flushes == 2 ? EIO : 0;
  });
  UnpackOutcome outcome = Unpack(dir / "b.mo0", {Plan(0, "0001.PKT", PacketAction::kKeep)});
  platform::SetFaultHook(nullptr);
  ASSERT_EQ(outcome.Result, UnpackOutcome::kUnpacked) << outcome.Error;
  EXPECT_EQ(outcome.Unflushed.Message(), dir / ".b.mo0.sift-bundle: Input/output error");
  EXPECT_EQ(ListDir(dir.Path()), (Lines{"0001.PKT", "b.mo0.SIFTED"}));
  EXPECT_EQ(ReadFile(dir / "b.mo0.SIFTED"), zip);
}

TEST(UnpackBundle, ANameTakenMeanwhileGetsTheNextFreeOne) {
  EXPECT_EQ(NumberedName("0001.PKT", 0), "0001.PKT");
  EXPECT_EQ(NumberedName("0001.PKT", 1), "0001-1.PKT");
  EXPECT_EQ(NumberedName("0001.pkt", 998), "0001-998.pkt");
  EXPECT_EQ(NumberedName("0001.SFT", 1), "0001.SF1");
  EXPECT_EQ(NumberedName("0001.SFT", 42), "0001.S42");
  EXPECT_EQ(NumberedName("0001.SFT", 998), "0001.998");
  // Eight hex digits, as tossers name packets and take them: the next numbers, in the case
  // of the original, wrapping after ffffffff.
  EXPECT_EQ(NumberedName("0000abcd.pkt", 1), "0000abce.pkt");
  EXPECT_EQ(NumberedName("0000ABCD.PKT", 3), "0000ABD0.PKT");
  EXPECT_EQ(NumberedName("00000009.Pkt", 1), "0000000a.Pkt");
  EXPECT_EQ(NumberedName("fffffffe.pkt", 2), "00000000.pkt");
  EXPECT_EQ(NumberedName("0000abcg.pkt", 1), "0000abcg-1.pkt");
  EXPECT_EQ(NumberedName("000abcd.pkt", 1), "000abcd-1.pkt");
  TempDir dir;
  EXPECT_EQ(FreeKeptName(dir / "", "b.mo0"), dir / "b.mo0.SIFTED");
  WriteFile(dir / "b.mo0.SIFTED", "");
  WriteFile(dir / "b.mo0.SIFTED1", "");
  EXPECT_EQ(FreeKeptName(dir / "", "b.mo0"), dir / "b.mo0.SIFTED2");
}

// The states an unpacking can be cut short in, each as the files it leaves, and what
// recovery makes of them.
TEST(RecoverUnpacks, FinishesOrUndoesEveryStateOfAnUnpacking) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes ("=NAME": a link)
    Lines left;
    Lines lines;  // after "Recovered dir/b.mo0: " or "Recovery of dir/b.mo0 "
  };
  const Case cases[] = {
      {"work files before the commit point",
       {{"b.mo0", "zip"},
        {".b.mo0.sift-unpack.0.0001.PKT", "p1"},
        {".b.mo0.sift-unpack.1.0002.SFT", "p2"}},
       {"b.mo0"},
       {"Recovered b.mo0: undid an interrupted unpacking, removed 2 work files"}},
      {"work files without their bundle, which are no unpacking to pair them with",
       {{".b.mo0.sift-unpack.0.0001.PKT", "p1"}},
       {".b.mo0.sift-unpack.0.0001.PKT"},
       {}},
      {"a commit by link cut short, copied",
       {{".b.mo0.sift-bundle", "zip"}, {"b.mo0", "zip"}, {".b.mo0.sift-unpack.0.0001.PKT", "p1"}},
       {"0001.PKT", "b.mo0.SIFTED"},
       {"Recovered b.mo0: removed b.mo0", "Recovered b.mo0: unpacked 0001.PKT",
        "Recovered b.mo0: kept as b.mo0.SIFTED"}},
      {"a packet renamed by link cut short, copied",
       {{".b.mo0.sift-bundle", "zip"}, {"0001.PKT", "p1"}, {".b.mo0.sift-unpack.0.0001.PKT", "p1"}},
       {"0001.PKT", "b.mo0.SIFTED"},
       {"Recovered b.mo0: unpacked 0001.PKT", "Recovered b.mo0: kept as b.mo0.SIFTED"}},
      {"right after the commit point",
       {{".b.mo0.sift-bundle", "zip"},
        {".b.mo0.sift-unpack.0.0001.PKT", "p1"},
        {".b.mo0.sift-unpack.1.0002.SFT", "p2"},
        {"0001.PKT", "other"}},
       {"0001-1.PKT", "0001.PKT", "0002.SFT", "b.mo0.SIFTED"},
       {"Recovered b.mo0: unpacked 0001-1.PKT", "Recovered b.mo0: unpacked 0002.SFT",
        "Recovered b.mo0: kept as b.mo0.SIFTED"}},
      {"a commit by link cut short before the removal",
       {{".b.mo0.sift-bundle", "zip"},
        {"b.mo0", "=.b.mo0.sift-bundle"},
        {".b.mo0.sift-unpack.0.0001.PKT", "p1"}},
       {"0001.PKT", "b.mo0.SIFTED"},
       {"Recovered b.mo0: removed b.mo0", "Recovered b.mo0: unpacked 0001.PKT",
        "Recovered b.mo0: kept as b.mo0.SIFTED"}},
      {"after the commit point, a new bundle of the same name",
       {{".b.mo0.sift-bundle", "zip"},
        {"b.mo0", "new zip"},
        {".b.mo0.sift-unpack.0.0001.PKT", "p1"}},
       {"0001.PKT", "b.mo0", "b.mo0.SIFTED"},
       {"Recovered b.mo0: unpacked 0001.PKT", "Recovered b.mo0: kept as b.mo0.SIFTED"}},
      {"every packet named, kept by a link that was not finished, copied",
       {{".b.mo0.sift-bundle", "zip"}, {"b.mo0.SIFTED", "zip"}},
       {"b.mo0.SIFTED"},
       {"Recovered b.mo0: kept as b.mo0.SIFTED"}},
      {"every packet named, the bundle not yet kept",
       {{".b.mo0.sift-bundle", "zip"}, {"b.mo0.SIFTED", "old"}},
       {"b.mo0.SIFTED", "b.mo0.SIFTED1"},
       {"Recovered b.mo0: kept as b.mo0.SIFTED1"}},
      {"a scratch file before the commit point",
       {{"b.mo0", "zip"},
        {".b.mo0.sift-unpack.0.sift-scratch", "whole"},
        {".b.mo0.sift-unpack.0.0001.PKT", "p1"}},
       {"b.mo0"},
       {"Recovered b.mo0: undid an interrupted unpacking, removed 2 work files"}},
      {"a scratch file after the commit point",
       {{".b.mo0.sift-bundle", "zip"}, {".b.mo0.sift-unpack.0.sift-scratch", "whole"}},
       {"b.mo0.SIFTED"},
       {"Recovered b.mo0: kept as b.mo0.SIFTED"}},
      {"hidden files of others",
       {{".b.mo0.sift-unpack.x.0001.PKT", "p1"}, {".b.mo0.sift-unpack", "p2"}, {".profile", "p3"}},
       {".b.mo0.sift-unpack", ".b.mo0.sift-unpack.x.0001.PKT", ".profile"},
       {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [name, bytes] : c.files) {
      if (bytes[0] == '=') {
        ASSERT_EQ(::link((dir / bytes.substr(1)).c_str(), (dir / name).c_str()), 0);
      } else {
        WriteFile(dir / name, bytes);
      }
    }
    Lines lines;
    const std::string prefix = dir.Path() + "/";
    const int unresolved = RecoverUnpacks(prefix, [&](const std::string& line) {
      std::string shown = line;
      for (size_t at; (at = shown.find(prefix)) != std::string::npos;)
        shown.erase(at, prefix.size());
      lines.push_back(shown);
    });
    EXPECT_EQ(unresolved, 0) << c.name;
    EXPECT_EQ(ListDir(dir.Path()), c.left) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
    for (const auto& [name, bytes] : c.files) {
      if (name == ".b.mo0.sift-unpack.0.0001.PKT" && c.lines.size() > 1) {
        const std::string published =
            testing_support::Exists(dir / "0001-1.PKT") ? "0001-1.PKT" : "0001.PKT";
        EXPECT_EQ(ReadFile(dir / published), bytes) << c.name;
      }
    }
  }
}

// A live process holds the bundle: its files are left alone, under either name.
TEST(RecoverUnpacks, LeavesTheFilesOfALiveUnpackingAlone) {
  for (const char* bundle : {"b.mo0", ".b.mo0.sift-bundle"}) {
    TempDir dir;
    WriteFile(dir / bundle, "zip");
    WriteFile(dir / ".b.mo0.sift-unpack.0.0001.PKT", "p1");
    HeldLock held(dir / bundle);
    Lines lines;
    RecoverUnpacks(dir.Path() + "/", [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(lines, Lines{}) << bundle;
    Lines left{".b.mo0.sift-unpack.0.0001.PKT", bundle};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(ListDir(dir.Path()), left) << bundle;
  }
}

}  // namespace
}  // namespace pak
