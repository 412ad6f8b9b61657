// Every message exactly once: the programs are killed after every file operation of a run,
// interrupted by signals at every point, run twice at once, and have their packets changed
// under them by another process; after the next run every message is in exactly one
// visible packet, every packet is well formed, and no work file is left.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bundle_support.h"
#include "crash_support.h"
#include "inbound/recovery.h"
#include "inbound/work_names.h"
#include "inbound_support.h"
#include "platform/fault.h"
#include "platform/signals.h"
#include "platform/text_out.h"
#include "scanner/driver.h"
#include "sift_support.h"
#include "support/packet_builder.h"
#include "trim/trim.h"

namespace {

using testing_support::Census;
using testing_support::Exists;
using testing_support::Files;
using testing_support::kInboundConfig;
using testing_support::LargeInbound;
using testing_support::ListDir;
using testing_support::Message;
using testing_support::MessagesInDirectory;
using testing_support::MessagesOf;
using testing_support::Packet;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WithSubject;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;
using testing_support::ExpectNoWorkFiles;
using testing_support::ExpectWellFormed;
using testing_support::InboundKind;
using testing_support::kBarePackets;
using testing_support::kBundles;
using testing_support::Paksift;
using testing_support::Paktrim;

int InChild(const std::string& dir, const std::function<int()>& body) {
  return testing_support::RunInChild(dir, body);
}

testing_support::RunOptions In(const TempDir& dir) {
  testing_support::RunOptions options;
  options.WorkingDirectory = dir.Path();
  return options;
}

// The exit code a child ends with when a test kills it at a file operation.
constexpr int kKilled = 86;

// Runs a program's library in a child that dies before its k-th file operation, as a
// kill would leave it; gives the child's exit code (kKilled when it died).
int KilledAt(const TempDir& dir, int k,
             const std::function<int(platform::TextOut&, platform::TextOut&)>& program,
             platform::HostLimits limits = {}) {
  return InChild(dir.Path(), [k, &program, limits] {
    platform::SetHostLimits(limits);
    std::atomic<int> calls{0};  // the operations of every thread of the run
    platform::SetFaultHook([&calls, k](platform::Op, const std::string&) {
      if (++calls == k) ::_exit(kKilled);
      return 0;
    });
    std::string out, err;
    platform::TextOut out_stream(&out), err_stream(&err);
    return program(out_stream, err_stream);
  });
}

// paksift on one thread (testing_support::Paksift), where the k-th operation is always the
// same one, and on four, where it depends on how the threads run.
int PaksiftOnFourThreads(platform::TextOut& out, platform::TextOut& err) {
  return pak::RunSift({"--jobs", "4", "t.cfg"}, out, err);
}

// The file systems the programs take other ways on, as tests make them (fault.h).
struct FileSystem {
  const char* Name;
  platform::HostLimits Limits;
};
const FileSystem kNoRenameFlags = {"without renameat2 flags", {true, false}};
const FileSystem kNoHardLinks = {"without hard links", {false, true}};

// A run of paksift (--jobs as the host chooses) in dir: the program itself, or on a file
// system of narrowed limits its library in a child; the exit code, the log in *out.
int RunSiftOn(const TempDir& dir, const FileSystem* file_system, std::string* out) {
  if (!file_system) {
    RunResult run = RunProgram(PAKSIFT_PATH, {"t.cfg"}, In(dir));
    *out = run.Out;
    return run.ExitCode;
  }
  const std::string log = dir / "run.log";
  const platform::HostLimits limits = file_system->Limits;
  int code = InChild(dir.Path(), [&log, limits] {
    platform::SetHostLimits(limits);
    std::string text, err;
    platform::TextOut out_stream(&text), err_stream(&err);
    int result = pak::RunSift({"t.cfg"}, out_stream, err_stream);
    WriteFile(log, text);
    return result;
  });
  *out = ReadFile(log);
  ::unlink(log.c_str());
  return code;
}

// Kills paksift before each of its file operations in turn; gives the number of points.
int KillAtEveryPoint(const std::function<int(platform::TextOut&, platform::TextOut&)>& program,
                     const InboundKind& inbound = kBarePackets,
                     const FileSystem* file_system = nullptr) {
  TempDir reference;
  inbound.Make(reference);
  const Census original = inbound.Count(reference / "in", false);
  std::string out;
  EXPECT_EQ(RunSiftOn(reference, file_system, &out), 3) << out;
  const Lines after_one_run = ListDir(reference / "in");

  int points = 0;
  for (int k = 1;; ++k) {
    TempDir dir;
    inbound.Make(dir);
    int code =
        KilledAt(dir, k, program, file_system ? file_system->Limits : platform::HostLimits());
    bool finished = code != kKilled;
    const std::string label = std::string(inbound.Name) + " " +
                              (file_system ? file_system->Name : "") + " killed before operation " +
                              std::to_string(k);
    // At every instant every message is whole in at least one file, hidden or not, and in at
    // most one that a tosser takes (where renames never replace, without a file system's
    // flag a rename is a link and a removal: for an instant a file has both names).
    Census everything = inbound.Count(dir / "in", true);
    Census tossed = inbound.Count(dir / "in", false);
    for (const auto& [message, count] : original) {
      EXPECT_GE(everything[message], 1) << label;
      if (file_system != &kNoRenameFlags) {
        EXPECT_LE(tossed[message], 1) << label;
      }
    }
    // The next run finishes or undoes what was cut short before it scans anything.
    const int next = RunSiftOn(dir, file_system, &out);
    EXPECT_LE(next, 3) << label << "\n" << out;
    EXPECT_EQ(inbound.Count(dir / "in", false), original) << label << "\n" << out;
    ExpectWellFormed(dir / "in", label);
    ExpectNoWorkFiles(dir / "in", label);
    EXPECT_EQ(ListDir(dir / "in"), after_one_run) << label;
    if (finished) {
      EXPECT_EQ(code, 3);
      break;
    }
    ++points;
  }
  return points;
}

TEST(ExactlyOnce, PaksiftKilledAfterEveryFileOperation) {
  int points = KillAtEveryPoint(Paksift);
  EXPECT_GT(points, 40) << "crash points";
  std::printf("paksift: %d crash points\n", points);
  points = KillAtEveryPoint(PaksiftOnFourThreads);
  EXPECT_GT(points, 40) << "crash points";
  std::printf("paksift on four threads: %d crash points\n", points);
}

// The same over bundles: one unpacked with a move, a rename and a clean packet, one clean,
// one renamed whole.
TEST(ExactlyOnce, PaksiftKilledAfterEveryFileOperationOnBundles) {
  int points = KillAtEveryPoint(Paksift, kBundles);
  EXPECT_GT(points, 40) << "crash points";
  std::printf("paksift on bundles: %d crash points\n", points);
  points = KillAtEveryPoint(PaksiftOnFourThreads, kBundles);
  EXPECT_GT(points, 40) << "crash points";
  std::printf("paksift on bundles on four threads: %d crash points\n", points);
}

// The same on file systems without renameat2 flags or without hard links, where every
// change takes its other way.
TEST(ExactlyOnce, PaksiftKilledAfterEveryFileOperationOnOtherFileSystems) {
  for (const FileSystem* file_system : {&kNoRenameFlags, &kNoHardLinks}) {
    for (const InboundKind* inbound : {&kBarePackets, &kBundles}) {
      int points = KillAtEveryPoint(Paksift, *inbound, file_system);
      EXPECT_GT(points, 40) << "crash points";
      std::printf("paksift on %s %s: %d crash points\n", inbound->Name, file_system->Name, points);
    }
  }
}

// Whether an operation changes the names of a directory: a kill before any other leaves the
// same files as a kill before the next one that does.
bool ChangesNames(platform::Op op) {
  return op == platform::Op::kRename || op == platform::Op::kExchange ||
         op == platform::Op::kLink || op == platform::Op::kErase;
}

// The files of a directory tree as a kill left them: each name with its bytes, and which
// names are one file.
std::string StateOf(const std::string& dir) {
  std::string state;
  std::map<uint64_t, std::string> first_names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string name = entry.path().string().substr(dir.size());
    auto [at, fresh] = first_names.emplace(st.st_ino, name);
    state += name + (fresh ? "\n" + ReadFile(entry.path()) : " = " + at->second) + "\n";
  }
  return state;
}

