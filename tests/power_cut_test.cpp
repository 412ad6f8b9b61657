// Power cuts at every file operation of a move, a rename, an unpacking and a trim: a
// recorder (support/power_cut.h) keeps what was flushed and gives every state the disk could
// be left in (unflushed data of each file dropped or kept, each unflushed change of names
// undone or kept). From each, the next run leaves every message in exactly one visible file,
// every packet well formed and no work file.

#include "support/power_cut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crash_support.h"
#include "inbound/recovery.h"
#include "platform/text_out.h"
#include "scanner/driver.h"
#include "support/run_program.h"
#include "trim/trim.h"

namespace {

using testing_support::Census;
using testing_support::ListDir;
using testing_support::Paksift;
using testing_support::Paktrim;
using testing_support::PowerCut;
using testing_support::PowerCutState;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

// What one recorded run gave.
struct Cuts {
  int Points = 0;   // operations after which the disk could be in a new state
  int States = 0;   // the distinct states of all of them
  bool All = true;  // every state of every point was produced
};

// Runs program in a child in dir with a recorder on dir/watched, and writes each distinct
// state a power cut could leave, at any operation and after the last, as
// states/N/watched, beside a copy of dir's other files (the configuration).
using Program = std::function<int(platform::TextOut&, platform::TextOut&)>;

Cuts Record(const std::string& dir, const std::string& watched, const Program& program,
            const std::string& states, platform::HostLimits limits) {
  const std::string counts = states + "/counts";
  testing_support::RunInChild(dir, [&] {
    platform::SetHostLimits(limits);
    PowerCut cut(dir + (watched.empty() ? "" : "/" + watched));
    std::set<PowerCutState> written;
    Cuts cuts;
    auto take = [&] {
      if (!cut.Changed()) return;
      ++cuts.Points;
      bool all = true;
      auto made = cut.States(&all);
      for (PowerCutState& state : made) {
        if (!written.insert(state).second) continue;
        const std::string root = states + "/" + std::to_string(written.size());
        std::filesystem::create_directories(root + "/" + watched);
        for (const std::string& name : watched.empty() ? Lines{} : ListDir(dir)) {
          if (name != watched) WriteFile(root + "/" + name, ReadFile(dir + "/" + name));
        }
        testing_support::Materialize(state, root + (watched.empty() ? "" : "/" + watched));
      }
      cuts.All = cuts.All && all;
    };
    platform::SetOperationHook([&](const platform::FileOp& op) {
      cut.Before(op);
      take();
      return 0;
    });
    std::string out, err;
    platform::TextOut out_stream(&out), err_stream(&err);
    const int code = program(out_stream, err_stream);
    platform::SetOperationHook(nullptr);
    const std::string nothing;
    cut.Before(platform::FileOp{platform::Op::kStat, nothing, nothing, -1});
    take();
    cuts.States = static_cast<int>(written.size());
    WriteFile(counts, std::to_string(cuts.Points) + " " + std::to_string(cuts.States) + " " +
                          (cuts.All ? "1" : "0"));
    return code;
  });
  Cuts cuts;
  int all = 0;
  std::sscanf(ReadFile(counts).c_str(), "%d %d %d", &cuts.Points, &cuts.States, &all);
  cuts.All = all != 0;
  return cuts;
}

// The files of a directory with their sizes and links, for a failure.
std::string Described(const std::string& dir) {
  std::string text;
  for (const std::string& name : ListDir(dir)) {
    struct stat st;
    ::lstat((dir + "/" + name).c_str(), &st);
    text +=
        " " + name + "(" + std::to_string(st.st_size) + (st.st_nlink > 1 ? ",linked" : "") + ")";
  }
  return text;
}

// The files of a directory with their bytes, a second name as the name it shares a file
// with: two directories of the same contents are one state.
std::string Contents(const std::string& dir) {
  std::string contents;
  std::map<uint64_t, std::string> first_names;
  for (const std::string& name : ListDir(dir)) {
    struct stat st;
    ::lstat((dir + "/" + name).c_str(), &st);
    auto [at, fresh] = first_names.emplace(st.st_ino, name);
    contents += name + (fresh ? "\n" + ReadFile(dir + "/" + name) : " = " + at->second) + "\n";
  }
  return contents;
}

// How a census differs from the one it should be: messages lost and messages twice.
std::string Difference(const Census& found, const Census& expected) {
  int lost = 0, more = 0;
  for (const auto& [message, count] : expected) {
    auto it = found.find(message);
    const int have = it == found.end() ? 0 : it->second;
    if (have < count) lost += count - have;
    if (have > count) more += have - count;
  }
  for (const auto& [message, count] : found) {
    if (expected.count(message) == 0) more += count;
  }
  if (lost == 0 && more == 0) return "";
  return std::to_string(lost) + " messages lost, " + std::to_string(more) + " too many";
}

// The next run in dir on a file system of these limits (the program itself on the host's).
int NextRun(const std::string& dir, platform::HostLimits limits, const Program& library,
            const std::string& program, const std::vector<std::string>& args, std::string* out) {
  if (!limits.NoRenameFlags && !limits.NoHardLinks) {
    testing_support::RunOptions options;
    options.WorkingDirectory = dir;
    testing_support::RunResult next = testing_support::RunProgram(program, args, options);
    *out = next.Out;
    return next.ExitCode;
  }
  const std::string log = dir + "/../next.log";
  const int code = testing_support::RunInChild(dir, [&] {
    platform::SetHostLimits(limits);
    std::string text, err;
    platform::TextOut out_stream(&text), err_stream(&err);
    const int result = library(out_stream, err_stream);
    WriteFile(log, text);
    return result;
  });
  *out = ReadFile(log);
  return code;
}

// The file systems the programs take other ways on (fault.h).
const struct {
  const char* Name;
  platform::HostLimits Limits;
} kFileSystems[] = {
    {"", {}},
    {" without renameat2 flags", {true, false}},
    {" without hard links", {false, true}},
};

// The next run of paksift in root (a state a power cut left) leaves every message of the
// inbound in exactly one visible file, every packet well formed and no work file.
void ExpectRecoveredByTheNextRun(const testing_support::InboundKind& inbound,
                                 const Census& original, const std::string& root,
                                 platform::HostLimits limits, const std::string& label) {
  const std::string names = Described(root + "/in");
  std::string out;
  const int next = NextRun(root, limits, Paksift, PAKSIFT_PATH, {"t.cfg"}, &out);
  EXPECT_LE(next, 3) << label << names << "\n" << out;
  EXPECT_EQ(Difference(inbound.Count(root + "/in", false), original), "") << label << names << "\n"
                                                                          << out;
  testing_support::ExpectWellFormed(root + "/in", label);
  testing_support::ExpectNoWorkFiles(root + "/in", label);
}

// paksift over an inbound: every state of every point, then the next run. With
// again_in_recovery, the next run's recovery is recorded and cut at each of its operations
// too, and the run after that is held to the same; *second_states is then the number of
// distinct states of the second cuts.
Cuts PaksiftThroughPowerCuts(const testing_support::InboundKind& inbound,
                             platform::HostLimits limits, bool again_in_recovery = false,
                             int* second_states = nullptr) {
  TempDir dir, states;
  inbound.Make(dir);
  const Census original = inbound.Count(dir / "in", false);
  const Cuts cuts = Record(dir.Path(), "in", Paksift, states.Path(), limits);
  const Program recover = [](platform::TextOut&, platform::TextOut&) {
    pak::RecoverDirectory("in/", [](const std::string&) {});
    return 0;
  };
  std::set<std::string> seen;  // the second states, each run once
  for (int n = 1; n <= cuts.States; ++n) {
    const std::string root = states / std::to_string(n);
    const std::string label = std::string(inbound.Name) + ": power cut state " + std::to_string(n);
    if (!again_in_recovery) {
      ExpectRecoveredByTheNextRun(inbound, original, root, limits, label);
      continue;
    }
    TempDir again;
    const Cuts recovery = Record(root, "in", recover, again.Path(), limits);
    EXPECT_TRUE(recovery.All);
    for (int m = 1; m <= recovery.States; ++m) {
      const std::string cut = again / std::to_string(m);
      if (!seen.insert(Contents(cut + "/in")).second) continue;
      ExpectRecoveredByTheNextRun(inbound, original, cut, limits,
                                  label + ", in its recovery state " + std::to_string(m));
    }
  }
  if (second_states) *second_states = static_cast<int>(seen.size());
  return cuts;
}

TEST(PowerCuts, AtEveryOperationOfMovesRenamesAndUnpackings) {
  for (const auto* inbound : {&testing_support::kBarePackets, &testing_support::kBundles}) {
    for (const auto& file_system : kFileSystems) {
      const Cuts cuts = PaksiftThroughPowerCuts(*inbound, file_system.Limits);
      EXPECT_TRUE(cuts.All);
      EXPECT_GT(cuts.Points, 10);
      std::printf("paksift on %s%s: %d crash points, %d power-cut states\n", inbound->Name,
                  file_system.Name, cuts.Points, cuts.States);
    }
  }
}

// A second power cut, in the recovery of the run after the first: from each state the first
// cut can leave, every state a cut in the next run's recovery can leave, and the run after
// that leaves every message in exactly one visible file.
void CutAgainInTheNextRunsRecovery(size_t file_system) {
  for (const auto* inbound : {&testing_support::kBarePackets, &testing_support::kBundles}) {
    int states = 0;
    PaksiftThroughPowerCuts(*inbound, kFileSystems[file_system].Limits, true, &states);
    EXPECT_GT(states, 0);
    std::printf("paksift on %s%s, cut again in its recovery: %d power-cut states\n", inbound->Name,
                kFileSystems[file_system].Name, states);
  }
}

TEST(PowerCuts, AgainInTheNextRunsRecovery) {
  CutAgainInTheNextRunsRecovery(0);
}

TEST(PowerCuts, AgainInTheNextRunsRecoveryWithoutRenameat2Flags) {
  CutAgainInTheNextRunsRecovery(1);
}

TEST(PowerCuts, AgainInTheNextRunsRecoveryWithoutHardLinks) {
  CutAgainInTheNextRunsRecovery(2);
}

TEST(PowerCuts, AtEveryOperationOfATrim) {
  testing_support::PacketBuilder b;
  b.AddNumbered(4).Terminator().Raw("tail");
  const std::string original = b.Bytes();
  const std::string trimmed = b.Only({1, 3, 4});
  for (const auto& file_system : kFileSystems) {
    TempDir dir, states;
    WriteFile(dir / "P.PKT", original);
    const Cuts cuts = Record(dir.Path(), "", Paktrim, states.Path(), file_system.Limits);
    for (int n = 1; n <= cuts.States; ++n) {
      const std::string root = states / std::to_string(n);
      const std::string label =
          "power cut state " + std::to_string(n) + file_system.Name + ":" + Described(root);
      // The packet is whole under its name, or its trimmed copy is and the old one is its
      // backup; the next trim finds the backup taken, or trims.
      std::string out;
      const int next =
          NextRun(root, file_system.Limits, Paktrim, PAKTRIM_PATH, {"2", "P.PKT"}, &out);
      EXPECT_TRUE(next == 0 || next == 17) << label << "\n" << out;
      EXPECT_EQ(ReadFile(root + "/P.PKT"), trimmed) << label << "\n" << out;
      EXPECT_EQ(ReadFile(root + "/P.BAK"), original) << label << "\n" << out;
      EXPECT_EQ(ListDir(root), (Lines{"P.BAK", "P.PKT"})) << label;
    }
    EXPECT_TRUE(cuts.All);
    EXPECT_GT(cuts.Points, 5);
    std::printf("paktrim%s: %d crash points, %d power-cut states\n", file_system.Name, cuts.Points,
                cuts.States);
  }
}

}  // namespace
