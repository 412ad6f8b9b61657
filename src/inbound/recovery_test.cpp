#include "inbound/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "inbound/rewrite.h"
#include "inbound_support.h"
#include "platform/fault.h"
#include "support/files.h"
#include "support/packet_builder.h"

namespace pak {
namespace {

using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

// What a file of moved messages holds in these tests: at least as much as a packet header.
const std::string kMoved = "moved messages: " + std::string(60, 'm');

void Link(const std::string& from, const std::string& to) {
  ASSERT_EQ(::link(from.c_str(), to.c_str()), 0) << to;
}

// The files of a state, made in dir: name, then what it holds, "=NAME" for a second name
// of NAME (a hard link) or "~NAME" for a copy of it (as cp -r makes of a link).
using State = std::vector<std::pair<std::string, std::string>>;

void Make(const TempDir& dir, const State& state) {
  for (const auto& [name, bytes] : state) {
    if (bytes[0] == '=') {
      Link(dir / bytes.substr(1), dir / name);
    } else if (bytes[0] == '~') {
      WriteFile(dir / name, ReadFile(dir / bytes.substr(1)));
    } else {
      WriteFile(dir / name, bytes);
    }
  }
}

// The lines of a recovery with the directory's prefix taken out.
Lines Shown(const Lines& lines, const TempDir& dir) {
  Lines shown;
  const std::string prefix = dir.Path() + "/";
  for (std::string line : lines) {
    for (size_t at; (at = line.find(prefix)) != std::string::npos;) line.erase(at, prefix.size());
    shown.push_back(line);
  }
  return shown;
}

// The states a move can be cut short in, on every kind of file system, and in a copy of
// the inbound that turned second names into files: the files each leaves, and what recovery
// makes of them. The packet holds "original packet" before the commit point and "kept" (the
// copy without the moved messages, always the smaller) after it.
TEST(RecoverMoves, FinishesOrUndoesEveryStateOfAMove) {
  const std::string k = ".P.pkt.sift-keep", m = ".P.pkt.sift-out.SFT", o = ".P.pkt.sift-orig",
                    x = ".P.pkt.sift-swap", orig = "original packet";
  const Lines undone = {"Recovered P.pkt: undid an interrupted move, removed "};
  const Lines finished = {"Recovered P.pkt: finished moving bad messages to P.SFT"};
  struct Case {
    const char* name;
    State state;
    std::string packet;  // P.pkt afterwards
    std::string sft;     // P.SFT afterwards ("" when there is none)
    Lines lines;         // the start of each line
  } cases[] = {
      {"copies written, before the link",
       {{"P.pkt", orig}, {k, "kept"}, {m, kMoved}},
       orig,
       "",
       undone},
      {"linked, before the swap",
       {{"P.pkt", orig}, {k, "kept"}, {m, kMoved}, {o, "=P.pkt"}},
       orig,
       "",
       undone},
      {"linked, before the swap, copied",
       {{"P.pkt", orig}, {k, "kept"}, {m, kMoved}, {o, "~P.pkt"}},
       orig,
       "",
       undone},
      {"only the rewritten copy", {{"P.pkt", orig}, {k, "kept"}}, orig, "", undone},
      {"only the second name", {{"P.pkt", orig}, {o, "=P.pkt"}}, orig, "", undone},
      {"swapped",
       {{"P.pkt", "kept"}, {k, orig}, {o, "=" + k}, {m, kMoved}},
       "kept",
       kMoved,
       finished},
      {"swapped, copied",
       {{"P.pkt", "kept"}, {k, orig}, {o, "~" + k}, {m, kMoved}},
       "kept",
       kMoved,
       finished},
      {"swapped, old name removed",
       {{"P.pkt", "kept"}, {o, orig}, {m, kMoved}},
       "kept",
       kMoved,
       finished},
      {"replaced, only the moved messages left",
       {{"P.pkt", "kept"}, {m, kMoved}},
       "kept",
       kMoved,
       finished},
      {"swapped, the moved messages named, old names left",
       {{"P.pkt", "kept"}, {o, orig}, {"P.SFT", kMoved}},
       "kept",
       kMoved,
       {"Recovered P.pkt: finished an interrupted move, removed .P.pkt.sift-orig"}},
      // Without swapping: the packet's name moves to the swap name, the copy takes it by a link.
      {"without swapping, the packet moved aside",
       {{x, orig}, {o, "=" + x}, {k, "kept"}, {m, kMoved}},
       orig,
       "",
       {"Recovered P.pkt from .P.pkt.sift-swap", undone[0]}},
      {"without swapping, the copy linked to the name",
       {{"P.pkt", "kept"}, {k, "=P.pkt"}, {x, orig}, {o, "=" + x}, {m, kMoved}},
       "kept",
       kMoved,
       finished},
      {"without swapping, the copy linked to the name, copied",
       {{"P.pkt", "kept"}, {k, "~P.pkt"}, {x, orig}, {o, "~" + x}, {m, kMoved}},
       "kept",
       kMoved,
       finished},
      {"without swapping, back under its name by a link that was not finished",
       {{"P.pkt", orig}, {x, "=P.pkt"}, {o, "=P.pkt"}, {k, "kept"}, {m, kMoved}},
       orig,
       "",
       {"Recovered P.pkt from .P.pkt.sift-swap", undone[0]}},
      {"without swapping, back under its name by a link that was not finished, copied",
       {{"P.pkt", orig}, {x, "~P.pkt"}, {o, "~P.pkt"}, {k, "kept"}, {m, kMoved}},
       orig,
       "",
       {"Recovered P.pkt from .P.pkt.sift-swap", undone[0]}},
      {"without swapping, the copy's work name removed",
       {{"P.pkt", "kept"}, {x, orig}, {o, "=" + x}, {m, kMoved}},
       "kept",
       kMoved,
       finished},
      // Without hard links: a swap and no second name; the copy is the smaller file.
      {"without links, swapped",
       {{"P.pkt", "kept"}, {k, orig}, {m, kMoved}},
       "kept",
       kMoved,
       finished},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Make(dir, c.state);
    Lines reports;
    EXPECT_EQ(
        RecoverMoves(dir.Path() + "/", [&](const std::string& line) { reports.push_back(line); }),
        0)
        << c.name;
    Lines files = {"P.pkt"};
    if (!c.sft.empty()) files = {"P.SFT", "P.pkt"};
    EXPECT_EQ(ListDir(dir.Path()), files) << c.name;
    EXPECT_EQ(ReadFile(dir / "P.pkt"), c.packet) << c.name;
    if (!c.sft.empty()) {
      EXPECT_EQ(ReadFile(dir / "P.SFT"), c.sft) << c.name;
    }
    const Lines shown = Shown(reports, dir);
    ASSERT_EQ(shown.size(), c.lines.size()) << c.name;
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].substr(0, c.lines[i].size()), c.lines[i]) << c.name << ": " << shown[i];
    }
  }
}