// Copies a directory tree, second names as second names.
void CopyTree(const std::string& from, const std::string& to) {
  std::map<uint64_t, std::string> copies;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
    const std::string target = to + entry.path().string().substr(from.size());
    struct stat st;
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      ::mkdir(target.c_str(), st.st_mode & 07777);
    } else if (auto [at, fresh] = copies.emplace(st.st_ino, target); !fresh) {
      ASSERT_EQ(::link(at->second.c_str(), target.c_str()), 0) << target;
    } else {
      WriteFile(target, ReadFile(entry.path()));
    }
  }
}

// The file systems the programs take their ways on: the host's, and the narrowed ones.
const FileSystem* const kEveryFileSystem[] = {nullptr, &kNoRenameFlags, &kNoHardLinks};

// The packet the trim tests cut short, and what deleting its message 2 leaves of it. Its
// message 3 is larger than a stream's buffer, so that its copy is written in several steps.
std::pair<std::string, std::string> PacketToTrim() {
  PacketBuilder b;
  b.AddNumbered(2);
  Message large;
  large.Text = "Message 3\r" + std::string(150 * 1024, 'x');
  b.Add(large).AddNumbered(1).Terminator().Raw("tail");
  return {b.Bytes(), b.Only({1, 3, 4})};
}

// The next trim of message 2 of dir/P.PKT resolves what a trim cut short left: one that had
// passed its commit point stays (its second run finds the backup taken), one that had not is
// made now.
void ExpectTrimmedByTheNextRun(const TempDir& dir, platform::HostLimits limits,
                               const std::string& original, const std::string& trimmed,
                               const std::string& label) {
  std::string next_out;
  const int next = InChild(dir.Path(), [&] {
    platform::SetHostLimits(limits);
    std::string err;
    platform::TextOut out_stream(&next_out), err_stream(&err);
    return pak::RunTrim({"2", "P.PKT"}, out_stream, err_stream);
  });
  EXPECT_TRUE(next == 0 || next == 17) << label << " " << next;
  EXPECT_EQ(ReadFile(dir / "P.PKT"), trimmed) << label;
  EXPECT_EQ(ReadFile(dir / "P.BAK"), original) << label;
  EXPECT_EQ(ListDir(dir.Path()), (Lines{"P.BAK", "P.PKT"})) << label;
}

