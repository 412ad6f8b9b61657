// Races with other programs, staged at chosen file operations of a run (support/races.h): a
// tosser, a mailer or another program replaces, appends to, removes or renames a packet or
// bundle, delivers a file under a name the run is about to take, or holds a lock. Every
// identity check of a change is met by the race it is there for: the run notices, leaves
// the other program's file as that program made it, loses no message and says why.

#include "support/races.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bundle_support.h"
#include "inbound_support.h"
#include "platform/text_out.h"
#include "scanner/driver.h"
#include "sift_support.h"
#include "trim/trim.h"

namespace {

using platform::Op;
using testing_support::At;
using testing_support::Exists;
using testing_support::ListDir;
using testing_support::Packet;
using testing_support::Race;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::ZipOf;
using Lines = std::vector<std::string>;

struct ChildRun {
  int ExitCode;
  Lines Log;
};

// Runs paksift (--jobs 1, so that the calls come in one order) or paktrim in a child in dir
// with the race's steps; the steps get dir's path.
using Steps = std::function<std::vector<Race::Step>(const std::string& dir)>;

ChildRun InChildWithRace(const TempDir& dir, const Steps& steps, bool trim = false,
                         const std::string& jobs = "1") {
  const std::string log = dir / "child.log";
  const std::string path = dir.Path();
  int code = testing_support::RunInChild(path, [&] {
    Race race(steps(path));
    std::string out, err;
    platform::TextOut out_stream(&out), err_stream(&err);
    int result = trim ? pak::RunTrim({"2", "P.PKT"}, out_stream, err_stream)
                      : pak::RunSift({"--jobs", jobs, "t.cfg"}, out_stream, err_stream);
    platform::SetOperationHook(nullptr);
    WriteFile(log, out);
    return result;
  });
  return {code, testing_support::LogLines(ReadFile(log))};
}

// The lines of a log at priority 1.
Lines Failures(const Lines& log) {
  Lines failures;
  for (const std::string& line : log) {
    if (line.rfind("1 ", 0) == 0) failures.push_back(line);
  }
  return failures;
}

// The lines of expected that are not in lines, in their order.
Lines Missing(const Lines& lines, const Lines& expected) {
  Lines missing;
  auto at = lines.begin();
  for (const std::string& line : expected) {
    auto found = std::find(at, lines.end(), line);
    if (found == lines.end()) {
      missing.push_back(line);
    } else {
      at = found + 1;
    }
  }
  return missing;
}

const std::string kOther = Packet(2, {}, 77);  // the other program's packet

void Inbound(const TempDir& dir) {
  ::mkdir((dir / "in").c_str(), 0755);
  WriteFile(dir / "in/0000abcd.pkt", Packet(5, {{2, "free money"}, {4, "free money"}}, 1));
  std::string config;
  for (const std::string& line : testing_support::kInboundConfig) config += line + "\n";
  WriteFile(dir / "t.cfg", config);
}

// Races with a move of bad messages, at each check it makes.
TEST(Races, WithAMove) {
  const std::string original = Packet(5, {{2, "free money"}, {4, "free money"}}, 1);
  const std::string more = testing_support::MessagesOf(Packet(1, {}, 8))[0];
  const std::string not_moved = "1 Bad messages not moved from in/0000abcd.pkt: ";
  struct Case {
    const char* name;
    Steps steps;
    int exit_code;
    Lines failures;      // the run's lines at priority 1 before its totals
    std::string packet;  // in/0000abcd.pkt afterwards
    Lines files;         // in/ afterwards
  } cases[] = {
      {"appended to while its messages are copied",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kSync, ".0000abcd.pkt.sift-out.SFT"), 1,
              [d, more] { return testing_support::AppendTo(d + "/in/0000abcd.pkt", more); }}};
       },
       5,
       {not_moved + "it changed while it was read"},
       original + more,
       {"0000abcd.pkt"}},
      {"replaced before its second name is made: the copy never takes its place",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kLink, "in/0000abcd.pkt"), 1,
              [d] { return testing_support::ReplaceFile(d + "/in/0000abcd.pkt", kOther); }},
             {At(Op::kExchange, ".0000abcd.pkt.sift-keep"), 1, [] { return EIO; }}};
       },
       5,
       {not_moved + "it changed while it was read"},
       kOther,
       {"0000abcd.pkt"}},
      {"replaced in the instant before the swap: swapped back",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kExchange, ".0000abcd.pkt.sift-keep"), 1,
              [d] { return testing_support::ReplaceFile(d + "/in/0000abcd.pkt", kOther); }}};
       },
       5,
       {not_moved + "it changed while it was read"},
       kOther,
       {"0000abcd.pkt"}},
      {"replaced in the instant before its name moves to the swap name, where names cannot "
       "be swapped: given back",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kExchange, ".0000abcd.pkt.sift-keep"), 1, [] { return EINVAL; }},
             {At(Op::kRename, ".0000abcd.pkt.sift-swap", true), 1,
              [d] { return testing_support::ReplaceFile(d + "/in/0000abcd.pkt", kOther); }}};
       },
       5,
       {not_moved + "it changed while it was read"},
       kOther,
       {"0000abcd.pkt"}},
      {"removed before its second name is made",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kLink, "in/0000abcd.pkt"), 1,
              [d] { return ::unlink((d + "/in/0000abcd.pkt").c_str()) == 0 ? 0 : errno; }}};
       },
       5,
       {not_moved + "it was removed"},
       "",
       {}},
      {"a file delivered under the moved messages' name",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kRename, ".0000abcd.pkt.sift-out.SFT"), 1,
              [d] { return testing_support::Deliver(d + "/in/0000abcd.SFT", kOther); }}};
       },
       4,
       {"1 File in/0000abcd.SFT already exists.",
        "1 2 bad messages moved from in/0000abcd.pkt to in/0000abcd.SF1"},
       "",
       {"0000abcd.SF1", "0000abcd.SFT", "0000abcd.pkt"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Inbound(dir);
    ChildRun run = InChildWithRace(dir, c.steps);
    EXPECT_EQ(run.ExitCode, c.exit_code) << c.name;
    EXPECT_EQ(Missing(Failures(run.Log), c.failures), Lines{}) << c.name;
    EXPECT_EQ(ListDir(dir / "in"), c.files) << c.name;
    if (!c.packet.empty()) {
      EXPECT_EQ(ReadFile(dir / "in/0000abcd.pkt"), c.packet) << c.name;
    }
  }
}