// A step of a recovery that fails is told with the file it failed on and the files of the
// change that stay for the next run, and counts as a change left unresolved.
TEST(RecoverDirectory, AFailedStepIsToldWithItsFile) {
  testing_support::PacketBuilder packet;
  packet.AddNumbered(4).Terminator();
  const std::string whole = packet.Bytes(), trim = packet.Only({1, 3, 4});
  const struct {
    const char* name;
    State state;
    platform::Op op;
    const char* file;  // the end of the name the step fails on
    std::string line;
  } cases[] = {
      {"an undo that cannot remove the copy",
       {{"P.pkt", "original packet"},
        {".P.pkt.sift-keep", "kept"},
        {".P.pkt.sift-out.SFT", kMoved}},
       platform::Op::kErase,
       ".P.pkt.sift-keep",
       "Recovery of P.pkt FAILED: removing .P.pkt.sift-keep: Input/output error; kept P.pkt, "
       ".P.pkt.sift-keep"},
      {"a move to finish whose messages cannot take their name",
       {{"P.pkt", "kept"}, {".P.pkt.sift-out.SFT", kMoved}},
       platform::Op::kRename,
       ".P.pkt.sift-out.SFT",
       "Recovery of P.pkt FAILED: rename of .P.pkt.sift-out.SFT to P.SFT: Input/output error; "
       "kept P.pkt, .P.pkt.sift-out.SFT"},
      {"a trim whose old packet cannot take its backup name",
       {{"P.PKT", trim}, {"P.$$$", whole}},
       platform::Op::kRename,
       "P.$$$",
       "Recovery of P.PKT FAILED: rename of P.$$$ to P.BAK: Input/output error; kept P.PKT, "
       "P.$$$"},
      {"an unpacking to undo whose work file cannot be removed",
       {{"b.mo0", "zip"}, {".b.mo0.sift-unpack.0.0001.PKT", "p1"}},
       platform::Op::kErase,
       ".b.mo0.sift-unpack.0.0001.PKT",
       "Recovery of b.mo0 FAILED: removing .b.mo0.sift-unpack.0.0001.PKT: Input/output error; "
       "kept b.mo0, .b.mo0.sift-unpack.0.0001.PKT"},
      {"an unpacking to finish whose packet cannot take its name",
       {{".b.mo0.sift-bundle", "zip"}, {".b.mo0.sift-unpack.0.0001.PKT", "p1"}},
       platform::Op::kRename,
       ".b.mo0.sift-unpack.0.0001.PKT",
       "Recovery of b.mo0 FAILED: rename of .b.mo0.sift-unpack.0.0001.PKT to 0001.PKT: "
       "Input/output error"},
      {"an unpacking whose bundle cannot take its kept name",
       {{".b.mo0.sift-bundle", "zip"}},
       platform::Op::kRename,
       ".b.mo0.sift-bundle",
       "Recovery of b.mo0 FAILED: rename of .b.mo0.sift-bundle to b.mo0.SIFTED: Input/output "
       "error; kept .b.mo0.sift-bundle"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Make(dir, c.state);
    platform::SetFaultHook([&](platform::Op op, const std::string& path) {
      return op == c.op && path.ends_with(c.file) ? EIO : 0;
    });
    Lines reports;
    const int unresolved = RecoverDirectory(
        dir.Path() + "/", [&](const std::string& line) { reports.push_back(line); });
    platform::SetFaultHook(nullptr);
    EXPECT_EQ(Shown(reports, dir), Lines{c.line}) << c.name;
    EXPECT_EQ(unresolved, 1) << c.name;
    EXPECT_TRUE(testing_support::Exists(dir / c.file)) << c.name;
  }
}

// The moved messages alone beside their packet: past the commit point the packet holds
// none of them; before it (a power cut kept the name of the moved messages but not that of
// the packet's copy) it holds them all, and the copy of them goes.
TEST(RecoverMoves, TheMovedMessagesAloneAreToldApartByWhatThePacketHolds) {
  testing_support::PacketBuilder b;
  b.AddNumbered(4).Terminator();
  const std::string moved = b.Only({2, 4}), kept = b.Only({1, 3});
  const struct {
    std::string packet, out;
    Lines files;
    int unresolved;  // 1: left for the sysop
  } cases[] = {
      {kept, moved, {"P.SFT", "P.pkt"}, 0},
      {b.Bytes(), moved, {"P.pkt"}, 0},
      {b.Bytes(), "", {"P.pkt"}, 0},
      {b.Only({1, 2, 3}), moved, {".P.pkt.sift-out.SFT", "P.pkt"}, 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Make(dir, {{"P.pkt", c.packet}, {".P.pkt.sift-out.SFT", c.out}});
    EXPECT_EQ(RecoverMoves(dir.Path() + "/", [](const std::string&) {}), c.unresolved);
    EXPECT_EQ(ListDir(dir.Path()), c.files) << c.files.size();
    EXPECT_EQ(ReadFile(dir / "P.pkt"), c.packet);
  }
}

// Makes the state in a fresh directory and has recover resolve it: every file is left as it
// was, and each of the lines (as many as given) says that the packet is left for the sysop.
void ExpectEveryFileKept(const State& state, const std::string& packet, size_t lines,
                         const std::function<int(const TempDir&, const RecoveryReport&)>& recover) {
  TempDir dir;
  Make(dir, state);
  const auto before = testing_support::Files(dir.Path());
  Lines reports;
  const int unresolved = recover(dir, [&](const std::string& line) { reports.push_back(line); });
  EXPECT_EQ(testing_support::Files(dir.Path()), before) << state[1].first;
  EXPECT_EQ(unresolved, static_cast<int>(lines)) << state[1].first;
  ASSERT_EQ(reports.size(), lines) << state[1].first;
  for (const std::string& line : Shown(reports, dir)) {
    EXPECT_EQ(line.rfind("Recovery of " + packet + " left for the sysop: ", 0), 0u) << line;
  }
}

// States that the names and the bytes do not tell apart, because another program changed
// a packet while its move was cut short: nothing is removed, and a line says so.
TEST(RecoverMoves, KeepsEveryFileWhenTheStateIsInDoubt) {
  const std::string k = ".P.pkt.sift-keep", m = ".P.pkt.sift-out.SFT", o = ".P.pkt.sift-orig",
                    x = ".P.pkt.sift-swap";
  const State states[] = {
      // The packet was replaced after the second name was made.
      {{"P.pkt", "another packet"}, {k, "kept"}, {m, kMoved}, {o, "original packet"}},
      // A packet was delivered while the name was free, before the copy could take it.
      {{"P.pkt", "another packet"}, {k, "kept"}, {m, kMoved}, {x, "original packet"}},
      // No second name, and a packet of the copy's size in the packet's place.
      {{"P.pkt", "sameo"}, {k, "kept!"}, {m, kMoved}},
      // The packet's name moved to the swap name, and its second name is another file.
      {{"P.pkt", "kept"}, {x, "original packet"}, {o, "another packet"}, {m, kMoved}},
  };
  for (const State& state : states) {
    ExpectEveryFileKept(state, "P.pkt", 1, [](const TempDir& dir, const RecoveryReport& report) {
      return RecoverMoves(dir.Path() + "/", report);
    });
  }
}

TEST(RecoverMoves, TheMovedMessagesTakeTheNextFreeName) {
  TempDir dir;
  MoveWorkNames names = WorkNamesOfMove(dir / "P.pkt", "SFT");
  WriteFile(dir / "P.pkt", "kept");
  WriteFile(dir / "P.SFT", "older");
  WriteFile(names.Out, kMoved);
  Lines reports;
  RecoverMoves(dir.Path() + "/", [&](const std::string& line) { reports.push_back(line); });
  EXPECT_EQ(ListDir(dir.Path()), (Lines{"P.SF1", "P.SFT", "P.pkt"}));
  EXPECT_EQ(ReadFile(dir / "P.SF1"), kMoved);
  EXPECT_EQ(reports, Lines{"Recovered " + dir / "P.pkt" + ": finished moving bad messages to " +
                           dir / "P.SF1"});
}

// A live run holds its packet and its work files: recovery leaves them alone.
TEST(RecoverMoves, LeavesTheFilesOfALiveRun) {
  for (int held = 0; held < 3; ++held) {
    TempDir dir;
    MoveWorkNames names = WorkNamesOfMove(dir / "P.pkt", "SFT");
    WriteFile(dir / "P.pkt", "original packet");
    WriteFile(names.Keep, "kept");
    WriteFile(names.Out, kMoved);
    testing_support::HeldLock lock(held == 0 ? dir / "P.pkt" : held == 1 ? names.Keep : names.Out);
    Lines reports;
    RecoverMoves(dir.Path() + "/", [&](const std::string& line) { reports.push_back(line); });
    EXPECT_EQ(reports, Lines{}) << held;
    EXPECT_EQ(ListDir(dir.Path()).size(), 3u) << held;
  }
}

// Names that look like work names but are no names this program writes, or work names
// without the packet or bundle they belong to: every file is left byte for byte, in a dry
// run and in a real one, and nothing is said.
TEST(RecoverDirectory, LeavesLookAlikeNamesByteForByte) {
  const State state = {
      {"0000abcd.pkt", "a packet"},
      {".0000abcd.pkt.backup", "a sysop's copy"},
      {".0000abcd.pkt.Gh3kL2", "rsync delivering"},
      {".0000abcd.pkt.Ab12Cd", "another temporary file"},
      {"a.sift-unpack.1.b.pkt", "a packet of that name"},
      {".x.sift-keep", "no packet x beside it"},
      {".0000abcd.pkt.sift-out.SFTX", "an extension too long"},
      {".0000abcd.pkt.sift-unpack.01.0001.PKT", "an index with a leading zero"},
      {".b.mo0.sift-unpack.0.0001.PKT", "no bundle b.mo0 beside it"},
      {"..0000abcd.pkt.sift-keep", "a hidden key"},
      {".0000abcd.pkt.sift-unpack.1.b.c.pkt", "no plain packet name"},
      {"0000abcd.pkt.sift-keep", "a visible name"},
  };
  for (bool dry_run : {true, false}) {
    TempDir dir;
    Make(dir, state);
    const auto before = testing_support::Files(dir.Path());
    Lines reports;
    RecoverDirectory(
        dir.Path() + "/", [&](const std::string& line) { reports.push_back(line); }, dry_run);
    EXPECT_EQ(testing_support::Files(dir.Path()), before) << dry_run;
    EXPECT_EQ(reports, Lines{}) << dry_run;
  }
}

// A packet whose name holds the suffix of an unpacking has its move finished as a move: the
// moved messages are never taken for the packets of a bundle.
TEST(RecoverDirectory, AMoveOfAPacketNamedLikeAnUnpackingIsAMove) {
  TempDir dir;
  Make(dir, {{"a.sift-unpack.1.b.pkt", "kept"},
             {".a.sift-unpack.1.b.pkt.sift-out.SFT", kMoved},
             {".a.sift-unpack.1.b.pkt.sift-orig", "original packet"}});
  for (bool dry_run : {true, false}) {
    Lines reports;
    RecoverDirectory(
        dir.Path() + "/", [&](const std::string& line) { reports.push_back(line); }, dry_run);
    const std::string done = dry_run ? "Would recover a.sift-unpack.1.b.pkt: finish moving bad "
                                       "messages to a.sift-unpack.1.b.SFT"
                                     : "Recovered a.sift-unpack.1.b.pkt: finished moving bad "
                                       "messages to a.sift-unpack.1.b.SFT";
    EXPECT_EQ(Shown(reports, dir), Lines{done}) << dry_run;
  }
  EXPECT_EQ(ListDir(dir.Path()), (Lines{"a.sift-unpack.1.b.SFT", "a.sift-unpack.1.b.pkt"}));
  EXPECT_EQ(ReadFile(dir / "a.sift-unpack.1.b.SFT"), kMoved);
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
  WriteFile(names.Out, kMoved);
  WriteFile(dir / "target", "not ours");
  ASSERT_EQ(::symlink("target", (dir / ".Q.pkt.sift-keep").c_str()), 0);
  RecoverMoves(dir.Path() + "/", [](const std::string&) {});
  EXPECT_EQ(ReadFile(dir / (std::string(247, 'n') + ".SFT")), kMoved);
  EXPECT_EQ(ReadFile(dir / "target"), "not ours");
  EXPECT_EQ(ListDir(dir.Path()).size(), 4u);
}

// A packet may be named as the shortened key of a longer name is (its start and the hash):
// its work files are its own and never taken for those of the packet with the longer name.
// Here its move was cut short after the swap on a file system without hard links, beside a
// larger packet of that longer name.
TEST(RecoverMoves, ANameInTheFormOfAShortenedKeyHasItsOwnWorkNames) {
  TempDir dir;
  const std::string longer = std::string(200, 'n') + ".pkt", shortened = WorkKey(longer);
  ASSERT_EQ(shortened.size(), kMaxWorkKey);
  const MoveWorkNames names = WorkNamesOfMove(dir / shortened, "SFT");
  EXPECT_NE(names.Keep, WorkNamesOfMove(dir / longer, "SFT").Keep);
  WriteFile(dir / longer, std::string(500, 'L'));
  WriteFile(dir / shortened, "kept");
  WriteFile(names.Keep, "original packet");
  WriteFile(names.Out, kMoved);
  RecoverMoves(dir.Path() + "/", [](const std::string&) {});
  EXPECT_EQ(ListDir(dir.Path()), (Lines{longer, shortened, shortened + ".SFT"}));
  EXPECT_EQ(ReadFile(dir / (shortened + ".SFT")), kMoved);
  EXPECT_EQ(ReadFile(dir / longer), std::string(500, 'L'));
}

// The states a trim can be cut short in, on every kind of file system and in a copy of the
// inbound, each as the files it leaves and what recovery makes of them: the recovery of
// paktrim for its packet, and that of either program for the directory. The packet holds
// its four messages before the commit point and three of them (always the smaller) after it.
TEST(RecoverTrim, EveryStateOfATrim) {
  testing_support::PacketBuilder packet;
  packet.AddNumbered(4).Terminator();
  const std::string orig = packet.Bytes(), trim = packet.Only({1, 3, 4}), x = ".P.PKT.sift-swap";
  struct {
    const char* name;
    State state;
    Lines files;
    std::string packet, backup;
  } cases[] = {
      {"copy written", {{"P.PKT", orig}, {"P.$$$", trim}}, {"P.PKT"}, orig, ""},
      {"copy cut short in its header",
       {{"P.PKT", orig}, {"P.$$$", trim.substr(0, 30)}},
       {"P.PKT"},
       orig,
       ""},
      {"copy cut short in a message",
       {{"P.PKT", orig}, {"P.$$$", trim.substr(0, trim.size() - 20)}},
       {"P.PKT"},
       orig,
       ""},
      {"copy cut short in its terminator",
       {{"P.PKT", orig}, {"P.$$$", trim.substr(0, trim.size() - 1)}},
       {"P.PKT"},
       orig,
       ""},
      {"linked, before the swap",
       {{"P.PKT", orig}, {"P.$$$", trim}, {"P.BAK", "=P.PKT"}},
       {"P.PKT"},
       orig,
       ""},
      {"only the link", {{"P.PKT", orig}, {"P.BAK", "=P.PKT"}}, {"P.PKT"}, orig, ""},
      {"swapped",
       {{"P.PKT", trim}, {"P.$$$", orig}, {"P.BAK", "=P.$$$"}},
       {"P.BAK", "P.PKT"},
       trim,
       orig},
      {"swapped, copied",
       {{"P.PKT", trim}, {"P.$$$", orig}, {"P.BAK", "~P.$$$"}},
       {"P.BAK", "P.PKT"},
       trim,
       orig},
      {"between two renames", {{"P.BAK", orig}, {"P.$$$", trim}}, {"P.PKT"}, orig, ""},
      {"an older backup", {{"P.PKT", trim}, {"P.BAK", orig}}, {"P.BAK", "P.PKT"}, trim, orig},
      {"a trim that took nothing out",
       {{"P.PKT", orig}, {"P.$$$", "~P.PKT"}, {"P.BAK", "=P.PKT"}},
       {"P.PKT"},
       orig,
       ""},
      {"without links, swapped",
       {{"P.PKT", trim}, {"P.$$$", orig}},
       {"P.BAK", "P.PKT"},
       trim,
       orig},
      {"without swapping, the packet moved aside",
       {{x, orig}, {"P.BAK", "=" + x}, {"P.$$$", trim}},
       {"P.PKT"},
       orig,
       ""},
      {"without swapping, the copy linked to the name",
       {{"P.PKT", trim}, {"P.$$$", "=P.PKT"}, {x, orig}, {"P.BAK", "=" + x}},
       {"P.BAK", "P.PKT"},
       trim,
       orig},
      {"without swapping, back under its name by a link that was not finished",
       {{"P.PKT", orig}, {x, "=P.PKT"}, {"P.BAK", "=P.PKT"}, {"P.$$$", trim}},
       {"P.PKT"},
       orig,
       ""},
      {"without swapping, the work name removed",
       {{"P.PKT", trim}, {x, orig}, {"P.BAK", "=" + x}},
       {"P.BAK", "P.PKT"},
       trim,
       orig},
  };
  for (bool whole_directory : {false, true}) {
    for (const auto& c : cases) {
      TempDir dir;
      Make(dir, c.state);
      const int unresolved = whole_directory
                                 ? RecoverDirectory(dir.Path() + "/", [](const std::string&) {})
                                 : RecoverTrim(dir / "P.PKT", [](const std::string&) {});
      EXPECT_EQ(unresolved, 0) << c.name << whole_directory;
      // The directory's recovery cannot name a packet that has no name.
      if (whole_directory && std::string(c.name) == "between two renames") continue;
      EXPECT_EQ(ListDir(dir.Path()), c.files) << c.name << whole_directory;
      EXPECT_EQ(ReadFile(dir / "P.PKT"), c.packet) << c.name << whole_directory;
      if (!c.backup.empty()) {
        EXPECT_EQ(ReadFile(dir / "P.BAK"), c.backup) << c.name << whole_directory;
      }
    }
  }
}

// Files named as paktrim's work file that paktrim did not write (another program's
// scratch file, a packet of other messages) beside a packet: neither program's recovery
// removes or renames them, or anything beside them.
TEST(RecoverTrim, LeavesAWorkFileNameThatHoldsNoCopyOfThePacket) {
  testing_support::PacketBuilder b;
  b.AddNumbered(4).Terminator();
  testing_support::PacketBuilder other(7, 77), mixed;
  other.AddNumbered(2).Terminator();
  testing_support::Message elsewhere;
  elsewhere.Subject = "not in the packet";
  mixed.AddNumbered(1).Add(elsewhere).Terminator();
  const std::string packet = b.Bytes();
  const struct {
    const char* name;
    State state;
  } cases[] = {
      {"another program's scratch file", {{"P.PKT", packet}, {"P.$$$", "scratch"}}},
      {"a larger one", {{"P.PKT", packet}, {"P.$$$", std::string(packet.size() + 9, 's')}}},
      {"a packet from another system", {{"P.PKT", packet}, {"P.$$$", other.Bytes()}}},
      {"a packet with a message the packet does not hold",
       {{"P.PKT", packet}, {"P.$$$", mixed.Bytes()}}},
      {"beside an older backup",
       {{"P.PKT", b.Only({1, 3, 4})}, {"P.BAK", packet}, {"P.$$$", mixed.Bytes()}}},
  };
  for (const auto& c : cases) {
    for (bool whole_directory : {false, true}) {
      TempDir dir;
      Make(dir, c.state);
      const auto before = testing_support::Files(dir.Path());
      if (whole_directory) {
        RecoverDirectory(dir.Path() + "/", [](const std::string&) {});
      } else {
        RecoverTrim(dir / "P.PKT", [](const std::string&) {});
      }
      EXPECT_EQ(testing_support::Files(dir.Path()), before) << c.name << whole_directory;
    }
  }
}

TEST(RecoverTrim, LeavesAPacketALiveTrimHolds) {
  testing_support::PacketBuilder packet;
  packet.AddNumbered(4).Terminator();
  for (const char* held : {"P.PKT", "P.$$$"}) {
    TempDir dir;
    WriteFile(dir / "P.PKT", packet.Bytes());
    WriteFile(dir / "P.$$$", packet.Only({1, 3, 4}).substr(0, 100));  // being written
    testing_support::HeldLock lock(dir / held);
    RecoverDirectory(dir.Path() + "/", [](const std::string&) {});
    RecoverTrim(dir / "P.PKT", [](const std::string&) {});
    EXPECT_EQ(ListDir(dir.Path()), (Lines{"P.$$$", "P.PKT"})) << held;
  }
}

// States of a trim that another program changed while it was cut short, which the names
// and the bytes do not tell apart: nothing is removed, and a line says so.
TEST(RecoverTrim, KeepsEveryFileWhenTheStateIsInDoubt) {
  testing_support::PacketBuilder packet, other(7, 77);
  packet.AddNumbered(4).Terminator();
  other.AddNumbered(3).Terminator();
  const std::string orig = packet.Bytes(), trim = packet.Only({1, 3, 4}), x = ".P.PKT.sift-swap";
  const State states[] = {
      // A packet was delivered while the name was free, before the copy could take it.
      {{"P.PKT", other.Bytes()}, {x, orig}, {"P.BAK", "=" + x}, {"P.$$$", trim}},
      // The packet's name moved to the swap name beside a backup of another packet.
      {{"P.PKT", trim}, {x, orig}, {"P.BAK", other.Bytes()}},
      // Swapped without a second name, beside a backup of another packet.
      {{"P.PKT", trim}, {"P.$$$", orig}, {"P.BAK", other.Bytes()}},
  };
  for (const State& state : states) {
    ExpectEveryFileKept(state, "P.PKT", 2, [](const TempDir& dir, const RecoveryReport& report) {
      return RecoverDirectory(dir.Path() + "/", report) + RecoverTrim(dir / "P.PKT", report);
    });
  }
}

}  // namespace
}  // namespace pak

