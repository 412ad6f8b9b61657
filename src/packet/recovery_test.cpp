#include "packet/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "packet/rewrite.h"
#include "support/files.h"

namespace pak {
namespace {

using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

void Link(const std::string& from, const std::string& to) {
  ASSERT_EQ(::link(from.c_str(), to.c_str()), 0) << to;
}

// The states a move can be cut short in, each as the files it leaves, and what recovery
// makes of them. P.pkt holds "orig" before the commit point and "kept" after it.
TEST(RecoverMoves, FinishesOrUndoesEveryStateOfAMove) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, const MoveWorkNames&)> make;
    Lines files;           // what is left in the directory
    std::string packet;    // P.pkt afterwards
    std::string sft;       // P.SFT afterwards ("" when there is none)
    const char* reported;  // the start of the line after "Recovered <P>: "
  };
  auto orig = [](const TempDir& dir) { WriteFile(dir / "P.pkt", "orig"); };
  // After the swap: P is the rewritten packet, the keep name the old one.
  auto swapped = [](const TempDir& dir, const MoveWorkNames& n) {
    WriteFile(dir / "P.pkt", "kept");
    WriteFile(n.Keep, "orig");
    Link(n.Keep, n.Orig);
  };
  const Case cases[] = {
      {"copies written, before the link",
       [&](const TempDir& dir, const MoveWorkNames& n) {
         orig(dir);
         WriteFile(n.Keep, "kept");
         WriteFile(n.Out, "moved");
       },
       {"P.pkt"},
       "orig",
       "",
       "undid an interrupted move"},
      {"linked, before the swap",
       [&](const TempDir& dir, const MoveWorkNames& n) {
         orig(dir);
         WriteFile(n.Keep, "kept");
         WriteFile(n.Out, "moved");
         Link(dir / "P.pkt", n.Orig);
       },
       {"P.pkt"},
       "orig",
       "",
       "undid an interrupted move"},
      {"only the rewritten copy",
       [&](const TempDir& dir, const MoveWorkNames& n) {
         orig(dir);
         WriteFile(n.Keep, "kept");
       },
       {"P.pkt"},
       "orig",
       "",
       "undid an interrupted move"},
      {"only the second name",
       [&](const TempDir& dir, const MoveWorkNames& n) {
         orig(dir);
         Link(dir / "P.pkt", n.Orig);
       },
       {"P.pkt"},
       "orig",
       "",
       "undid an interrupted move"},
      {"swapped",
       [&](const TempDir& dir, const MoveWorkNames& n) {
         swapped(dir, n);
         WriteFile(n.Out, "moved");
       },
       {"P.SFT", "P.pkt"},
       "kept",
       "moved",
       "finished moving bad messages to"},
      {"swapped, old name removed",
       [&](const TempDir& dir, const MoveWorkNames& n) {
         swapped(dir, n);
         ::unlink(n.Keep.c_str());
         WriteFile(n.Out, "moved");
       },
       {"P.SFT", "P.pkt"},
       "kept",
       "moved",
       "finished moving bad messages to"},
      {"replaced, only the moved messages left",
       [&](const TempDir& dir, const MoveWorkNames& n) {
         WriteFile(dir / "P.pkt", "kept");
         WriteFile(n.Out, "moved");
       },
       {"P.SFT", "P.pkt"},
       "kept",
       "moved",
       "finished moving bad messages to"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    MoveWorkNames names = WorkNamesOfMove(dir / "P.pkt", "SFT");
    c.make(dir, names);
    Lines reports;
    RecoverMoves(dir.Path() + "/", [&](const std::string& line) { reports.push_back(line); });
    EXPECT_EQ(ListDir(dir.Path()), c.files) << c.name;
    EXPECT_EQ(ReadFile(dir / "P.pkt"), c.packet) << c.name;
    if (!c.sft.empty()) {
      EXPECT_EQ(ReadFile(dir / "P.SFT"), c.sft) << c.name;
    }
    ASSERT_EQ(reports.size(), 1u) << c.name;
    const std::string start = "Recovered " + dir / "P.pkt" + ": " + c.reported;
    EXPECT_EQ(reports[0].substr(0, start.size()), start) << c.name << ": " << reports[0];
  }
}

TEST(RecoverMoves, TheMovedMessagesTakeTheNextFreeName) {
  TempDir dir;
  MoveWorkNames names = WorkNamesOfMove(dir / "P.pkt", "SFT");
  WriteFile(dir / "P.pkt", "kept");
  WriteFile(dir / "P.SFT", "older");
  WriteFile(names.Out, "moved");
  Lines reports;
  RecoverMoves(dir.Path() + "/", [&](const std::string& line) { reports.push_back(line); });
  EXPECT_EQ(ListDir(dir.Path()), (Lines{"P.SF1", "P.SFT", "P.pkt"}));
  EXPECT_EQ(ReadFile(dir / "P.SF1"), "moved");
  EXPECT_EQ(reports, Lines{"Recovered " + dir / "P.pkt" + ": finished moving bad messages to " +
                           dir / "P.SF1"});
}