// The swap cannot be undone after another program's file took the packet's name: both
// files are kept, the run says where, and the next run leaves them for the sysop rather than
// guess which is which.
TEST(Races, ASwapThatCannotBeUndoneIsStuck) {
  TempDir dir;
  Inbound(dir);
  const std::string original = ReadFile(dir / "in/0000abcd.pkt");
  ChildRun run = InChildWithRace(dir, [](const std::string& d) {
    return std::vector<Race::Step>{
        {At(Op::kExchange, ".0000abcd.pkt.sift-keep"), 1,
         [d] { return testing_support::ReplaceFile(d + "/in/0000abcd.pkt", kOther); }},
        {At(Op::kExchange, ".0000abcd.pkt.sift-keep"), 2, [] { return EIO; }}};
  });
  EXPECT_EQ(run.ExitCode, 5);
  EXPECT_EQ(Failures(run.Log)[0],
            "1 Error rewriting in/0000abcd.pkt: Input/output error; another file took its name, "
            "left as in/.0000abcd.pkt.sift-keep");
  EXPECT_EQ(ReadFile(dir / "in/.0000abcd.pkt.sift-keep"), kOther);
  EXPECT_EQ(ReadFile(dir / "in/.0000abcd.pkt.sift-orig"), original);
  const auto stuck = testing_support::Files(dir / "in");

  testing_support::RunOptions in;
  in.WorkingDirectory = dir.Path();
  testing_support::RunResult next = testing_support::RunProgram(PAKSIFT_PATH, {"t.cfg"}, in);
  EXPECT_NE(next.Out.find("Recovery of in/0000abcd.pkt left for the sysop: "), std::string::npos)
      << next.Out;
  // The hidden files may hold mail no tosser takes: the run says so, and the script tosses
  // nothing until the sysop has looked.
  EXPECT_NE(next.Out.find("1 interrupted changes are left for the sysop!"), std::string::npos)
      << next.Out;
  EXPECT_EQ(next.ExitCode, 5) << next.Out;
  for (const auto& [name, bytes] : stuck) {
    if (name[0] == '.') {
      EXPECT_EQ(ReadFile(dir / ("in/" + name)), bytes) << name;
    }
  }
  // Every message of both packets is still in a file.
  testing_support::Census all;
  for (const std::string& name : ListDir(dir / "in")) {
    for (const std::string& m : testing_support::MessagesOf(ReadFile(dir / ("in/" + name)))) {
      ++all[m];
    }
  }
  for (const std::string& packet : {original, kOther}) {
    for (const std::string& m : testing_support::MessagesOf(packet)) EXPECT_GE(all[m], 1);
  }
}