namespace pak {
namespace {

// The line a dry run gives for a line of the real run.
std::string AsDryRun(const std::string& line) {
  static const std::pair<std::string, std::string> kForms[] = {
      {": undid an interrupted move, removed ", ": undo an interrupted move, removing "},
      {": finished an interrupted move, removed ", ": finish an interrupted move, removing "},
      {": finished moving bad messages to ", ": finish moving bad messages to "},
      {": undid an interrupted unpacking, removed ", ": undo an interrupted unpacking, removing "},
      {": kept the old packet as ", ": keep the old packet as "},
      {": removed ", ": remove "},
      {": unpacked ", ": unpack "},
      {": kept as ", ": keep as "},
      {" from ", " from "},
  };
  const std::string done = "Recovered ";
  if (line.rfind(done, 0) != 0) return line;
  std::string rest = line.substr(done.size());
  for (const auto& [past, present] : kForms) {
    if (size_t at = rest.find(past); at != std::string::npos) {
      rest.replace(at, past.size(), present);
      break;
    }
  }
  return "Would recover " + rest;
}

// Whatever a directory holds, the dry run's recovery says what the real one then does, line
// for line, and changes nothing.
TEST(RecoverDirectory, TheDryRunSaysWhatTheRunDoes) {
  const std::string orig = "original packet", x = ".P.PKT.sift-swap";
  testing_support::PacketBuilder packet;
  packet.AddNumbered(4).Terminator();
  const std::string whole = packet.Bytes(), trim = packet.Only({1, 3, 4});
  const State states[] = {
      // moves
      {{"P.PKT", orig}, {".P.PKT.sift-keep", "kept"}, {".P.PKT.sift-out.SFT", kMoved}},
      {{"P.PKT", "kept"},
       {".P.PKT.sift-keep", orig},
       {".P.PKT.sift-orig", "=.P.PKT.sift-keep"},
       {".P.PKT.sift-out.SFT", kMoved}},
      {{"P.PKT", "kept"}, {".P.PKT.sift-out.SFT", kMoved}, {"P.SFT", "~.P.PKT.sift-out.SFT"}},
      {{x, orig},
       {".P.PKT.sift-orig", "=" + x},
       {".P.PKT.sift-keep", "kept"},
       {".P.PKT.sift-out.SFT", kMoved}},
      // trims
      {{"P.PKT", whole}, {"P.$$$", trim}, {"P.BAK", "=P.PKT"}},
      {{"P.PKT", trim}, {"P.$$$", whole}},
      {{x, whole}, {"P.BAK", "=" + x}, {"P.$$$", trim}},
      {{"P.PKT", trim}, {x, whole}, {"P.BAK", "=" + x}},
      // unpackings
      {{"b.mo0", "zip"}, {".b.mo0.sift-unpack.0.0001.PKT", "p1"}},
      {{".b.mo0.sift-bundle", "zip"}, {"b.mo0", "zip"}, {".b.mo0.sift-unpack.0.0001.PKT", "p1"}},
      {{".b.mo0.sift-bundle", "zip"}, {"0001.PKT", "p1"}, {".b.mo0.sift-unpack.0.0001.PKT", "p1"}},
      {{".b.mo0.sift-bundle", "zip"}, {"b.mo0.SIFTED", "old"}},
      {{".b.mo0.sift-bundle", "zip"}, {"b.mo0.SIFTED", "zip"}},
  };
  for (const State& state : states) {
    TempDir dir;
    Make(dir, state);
    const auto before = testing_support::Files(dir.Path());
    Lines dry, real;
    RecoverDirectory(
        dir.Path() + "/", [&](const std::string& line) { dry.push_back(line); }, true);
    EXPECT_EQ(testing_support::Files(dir.Path()), before) << state[0].first;
    RecoverDirectory(dir.Path() + "/", [&](const std::string& line) { real.push_back(line); });
    Lines expected;
    for (const std::string& line : real) expected.push_back(AsDryRun(line));
    EXPECT_EQ(Shown(dry, dir), Shown(expected, dir)) << testing_support::Files(dir.Path()).size();
  }
}

}  // namespace
}  // namespace pak
