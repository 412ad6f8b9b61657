#include "packet/work_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace pak {
namespace {

using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

WorkName Work(WorkName::Kind kind, std::string key, std::string extension = "", uint32_t entry = 0,
              std::string visible = "") {
  WorkName work;
  work.Type = kind;
  work.Key = std::move(key);
  work.Extension = std::move(extension);
  work.Entry = entry;
  work.Visible = std::move(visible);
  return work;
}

// Every kind of work name reads back as what it was made of, also with keys that hold the
// suffixes of other kinds.
TEST(WorkNames, EveryWorkNameReadsBackAsItWasMade) {
  const std::string long_key = WorkKey(std::string(300, 'n') + ".pkt");
  const struct {
    WorkName work;
    const char* name;
  } cases[] = {
      {Work(WorkName::kMoveKeep, "0000abcd.pkt"), ".0000abcd.pkt.sift-keep"},
      {Work(WorkName::kMoveOut, "0000abcd.pkt", "SFT"), ".0000abcd.pkt.sift-out.SFT"},
      {Work(WorkName::kMoveOut, "0000abcd.pkt", "X"), ".0000abcd.pkt.sift-out.X"},
      {Work(WorkName::kMoveOrig, "0000abcd.pkt"), ".0000abcd.pkt.sift-orig"},
      {Work(WorkName::kSwap, "P.PKT"), ".P.PKT.sift-swap"},
      {Work(WorkName::kBundle, "0000abcd.mo0"), ".0000abcd.mo0.sift-bundle"},
      {Work(WorkName::kUnpackEntry, "0000abcd.mo0", "", 3, "0000f001.pkt"),
       ".0000abcd.mo0.sift-unpack.3.0000f001.pkt"},
      {Work(WorkName::kUnpackEntry, "b", "", 4294967295u, "0000f001.SFT"),
       ".b.sift-unpack.4294967295.0000f001.SFT"},
      {Work(WorkName::kUnpackScratch, "0000abcd.mo0", "", 0),
       ".0000abcd.mo0.sift-unpack.0.sift-scratch"},
      {Work(WorkName::kMoveKeep, "x.sift-keep.pkt"), ".x.sift-keep.pkt.sift-keep"},
      {Work(WorkName::kMoveOut, "a.sift-unpack.1.b.pkt", "SFT"),
       ".a.sift-unpack.1.b.pkt.sift-out.SFT"},
      {Work(WorkName::kUnpackEntry, "y.sift-unpack.3.z", "", 0, "a.PKT"),
       ".y.sift-unpack.3.z.sift-unpack.0.a.PKT"},
      {Work(WorkName::kMoveKeep, long_key), nullptr},
  };
  for (const auto& c : cases) {
    const std::string name = FormatWorkName(c.work);
    if (c.name) {
      EXPECT_EQ(name, c.name);
    }
    EXPECT_LE(name.size(), platform::kMaxNameLength) << name;
    EXPECT_EQ(ParseWorkName(name), c.work) << name;
    EXPECT_TRUE(RoundTrips(c.work)) << name;
  }
}

// Names a stranger's program writes, and names near the work names that this program never
// writes: none is taken for a work name.
TEST(WorkNames, NoOtherNameIsTakenForOne) {
  const std::string too_long = "." + std::string(kMaxWorkKey + 1, 'k') + ".sift-keep";
  for (const std::string& name : {std::string(""),
                                  std::string("."),
                                  std::string(".sift-keep"),
                                  std::string("a.sift-keep"),
                                  std::string("a.sift-unpack.1.b.pkt"),
                                  std::string("..x.sift-keep"),
                                  std::string(".0000abcd.pkt.backup"),
                                  std::string(".0000abcd.pkt.Gh3kL2"),
                                  std::string(".0000abcd.pkt.sift-out.SFTX"),
                                  std::string(".0000abcd.pkt.sift-out."),
                                  std::string(".0000abcd.pkt.sift-keep "),
                                  std::string(".b.sift-unpack.01.a.PKT"),
                                  std::string(".b.sift-unpack.4294967296.a.PKT"),
                                  std::string(".b.sift-unpack.1.a.b.PKT"),
                                  std::string(".b.sift-unpack.1."),
                                  std::string(".b.sift-unpack.1.a"),
                                  std::string(".b.sift-unpack.1.a.PKTX"),
                                  std::string(".b.sift-unpack.x.a.PKT"),
                                  std::string(".b.sift-unpack..a.PKT"),
                                  std::string(".b.sift-bundle2"),
                                  std::string(".b.SIFTED"),
                                  too_long}) {
    EXPECT_EQ(ParseWorkName(name).Type, WorkName::kNone) << name;
  }
}

// An entry whose name would make a work name that reads as a move's is never given one.
TEST(WorkNames, AnEntryWhoseWorkNameReadsAsAMovesHasNone) {
  for (const char* visible : {"sift-out.PKT", "sift-out.SFT"}) {
    const WorkName entry = Work(WorkName::kUnpackEntry, "b.mo0", "", 0, visible);
    EXPECT_FALSE(RoundTrips(entry)) << visible;
    EXPECT_EQ(ParseWorkName(FormatWorkName(entry)).Type, WorkName::kMoveOut) << visible;
  }
  EXPECT_TRUE(RoundTrips(Work(WorkName::kUnpackEntry, "b.mo0", "", 0, "sift-ou.PKT")));
}

TEST(WorkNames, TheSeriesOfNames) {
  const NameSeries renamed = RenamedNames("in/0000abcd.pkt", Text("SFT"));
  EXPECT_EQ(renamed(0), "in/0000abcd.SFT");
  EXPECT_EQ(renamed(1), "in/0000abcd.SF1");
  EXPECT_EQ(renamed(998), "in/0000abcd.998");
  const NameSeries kept = KeptNames("in/", "b.mo0");
  EXPECT_EQ(kept(0), "in/b.mo0.SIFTED");
  EXPECT_EQ(kept(7), "in/b.mo0.SIFTED7");
  const NameSeries unpacked = UnpackedNames("in/", "0000abcd.pkt");
  EXPECT_EQ(unpacked(0), "in/0000abcd.pkt");
  EXPECT_EQ(unpacked(1), "in/0000abce.pkt");
}

// GiveName: a taken name is heard of and passed; a name that is the file itself (a rename by
// link and removal cut short) finishes the rename; the same bytes count only when asked.
TEST(WorkNames, GiveNameNeverReplacesAndNeverMakesASecondVisibleName) {
  auto names = [](const TempDir& dir) { return ListDir(dir.Path()); };
  {
    TempDir dir;
    WriteFile(dir / ".w", "moved");
    WriteFile(dir / "P.SFT", "older");
    Lines taken;
    const NameOutcome named = GiveName(
        dir / ".w", RenamedNames(dir / "P.pkt", Text("SFT")), 0,
        [&](const std::string& n) { taken.push_back(n); }, true);
    EXPECT_EQ(named.Result, NameOutcome::kGiven);
    EXPECT_EQ(named.Name, dir / "P.SF1");
    EXPECT_FALSE(named.WasVisible);
    EXPECT_EQ(taken, Lines{dir / "P.SFT"});
    EXPECT_EQ(names(dir), (Lines{"P.SF1", "P.SFT"}));
    EXPECT_EQ(ReadFile(dir / "P.SFT"), "older");
  }
  {
    TempDir dir;
    WriteFile(dir / ".w", "moved");
    ASSERT_EQ(::link((dir / ".w").c_str(), (dir / "P.SFT").c_str()), 0);
    const NameOutcome named =
        GiveName(dir / ".w", RenamedNames(dir / "P.pkt", Text("SFT")), 0, {}, false);
    EXPECT_EQ(named.Result, NameOutcome::kGiven);
    EXPECT_EQ(named.Name, dir / "P.SFT");
    EXPECT_TRUE(named.WasVisible);
    EXPECT_EQ(names(dir), Lines{"P.SFT"});
  }
  for (bool same_bytes : {false, true}) {
    TempDir dir;
    WriteFile(dir / ".w", "moved");
    WriteFile(dir / "P.SFT", "moved");
    const NameOutcome named =
        GiveName(dir / ".w", RenamedNames(dir / "P.pkt", Text("SFT")), 0, {}, same_bytes);
    EXPECT_EQ(named.Name, dir / (same_bytes ? "P.SFT" : "P.SF1")) << same_bytes;
    EXPECT_EQ(names(dir), same_bytes ? Lines{"P.SFT"} : (Lines{"P.SF1", "P.SFT"})) << same_bytes;
  }
  {
    TempDir dir;
    const NameOutcome named =
        GiveName(dir / ".missing", RenamedNames(dir / "P.pkt", Text("SFT")), 0, {}, false);
    EXPECT_EQ(named.Result, NameOutcome::kFailed);
    EXPECT_TRUE(named.Error.Is(ENOENT));
  }
}

TEST(WorkNames, OwnOutputs) {
  const struct {
    const char* name;
    bool own;
  } cases[] = {
      {"0000abcd.pkt", false},          {"0000abcd.SFT", true},
      {"0000abcd.SF1", true},           {"0000abcd.S42", true},
      {"0000abcd.998", true},           {"0000abcd.999", false},
      {"0000abcd.SF0", false},          {"0000abcd.sft", false},
      {"0000abcd.BAK", true},           {"0000abcd.$$$", true},
      {"0000abcd.mo0", false},          {"0000abcd.mo0.SIFTED", true},
      {"0000abcd.mo0.SIFTED12", true},  {"0000abcd.mo0.SIFTED.SIFTED", true},
      {"0000abcd.mo0.SIFTED0", false},  {"a.SIFTED.mo0", false},
      {".x.sift-keep", true},           {".0000abcd.pkt.Gh3kL2", false},
      {"a.sift-unpack.1.b.pkt", false}, {"README", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOwnOutput(c.name, Text("SFT")), c.own) << c.name;
  EXPECT_TRUE(IsOwnOutput("0000abcd.X12", Text("X")));
  EXPECT_FALSE(IsOwnOutput("0000abcd.SFT", Text("X")));
}

// Which name patterns of file sets can match what the programs write or keep.
TEST(WorkNames, PatternsThatCanMatchOwnOutputs) {
  const struct {
    const char* pattern;
    bool matches;
  } cases[] = {
      {"*.pkt", false},   {"*.PKT", false},       {"*.mo?", false},
      {"*.tu1", false},   {"0000*.pkt", false},   {"*", true},
      {"*.*", true},      {"*.mo*", true},        {"*.s??", true},
      {"*.SF?", true},    {"*.BA?", true},        {"*.$$$", true},
      {"*.SIFTED", true}, {"????????.???", true}, {"*.??", false},
      {"*.1??", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PatternMatchesOwnOutputs(c.pattern, Text("SFT")), c.matches) << c.pattern;
  }
}

TEST(WorkNames, SameBytes) {
  TempDir dir;
  WriteFile(dir / "a", std::string(40000, 'x') + "1");
  WriteFile(dir / "b", std::string(40000, 'x') + "1");
  WriteFile(dir / "c", std::string(40000, 'x') + "2");
  WriteFile(dir / "d", std::string(40000, 'x'));
  ASSERT_EQ(::link((dir / "a").c_str(), (dir / "e").c_str()), 0);
  EXPECT_TRUE(SameBytes(dir / "a", dir / "b"));
  EXPECT_TRUE(SameBytes(dir / "a", dir / "e"));
  EXPECT_FALSE(SameBytes(dir / "a", dir / "c"));
  EXPECT_FALSE(SameBytes(dir / "a", dir / "d"));
  EXPECT_FALSE(SameBytes(dir / "a", dir / "missing"));
}

}  // namespace
}  // namespace pak