// A live run holds its packet and its work files: recovery leaves them alone.
TEST(RecoverMoves, LeavesTheFilesOfALiveRun) {
  for (int held = 0; held < 3; ++held) {
    TempDir dir;
    MoveWorkNames names = WorkNamesOfMove(dir / "P.pkt", "SFT");
    WriteFile(dir / "P.pkt", "orig");
    WriteFile(names.Keep, "kept");
    WriteFile(names.Out, "moved");
    testing_support::HeldLock lock(held == 0 ? dir / "P.pkt" : held == 1 ? names.Keep : names.Out);
    Lines reports;
    RecoverMoves(dir.Path() + "/", [&](const std::string& line) { reports.push_back(line); });
    EXPECT_EQ(reports, Lines{}) << held;
    EXPECT_EQ(ListDir(dir.Path()).size(), 3u) << held;
  }
}

TEST(RecoverMoves, RemovesTheWorkFilesOfEarlierVersionsBesideTheirPacket) {
  TempDir dir;
  WriteFile(dir / "P.pkt", "orig");
  WriteFile(dir / ".P.pkt.Ab12Cd", "copy");
  WriteFile(dir / ".gone.pkt.Ab12Cd", "no packet beside it");
  WriteFile(dir / ".P.pkt.ab-12c", "other");
  Lines reports;
  RecoverMoves(dir.Path() + "/", [&](const std::string& line) { reports.push_back(line); });
  EXPECT_EQ(ListDir(dir.Path()), (Lines{".P.pkt.ab-12c", ".gone.pkt.Ab12Cd", "P.pkt"}));
  EXPECT_EQ(reports, Lines{"Recovered " + dir / "P.pkt" + ": removed old work file " +
                           dir / ".P.pkt.Ab12Cd"});
}

// A packet name so long that its work names would not fit gets shortened ones, which still
// pair with it; a link with a work file's name is no work file.
TEST(RecoverMoves, LongNamesAndLinks) {
  TempDir dir;
  const std::string name = std::string(247, 'n') + ".pkt";
  MoveWorkNames names = WorkNamesOfMove(dir / name, "SFT");
  for (const std::string* work : {&names.Keep, &names.Out, &names.Orig}) {
    EXPECT_LE(work->size() - dir.Path().size() - 1, 255u);
  }
  WriteFile(dir / name, "kept");
  WriteFile(names.Out, "moved");
  WriteFile(dir / "target", "not ours");
  ASSERT_EQ(::symlink("target", (dir / ".Q.pkt.sift-keep").c_str()), 0);
  RecoverMoves(dir.Path() + "/", [](const std::string&) {});
  EXPECT_EQ(ReadFile(dir / (std::string(247, 'n') + ".SFT")), "moved");
  EXPECT_EQ(ReadFile(dir / "target"), "not ours");
  EXPECT_EQ(ListDir(dir.Path()).size(), 4u);
}

TEST(RecoverTrim, EveryStateOfATrim) {
  struct {
    const char* name;
    std::function<void(const TempDir&)> make;
    Lines files;
    std::string packet, backup;
  } cases[] = {
      {"copy written",
       [](const TempDir& d) {
         WriteFile(d / "P.PKT", "orig");
         WriteFile(d / "P.$$$", "trimmed");
       },
       {"P.PKT"},
       "orig",
       ""},
      {"linked, before the swap",
       [](const TempDir& d) {
         WriteFile(d / "P.PKT", "orig");
         WriteFile(d / "P.$$$", "trimmed");
         Link(d / "P.PKT", d / "P.BAK");
       },
       {"P.PKT"},
       "orig",
       ""},
      {"only the link",
       [](const TempDir& d) {
         WriteFile(d / "P.PKT", "orig");
         Link(d / "P.PKT", d / "P.BAK");
       },
       {"P.PKT"},
       "orig",
       ""},
      {"swapped",
       [](const TempDir& d) {
         WriteFile(d / "P.PKT", "trimmed");
         WriteFile(d / "P.$$$", "orig");
         Link(d / "P.$$$", d / "P.BAK");
       },
       {"P.BAK", "P.PKT"},
       "trimmed",
       "orig"},
      {"between two renames",
       [](const TempDir& d) {
         WriteFile(d / "P.BAK", "orig");
         WriteFile(d / "P.$$$", "trimmed");
       },
       {"P.PKT"},
       "orig",
       ""},
      {"an older backup",
       [](const TempDir& d) {
         WriteFile(d / "P.PKT", "trimmed");
         WriteFile(d / "P.BAK", "orig");
       },
       {"P.BAK", "P.PKT"},
       "trimmed",
       "orig"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.make(dir);
    RecoverTrim(dir / "P.PKT", [](const std::string&) {});
    EXPECT_EQ(ListDir(dir.Path()), c.files) << c.name;
    EXPECT_EQ(ReadFile(dir / "P.PKT"), c.packet) << c.name;
    if (!c.backup.empty()) {
      EXPECT_EQ(ReadFile(dir / "P.BAK"), c.backup) << c.name;
    }
  }
}

TEST(RecoverTrim, LeavesAPacketALiveTrimHolds) {
  TempDir dir;
  WriteFile(dir / "P.PKT", "orig");
  WriteFile(dir / "P.$$$", "being written");
  testing_support::HeldLock lock(dir / "P.$$$");
  RecoverTrim(dir / "P.PKT", [](const std::string&) {});
  EXPECT_EQ(ListDir(dir.Path()), (Lines{"P.$$$", "P.PKT"}));
}

}  // namespace
}  // namespace pak