// Kills program, in a directory that make fills, before each of its file operations in turn;
// for each distinct state that leaves, kills the next run's recovery (recover, in a copy)
// before each change of a name it makes, and gives the copy to check with a label. Gives
// the number of second kills, and the number of distinct first states in *states.
int KillTwice(const std::function<void(const TempDir&)>& make,
              const std::function<int(platform::TextOut&, platform::TextOut&)>& program,
              const std::function<void()>& recover, platform::HostLimits limits,
              const std::function<void(const TempDir& dir, const std::string& label)>& check,
              int* states) {
  std::set<std::string> seen;
  int points = 0;
  for (int k = 1;; ++k) {
    TempDir first;
    make(first);
    if (KilledAt(first, k, program, limits) != kKilled) break;
    if (!seen.insert(StateOf(first.Path())).second) continue;
    for (int j = 1;; ++j) {
      TempDir dir;
      CopyTree(first.Path(), dir.Path());
      const int code = InChild(dir.Path(), [j, limits, &recover] {
        platform::SetHostLimits(limits);
        int changes = 0;
        platform::SetFaultHook([&changes, j](platform::Op op, const std::string&) {
          if (ChangesNames(op) && ++changes == j) ::_exit(kKilled);
          return 0;
        });
        recover();
        return 0;
      });
      if (code != kKilled) break;
      ++points;
      check(dir,
            "killed at " + std::to_string(k) + ", its recovery at change " + std::to_string(j));
    }
  }
  *states = static_cast<int>(seen.size());
  return points;
}

