#include "inbound/work_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "util/file_names.h"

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
    EXPECT_LE(name.size(), platform::kMaxFileNameLength) << name;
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
    // A symbolic link that leads to the same bytes is no name of the file: the link may be
    // pointed elsewhere at any time.
    TempDir dir;
    WriteFile(dir / ".w", "moved");
    WriteFile(dir / "elsewhere", "moved");
    ASSERT_EQ(::symlink("elsewhere", (dir / "P.SFT").c_str()), 0);
    const NameOutcome named =
        GiveName(dir / ".w", RenamedNames(dir / "P.pkt", Text("SFT")), 0, {}, true);
    EXPECT_EQ(named.Name, dir / "P.SF1");
    EXPECT_EQ(names(dir), (Lines{"P.SF1", "P.SFT", "elsewhere"}));
    EXPECT_EQ(ReadFile(dir / "P.SF1"), "moved");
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

// Every name a renamed packet can take is the program's own, also under an extension that
// ends in digits, whose numbered names end in more digits than their number has.
TEST(WorkNames, EveryRenamedNameIsOwn) {
  for (const char* extension : {"SFT", "X", "1", "9", "S1", "A1B", "12", "100"}) {
    for (int n = 0; n < kMaxNames; ++n) {
      const std::string name = RenamedNames("in/0000abcd.pkt", Text(extension))(n);
      EXPECT_TRUE(IsOwnOutput(platform::NamePart(name), Text(extension)))
          << name << " under EXTENSION=" << extension;
    }
  }
}

// Which name patterns of file sets can match what the programs write or keep.
TEST(WorkNames, PatternsThatCanMatchOwnOutputs) {
  const struct {
    const char* pattern;
    bool matches;
  } cases[] = {
      {"*.pkt", false},       {"*.PKT", false},       {"*.mo?", false},
      {"*.tu1", false},       {"0000*.pkt", false},   {"*", true},
      {"*.*", true},          {"*.mo*", true},        {"*.s??", true},
      {"*.SF?", true},        {"*.BA?", true},        {"*.$$$", true},
      {"*.SIFTED", true},     {"????????.???", true}, {"*.??", false},
      {"*.1??", true},        {"*.998", true},        {"*.999", false},
      {"*.99?", true},        {"*.SF0", false},       {"*.sifted998", true},
      {"*.SIFTED999", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PatternMatchesOwnOutputs(c.pattern, Text("SFT")), c.matches) << c.pattern;
  }
}

// The plain form of PatternMatchesOwnOutputs: every name pattern of the outputs written out
// (the numbered extensions and kept bundles one by one), each met with the file set's
// pattern by a memoized search.
bool PlainPatternsMeet(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
  const size_t columns = b.size() + 1;
  std::vector<int8_t> known((a.size() + 1) * columns, -1);
  std::function<bool(size_t, size_t)> meet = [&](size_t i, size_t j) -> bool {
    int8_t& memo = known[i * columns + j];
    if (memo >= 0) return memo != 0;
    bool result;
    if (i == a.size() && j == b.size()) {
      result = true;
    } else if (i < a.size() && a[i] == '*') {
      result = meet(i + 1, j) || (j < b.size() && meet(i, j + 1));
    } else if (j < b.size() && b[j] == '*') {
      result = meet(i, j + 1) || (i < a.size() && meet(i + 1, j));
    } else if (i == a.size() || j == b.size()) {
      result = false;
    } else {
      result = (a[i] == '?' || b[j] == '?' || fold(a[i]) == fold(b[j])) && meet(i + 1, j + 1);
    }
    memo = result ? 1 : 0;
    return result;
  };
  return meet(0, 0);
}

std::vector<std::string> PlainOutputPatterns(const Text& extension) {
  std::vector<std::string> outputs = {"*.SIFTED", "*.BAK", "*.$$$", "*." + extension.Str()};
  for (int n = 1; n < kMaxNames; ++n) {
    outputs.push_back("*." + NextExtension(n, extension).Str());
    outputs.push_back("*.SIFTED" + std::to_string(n));
  }
  return outputs;
}

// Random patterns, many of them near the names of outputs, and extensions with digits,
// wildcards or none: the answer is the plain one's.
TEST(WorkNames, PatternsMeetOutputsAsThePlainFormSays) {
  std::mt19937 random(25);
  const char* const extensions[] = {"SFT", "X", "S1", "", "9", "A*", "?B", "bad"};
  const std::string alphabet = "**??..SsFfTtIiEeDdBAK$pk0123456789";
  for (const char* written : extensions) {
    const Text extension(written);
    const std::vector<std::string> outputs = PlainOutputPatterns(extension);
    for (int trial = 0; trial < 60; ++trial) {
      std::string pattern;
      if (trial % 2 == 0) {
        pattern = outputs[random() % outputs.size()];
        for (int change = random() % 3; change >= 0; --change) {
          const size_t at = random() % (pattern.size() + 1);
          const char c = alphabet[random() % alphabet.size()];
          if (random() % 3 == 0 && at < pattern.size()) {
            pattern.erase(at, 1);
          } else if (random() % 2 == 0 && at < pattern.size()) {
            pattern[at] = c;
          } else {
            pattern.insert(at, 1, c);
          }
        }
      } else {
        for (int length = random() % 11; length > 0; --length) {
          pattern += alphabet[random() % alphabet.size()];
        }
      }
      bool plain = false;
      const std::string as_walked = pattern == "*.*" ? "*" : pattern;
      for (const std::string& output : outputs)
        plain = plain || PlainPatternsMeet(as_walked, output);
      EXPECT_EQ(PatternMatchesOwnOutputs(pattern, extension), plain)
          << "pattern " << pattern << ", extension " << written;
    }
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