// Races at the lock and while the file is read: a name that no longer names the file that
// was locked, a file that grows or is replaced while it is judged, a lock let go within the
// wait. A file not judged whole makes the run end with 6, whatever it holds.
TEST(Races, WhileAPacketIsLockedAndRead) {
  const std::string bad = Packet(3, {{3, "buy now"}}, 2);
  const std::string more = testing_support::MessagesOf(Packet(1, {}, 8))[0];
  struct Case {
    const char* name;
    Steps steps;
    int exit_code;
    Lines failures;
    std::map<std::string, std::string> files;
  } cases[] = {
      {"renamed away and another delivered before the lock: the new one is judged",
       [&](const std::string& d) {
         return std::vector<Race::Step>{{At(Op::kLock, "in/0000abcd.pkt"), 1, [d] {
                                           const std::string p = d + "/in/0000abcd.pkt";
                                           testing_support::RenameAway(p, p + ".tossed");
                                           return testing_support::Deliver(p, kOther);
                                         }}};
       },
       0,
       {},
       {{"0000abcd.pkt", kOther}, {"0000abcd.pkt.tossed", bad}}},
      {"appended to while it is read",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kRead, "in/0000abcd.pkt"), 1,
              [d, more] { return testing_support::AppendTo(d + "/in/0000abcd.pkt", more); }}};
       },
       6,
       {"1 Packet in/0000abcd.pkt is still growing, left for the next run",
        "1 1 files could not be judged completely!"},
       {{"0000abcd.pkt", bad + more}}},
      {"replaced while it is read",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kRead, "in/0000abcd.pkt"), 1,
              [d] { return testing_support::ReplaceFile(d + "/in/0000abcd.pkt", kOther); }}};
       },
       6,
       {"1 Packet in/0000abcd.pkt changed while it was read, left for the next run",
        "1 1 files could not be judged completely!"},
       {{"0000abcd.pkt", kOther}}},
      {"held by another program that lets go within the wait",
       [&](const std::string& d) {
         auto holder = std::make_shared<testing_support::LockHolder>();
         return std::vector<Race::Step>{{At(Op::kLock, "in/0000abcd.pkt"), 1, [d, holder] {
                                           holder->Take(d + "/in/0000abcd.pkt");
                                           holder->ReleaseAfter(200);
                                           return 0;
                                         }}};
       },
       3,
       {"1 Renamed in/0000abcd.pkt to in/0000abcd.SFT"},
       {{"0000abcd.SFT", bad}}},
      {"changed just before it is renamed: it gets its name back",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kRename, "in/0000abcd.pkt"), 1,
              [d, more] { return testing_support::AppendTo(d + "/in/0000abcd.pkt", more); }}};
       },
       5,
       {"1 Rename of in/0000abcd.pkt to in/0000abcd.SFT FAILED: it is no longer the packet that "
        "was read"},
       {{"0000abcd.pkt", bad + more}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Inbound(dir);
    WriteFile(dir / "in/0000abcd.pkt", bad);
    ChildRun run = InChildWithRace(dir, c.steps);
    EXPECT_EQ(run.ExitCode, c.exit_code) << c.name;
    EXPECT_EQ(Missing(Failures(run.Log), c.failures), Lines{}) << c.name;
    EXPECT_EQ(testing_support::Files(dir / "in"), c.files) << c.name;
  }
}