// A second kill, in the recovery of the run after the first: paksift is killed before each
// of its file operations, then the next run's recovery before each change of a name it
// makes; the run after that leaves what one run leaves, every message once.
void KillAgainWhileTheNextRunRecovers(const FileSystem* file_system) {
  const platform::HostLimits limits = file_system ? file_system->Limits : platform::HostLimits();
  for (const InboundKind* inbound : {&kBarePackets, &kBundles}) {
    TempDir reference;
    inbound->Make(reference);
    const Census original = inbound->Count(reference / "in", false);
    std::string out;
    ASSERT_EQ(RunSiftOn(reference, file_system, &out), 3) << out;
    const Lines after_one_run = ListDir(reference / "in");
    auto check = [&](const TempDir& dir, const std::string& point) {
      const std::string label =
          std::string(inbound->Name) + " " + (file_system ? file_system->Name : "") + " " + point;
      const int next = RunSiftOn(dir, file_system, &out);
      EXPECT_LE(next, 3) << label << "\n" << out;
      EXPECT_EQ(inbound->Count(dir / "in", false), original) << label << "\n" << out;
      ExpectWellFormed(dir / "in", label);
      ExpectNoWorkFiles(dir / "in", label);
      EXPECT_EQ(ListDir(dir / "in"), after_one_run) << label << "\n" << out;
    };
    int states = 0;
    const int points = KillTwice(
        inbound->Make, Paksift, [] { pak::RecoverDirectory("in/", [](const std::string&) {}); },
        limits, check, &states);
    EXPECT_GT(points, 0);
    std::printf("paksift on %s%s%s: %d distinct kill states, %d second kills in recovery\n",
                inbound->Name, file_system ? " " : "", file_system ? file_system->Name : "", states,
                points);
  }
}

TEST(ExactlyOnce, KilledAgainWhileTheNextRunRecovers) {
  KillAgainWhileTheNextRunRecovers(nullptr);
}

TEST(ExactlyOnce, KilledAgainWhileTheNextRunRecoversWithoutRenameat2Flags) {
  KillAgainWhileTheNextRunRecovers(&kNoRenameFlags);
}

TEST(ExactlyOnce, KilledAgainWhileTheNextRunRecoversWithoutHardLinks) {
  KillAgainWhileTheNextRunRecovers(&kNoHardLinks);
}

// The same for paktrim: killed before each of its file operations, then the next run's
// recovery before each change of a name; the trim after that leaves the packet trimmed and
// its backup, and nothing else.
TEST(ExactlyOnce, PaktrimKilledAgainWhileTheNextRunRecovers) {
  const std::pair<std::string, std::string> trim = PacketToTrim();
  const std::string &original = trim.first, &trimmed = trim.second;
  for (const FileSystem* file_system : kEveryFileSystem) {
    const platform::HostLimits limits = file_system ? file_system->Limits : platform::HostLimits();
    auto check = [&](const TempDir& dir, const std::string& point) {
      ExpectTrimmedByTheNextRun(dir, limits, original, trimmed,
                                std::string(file_system ? file_system->Name : "") + " " + point);
    };
    int states = 0;
    const int points =
        KillTwice([&original](const TempDir& dir) { WriteFile(dir / "P.PKT", original); }, Paktrim,
                  [] {
                    pak::RecoverTrim("P.PKT", [](const std::string&) {});
                    pak::RecoverDirectory("", [](const std::string&) {});
                  },
                  limits, check, &states);
    EXPECT_GT(points, 0);
    std::printf("paktrim%s%s: %d distinct kill states, %d second kills in recovery\n",
                file_system ? " " : "", file_system ? file_system->Name : "", states, points);
  }
}

// A file system with neither hard links nor renameat2 flags cannot take a change safely:
// the run names it, changes nothing and ends with 5.
TEST(ExactlyOnce, NothingChangesWhereNeitherLinksNorNoReplaceRenamesExist) {
  const FileSystem neither = {"without links or renameat2 flags", {true, true}};
  for (const InboundKind* inbound : {&kBarePackets, &kBundles}) {
    TempDir dir;
    inbound->Make(dir);
    const auto before = Files(dir / "in");
    std::string out;
    EXPECT_EQ(RunSiftOn(dir, &neither, &out), 5) << inbound->Name;
    EXPECT_EQ(Files(dir / "in"), before) << inbound->Name;
    if (inbound == &kBarePackets) {
      EXPECT_NE(out.find("Bad messages not moved from in/0000000a.pkt: the file system of "),
                std::string::npos)
          << out;
      EXPECT_NE(out.find(" has neither hard links nor renames that swap two names, which moves "
                         "need"),
                std::string::npos)
          << out;
    }
  }
}

TEST(ExactlyOnce, PaktrimKilledAfterEveryFileOperation) {
  const std::pair<std::string, std::string> trim = PacketToTrim();
  const std::string &original = trim.first, &trimmed = trim.second;
  for (const FileSystem* file_system : kEveryFileSystem) {
    const platform::HostLimits limits = file_system ? file_system->Limits : platform::HostLimits();
    int points = 0;
    for (int k = 1;; ++k) {
      TempDir dir;
      WriteFile(dir / "P.PKT", original);
      int code = KilledAt(dir, k, Paktrim, limits);
      const std::string label = std::string(file_system ? file_system->Name : "") +
                                " killed before operation " + std::to_string(k);
      // The packet's name never goes missing (but for the instant its copy takes it where
      // names cannot be swapped: then it is the swap name); a trimmed packet always has its
      // backup.
      const std::string swap = dir / ".P.PKT.sift-swap";
      ASSERT_TRUE(Exists(dir / "P.PKT") || Exists(swap)) << label;
      std::string packet = ReadFile(Exists(dir / "P.PKT") ? dir / "P.PKT" : swap);
      EXPECT_TRUE(packet == original ||
                  (packet == trimmed &&
                   (ReadFile(dir / "P.BAK") == original || ReadFile(dir / "P.$$$") == original ||
                    ReadFile(swap) == original)))
          << label;
      ExpectTrimmedByTheNextRun(dir, limits, original, trimmed, label);
      if (code != kKilled) {
        EXPECT_EQ(code, 0);
        break;
      }
      ++points;
    }
    EXPECT_GT(points, 15) << "crash points";
    std::printf("paktrim%s%s: %d crash points\n", file_system ? " " : "",
                file_system ? file_system->Name : "", points);
  }
}