// Races with the unpacking of a bundle and with a bundle renamed whole.
TEST(Races, WithABundle) {
  const std::string zip = ZipOf(
      {{"00000011.pkt", Packet(4, {{2, "free money"}}, 11)}, {"00000012.pkt", Packet(2, {}, 12)}});
  const std::string whole =
      ZipOf({{"00000013.pkt", Packet(2, {{1, "buy now"}}, 13)}, {"readme.txt", "hello"}});
  const std::string other = ZipOf({{"00000014.pkt", Packet(2, {}, 14)}});
  struct Case {
    const char* name;
    const std::string* bundle;
    Steps steps;
    int exit_code;
    Lines failures;
    Lines files;
  } cases[] = {
      {"delivered under its name before the commit rename: given its name back",
       &zip,
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kRename, ".0000abcd.mo0.sift-bundle", true), 1,
              [d, &other] { return testing_support::ReplaceFile(d + "/in/0000abcd.mo0", other); }}};
       },
       5,
       {"1 Bundle in/0000abcd.mo0 not unpacked: it changed while it was read"},
       {"0000abcd.mo0"}},
      {"still growing while it is read",
       &zip,
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kRead, "in/0000abcd.mo0"), 1,
              [d] { return testing_support::AppendTo(d + "/in/0000abcd.mo0", "more"); }}};
       },
       6,
       {"1 Bundle in/0000abcd.mo0 is still growing, left for the next run"},
       {"0000abcd.mo0"}},
      {"a file delivered under an unpacked packet's name",
       &zip,
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kRename, ".0000abcd.mo0.sift-unpack.0.00000011.pkt"), 1,
              [d] { return testing_support::Deliver(d + "/in/00000011.pkt", "a mailer's"); }}};
       },
       2,
       {"1 Unpacked in/0000abcd.mo0:00000011.pkt to in/00000012.pkt"},
       {"00000011.SFT", "00000011.pkt", "00000012.pkt", "00000013.pkt", "0000abcd.mo0.SIFTED"}},
      {"changed just before it is renamed whole: it gets its name back",
       &whole,
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kRename, "in/0000abcd.mo0"), 1,
              [d] { return testing_support::AppendTo(d + "/in/0000abcd.mo0", "more"); }}};
       },
       5,
       {"1 Bundle in/0000abcd.mo0 cannot be judged: its entry readme.txt is no packet",
        "1 Rename of in/0000abcd.mo0 to in/0000abcd.SFT FAILED: it is no longer the packet that "
        "was read"},
       {"0000abcd.mo0"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    WriteFile(dir / "in/0000abcd.mo0", *c.bundle);
    std::string config;
    for (const std::string& line : testing_support::kBundleConfig) config += line + "\n";
    WriteFile(dir / "t.cfg", config);
    ChildRun run = InChildWithRace(dir, c.steps);
    EXPECT_EQ(run.ExitCode, c.exit_code) << c.name;
    EXPECT_EQ(Missing(Failures(run.Log), c.failures), Lines{}) << c.name << "\n"
                                                               << testing::PrintToString(run.Log);
    EXPECT_EQ(ListDir(dir / "in"), c.files) << c.name;
  }
}