// SIGINT arrives before each file operation in turn (once, or twice: the second one ends the
// program at once). Once: the run finishes or undoes the packet it is on, writes its totals
// and ends with 130, leaving no work file and every message once. Twice: whatever is left,
// the next run resolves.
TEST(ExactlyOnce, PaksiftInterruptedAtEveryPoint) {
  for (const InboundKind* inbound : {&kBarePackets, &kBundles}) {
    TempDir reference;
    inbound->Make(reference);
    const Census original = inbound->Count(reference / "in", false);
    int points = 0;
    for (int signals : {1, 2}) {
      for (int k = 1;; ++k) {
        TempDir dir;
        inbound->Make(dir);
        std::string log_path = dir / "log";
        int code = InChild(dir.Path(), [k, signals, log_path] {
          platform::CatchInterrupts();
          int calls = 0;
          platform::SetFaultHook([&calls, k, signals](platform::Op, const std::string&) {
            ++calls;
            if (calls == k || (signals == 2 && calls == k + 1)) ::raise(SIGINT);
            return 0;
          });
          std::string out, err;
          platform::TextOut out_stream(&out), err_stream(&err);
          int result = pak::RunSift({"--jobs", "1", "t.cfg"}, out_stream, err_stream);
          platform::SetFaultHook(nullptr);
          WriteFile(log_path, out);
          return calls < k ? 0 : result;
        });
        const std::string label = std::string(inbound->Name) + ": " + std::to_string(signals) +
                                  " SIGINT before operation " + std::to_string(k);
        if (code == 0 || code == 3) break;  // the run had fewer operations
        ++points;
        EXPECT_EQ(code, 130) << label;
        if (signals == 1) {
          Lines log = testing_support::LogLines(ReadFile(log_path));
          bool said = false;
          for (const std::string& line : log)
            said = said || line.rfind("1 Run interrupted by SIGINT", 0) == 0;
          EXPECT_TRUE(said) << label;
          EXPECT_EQ(log[log.size() - 2].rfind("2 Run time: ", 0), 0u) << label;
          EXPECT_EQ(inbound->Count(dir / "in", false), original) << label;
          ExpectNoWorkFiles(dir / "in", label);
        }
        RunProgram(PAKSIFT_PATH, {"t.cfg"}, In(dir));
        EXPECT_EQ(inbound->Count(dir / "in", false), original) << label;
        ExpectWellFormed(dir / "in", label);
        ExpectNoWorkFiles(dir / "in", label);
      }
    }
    EXPECT_GT(points, 80) << inbound->Name << ": interrupt points";
    std::printf("paksift on %s: %d interrupt points\n", inbound->Name, points);
  }
}

// SIGINT from outside at several moments of a run over a larger inbound.
TEST(ExactlyOnce, PaksiftInterruptedFromOutside) {
  TempDir reference;
  LargeInbound(reference.Path(), 30, 200);
  const Census original = MessagesInDirectory(reference / "in");
  RunProgram(PAKSIFT_PATH, {"t.cfg"}, In(reference));
  const auto expected = Files(reference / "in");
  for (int delay_ms : {0, 2, 5, 10, 20, 40}) {
    TempDir dir;
    LargeInbound(dir.Path(), 30, 200);
    int pid = testing_support::StartProgram(PAKSIFT_PATH, {"t.cfg"}, dir.Path());
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGINT);
    int code = testing_support::WaitProgram(pid);
    const std::string label = "SIGINT after " + std::to_string(delay_ms) + " ms";
    EXPECT_TRUE(code == 130 || code == 3) << label << ": " << code;
    EXPECT_EQ(MessagesInDirectory(dir / "in"), original) << label;
    ExpectNoWorkFiles(dir / "in", label);
    RunProgram(PAKSIFT_PATH, {"t.cfg"}, In(dir));
    EXPECT_EQ(Files(dir / "in"), expected) << label;
  }
}

// Two runs started at once on one inbound (cron and the mailer's call after a session) give
// the same packets, names and messages as one run, and leave files that merely look like
// work names byte for byte.
TEST(ExactlyOnce, TwoRunsAtOnceGiveWhatOneRunGives) {
  TempDir reference;
  LargeInbound(reference.Path(), 40, 60);
  testing_support::LookAlikes(reference.Path());
  const Census original = MessagesInDirectory(reference / "in");
  ASSERT_EQ(RunProgram(PAKSIFT_PATH, {"t.cfg"}, In(reference)).ExitCode, 3);
  const auto expected = Files(reference / "in");
  for (int trial = 0; trial < 5; ++trial) {
    TempDir dir;
    LargeInbound(dir.Path(), 40, 60);
    testing_support::LookAlikes(dir.Path());
    int first = testing_support::StartProgram(PAKSIFT_PATH, {"t.cfg"}, dir.Path());
    int second = testing_support::StartProgram(PAKSIFT_PATH, {"t.cfg"}, dir.Path());
    testing_support::WaitProgram(first);
    testing_support::WaitProgram(second);
    EXPECT_EQ(Files(dir / "in"), expected) << "trial " << trial;
    EXPECT_EQ(MessagesInDirectory(dir / "in"), original) << "trial " << trial;
  }
}