// Files that a mailer delivers into a file set's directory after it was listed: the run
// ends by listing the file sets again, names each new file and ends with 6, changing none of
// them; what the run unpacked itself is no arrival, also where two file sets spell one
// directory differently. The log is the same on one thread and on several.
TEST(Races, FilesThatArriveDuringTheRun) {
  const std::string bad = Packet(3, {{1, "buy now"}}, 7);
  const std::string bundle = ZipOf({{"00000011.pkt", Packet(4, {{2, "free money"}}, 11)}});
  const std::string delivered = ZipOf({{"00000021.pkt", bad}});
  struct Case {
    const char* name;
    const char* bundles;  // the Bundles= line
    Steps steps;
    int exit_code;
    Lines arrivals;  // the lines that name arrivals, and the count of files not judged
  } cases[] = {
      {"a packet delivered after the listing",
       "BUNDLES=in/*.mo?",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kLock, "in/0000abcd.pkt"), 1,
              [d, &bad] { return testing_support::Deliver(d + "/in/0000ffff.pkt", bad); }}};
       },
       6,
       {"1 Packet in/0000ffff.pkt arrived during the run, left for the next run",
        "1 1 files could not be judged completely!"}},
      {"a bundle and a packet delivered while the bundles are judged",
       "BUNDLES=in/*.mo?",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kLock, "in/0000abce.mo0"), 1, [d, &bad, &delivered] {
                testing_support::Deliver(d + "/in/0000fffe.mo0", delivered);
                return testing_support::Deliver(d + "/in/0000ffff.pkt", bad);
              }}};
       },
       6,
       {"1 Packet in/0000ffff.pkt arrived during the run, left for the next run",
        "1 Bundle in/0000fffe.mo0 arrived during the run, left for the next run",
        "1 2 files could not be judged completely!"}},
      {"a file of a name paksift gives its own files",
       "BUNDLES=in/*.mo?",
       [&](const std::string& d) {
         return std::vector<Race::Step>{
             {At(Op::kLock, "in/0000abcd.pkt"), 1,
              [d, &bad] { return testing_support::Deliver(d + "/in/0000ffff.SFT", bad); }}};
       },
       2,
       {}},
      {"nothing delivered: the unpacked packets are the run's own",
       "BUNDLES=in/*.mo?",
       [](const std::string&) { return std::vector<Race::Step>{}; },
       2,
       {}},
      {"nothing delivered, the directory spelt otherwise for the bundles",
       "BUNDLES=./in/../in/",
       [](const std::string&) { return std::vector<Race::Step>{}; },
       2,
       {}},
  };
  for (const Case& c : cases) {
    Lines one_thread;
    for (const char* jobs : {"1", "4"}) {
      TempDir dir;
      Inbound(dir);
      WriteFile(dir / "in/0000abce.mo0", bundle);
      WriteFile(dir / "t.cfg", ReadFile(dir / "t.cfg") + c.bundles + "\n");
      ChildRun run = InChildWithRace(dir, c.steps, false, jobs);
      EXPECT_EQ(run.ExitCode, c.exit_code) << c.name << " --jobs " << jobs;
      Lines arrivals;
      for (const std::string& line : Failures(run.Log)) {
        if (line.find(" arrived during the run") != std::string::npos ||
            line.find(" could not be judged") != std::string::npos) {
          arrivals.push_back(line);
        }
      }
      EXPECT_EQ(arrivals, c.arrivals) << c.name << " --jobs " << jobs;
      // The files that arrived are left as they were delivered.
      if (Exists(dir / "in/0000ffff.pkt")) {
        EXPECT_EQ(ReadFile(dir / "in/0000ffff.pkt"), bad);
      }
      if (Exists(dir / "in/0000fffe.mo0")) {
        EXPECT_EQ(ReadFile(dir / "in/0000fffe.mo0"), delivered);
      }
      const Lines log = testing_support::WithoutRunTime(run.Log);
      if (one_thread.empty()) {
        one_thread = log;
      } else {
        EXPECT_EQ(log, one_thread) << c.name;
      }
    }
  }
}

// Races with paktrim: the packet replaced at the swap, with the swap undone or not.
TEST(Races, WithATrim) {
  for (bool stuck : {false, true}) {
    TempDir dir;
    testing_support::PacketBuilder b;
    b.AddNumbered(3).Terminator();
    WriteFile(dir / "P.PKT", b.Bytes());
    ChildRun run = InChildWithRace(
        dir,
        [stuck](const std::string& d) {
          std::vector<Race::Step> steps = {
              {At(Op::kExchange, "P.$$$"), 1,
               [d] { return testing_support::ReplaceFile(d + "/P.PKT", kOther); }}};
          if (stuck) steps.push_back({At(Op::kExchange, "P.$$$"), 2, [] { return EIO; }});
          return steps;
        },
        true);
    if (!stuck) {
      EXPECT_EQ(run.ExitCode, EWOULDBLOCK);
      EXPECT_EQ(run.Log, (Lines{"P.PKT changed while it was copied: no message deleted."}));
      EXPECT_EQ(ListDir(dir.Path()), (Lines{"P.PKT", "child.log"}));
      EXPECT_EQ(ReadFile(dir / "P.PKT"), kOther);
    } else {
      EXPECT_EQ(run.ExitCode, EIO);
      EXPECT_EQ(run.Log[0],
                "Unable to rename P.$$$ to P.PKT: Input/output error; another file took its name, "
                "left as P.$$$");
      EXPECT_EQ(ReadFile(dir / "P.$$$"), kOther);
      EXPECT_EQ(ReadFile(dir / "P.BAK"), b.Bytes());
    }
  }
}

}  // namespace