// A run beside a live move: the packet and its work files are held by the run that makes
// them, and nothing of them is touched; the packet is not judged, so the run ends with 6.
TEST(ExactlyOnce, ARunBesideALiveMoveLeavesItsFilesAlone) {
  TempDir dir;
  testing_support::SmallInbound(dir);
  testing_support::LookAlikes(dir.Path());
  const pak::MoveWorkNames names = pak::WorkNamesOfMove(dir / "in/0000000a.pkt", "SFT");
  WriteFile(names.Keep, Packet(3, {}, 1));
  WriteFile(names.Out, Packet(2, {{1, "free money"}, {2, "FREE MONEY"}}, 1));
  const auto before = Files(dir / "in");
  testing_support::HeldLock packet(dir / "in/0000000a.pkt"), keep(names.Keep), out(names.Out);
  RunResult run = RunProgram(PAKSIFT_PATH, {"t.cfg"}, In(dir));
  EXPECT_EQ(run.ExitCode, 6);
  EXPECT_NE(run.Out.find("Packet in/0000000a.pkt is in use, skipped"), std::string::npos);
  auto after = Files(dir / "in");
  for (const auto& [name, bytes] : before) {
    if (name != "0000000b.pkt") {
      EXPECT_EQ(after[name], bytes) << name;  // the packet to rename is renamed
    }
  }
}

// Another program changes a packet while paksift moves messages out of it: a new packet is
// renamed over it, its writer appends to it, or a tosser removes it. paksift notices before
// its commit point, leaves the packet as the other program made it, and says why.
TEST(ExactlyOnce, PacketsThatChangeDuringAMove) {
  struct {
    const char* name;
    std::function<void(const std::string& packet)> change;
    const char* why;
  } cases[] = {
      {"replaced",
       [](const std::string& packet) {
         WriteFile(packet + ".tmp", Packet(45, {}, 7));
         ::rename((packet + ".tmp").c_str(), packet.c_str());
       },
       "it changed while it was read"},
      {"appended to",
       [](const std::string& packet) {
         std::string more = MessagesOf(Packet(1, {}, 8))[0];
         FILE* f = std::fopen(packet.c_str(), "ab");
         std::fwrite(more.data(), 1, more.size(), f);
         std::fclose(f);
       },
       "it changed while it was read"},
      {"removed", [](const std::string& packet) { ::unlink(packet.c_str()); }, "it was removed"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    // Large enough that the copy takes a while.
    PacketBuilder b;
    for (int n = 1; n <= 400; ++n) {
      Message m = WithSubject(n == 7 ? "free money" : "Hello", n);
      m.Text += std::string(100000, 'y');
      b.Add(m);
    }
    const std::string packet = dir / "in/0000abcd.pkt";
    WriteFile(packet, b.Terminator().Bytes());
    WriteFile(dir / "t.cfg",
              "LOGLEVEL=1\nLOGFILE=log\nSTOPMESSAGE\nSUBJECT=free money\nPACKETS=in/*.pkt\n");
    int pid = testing_support::StartProgram(PAKSIFT_PATH, {"t.cfg"}, dir.Path());
    const std::string work = dir / "in/.0000abcd.pkt.sift-keep";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(work) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(Exists(work)) << c.name;
    c.change(packet);
    std::string made = Exists(packet) ? ReadFile(packet) : "";
    EXPECT_EQ(testing_support::WaitProgram(pid), 5) << c.name;
    EXPECT_EQ(Exists(packet) ? ReadFile(packet) : "", made) << c.name;
    EXPECT_FALSE(Exists(dir / "in/0000abcd.SFT")) << c.name;
    ExpectNoWorkFiles(dir / "in", c.name);
    Lines log = testing_support::LogLines(ReadFile(dir / "log"));
    EXPECT_EQ(log[0], "1 Bad messages not moved from in/0000abcd.pkt: " + std::string(c.why))
        << c.name;
  }
}

}  // namespace
