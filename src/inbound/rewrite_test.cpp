#include "inbound/rewrite.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "support/files.h"

namespace pak {
namespace {

using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

// The kinds of file system a packet is replaced on: each takes another way to the same end.
struct FileSystem {
  const char* Name;
  platform::HostLimits Limits;
};
const FileSystem kFileSystems[] = {
    {"swapping renames and hard links", {}},
    {"hard links, no swapping renames", {.NoRenameFlags = true}},
    {"swapping renames, no hard links", {.NoHardLinks = true}},
};

// A packet P.PKT as it was read, and its complete copy under the work name W.
struct Replacement {
  TempDir Dir;
  std::string Path = Dir / "P.PKT", Work = Dir / "W", Keep = Dir / "K", Swap = Dir / "S";
  platform::FileIdentity Read;

  Replacement() {
    WriteFile(Path, "the packet as it was read");
    WriteFile(Work, "its copy");
    EXPECT_TRUE(platform::Identify(Path, &Read).Ok());
  }
  ReplaceOutcome Replace(const FileSystem& fs, bool keep_required) {
    platform::SetHostLimits(fs.Limits);
    ReplaceOutcome outcome = ReplacePacket(Path, Work, Keep, Swap, Read, keep_required);
    platform::SetHostLimits(platform::HostLimits());
    return outcome;
  }
};

// On every file system the copy takes the packet's name; the old packet keeps the name keep
// when it must (paktrim's backup) and is gone otherwise, and no other name is left.
TEST(ReplacePacket, TheCopyTakesThePlaceOfThePacketOnEveryFileSystem) {
  for (const FileSystem& fs : kFileSystems) {
    for (bool keep_required : {true, false}) {
      const std::string label = std::string(fs.Name) + (keep_required ? ", keeping" : "");
      Replacement r;
      const ReplaceOutcome outcome = r.Replace(fs, keep_required);
      ASSERT_EQ(outcome.Result, ReplaceOutcome::kReplaced)
          << label << ": " << outcome.Error.Message();
      EXPECT_EQ(ReadFile(r.Path), "its copy") << label;
      EXPECT_EQ(outcome.Kept, keep_required || !fs.Limits.NoHardLinks) << label;
      // Without keep_required, keep is only a marker that the caller removes.
      EXPECT_EQ(ListDir(r.Dir.Path()), outcome.Kept ? (Lines{"K", "P.PKT"}) : Lines{"P.PKT"})
          << label;
      if (outcome.Kept) {
        EXPECT_EQ(ReadFile(r.Keep), "the packet as it was read") << label;
      }
      EXPECT_TRUE(outcome.Unflushed.Ok()) << label;
    }
  }
}

TEST(ReplacePacket, NothingChangesWhereThereAreNeitherLinksNorSwaps) {
  Replacement r;
  const ReplaceOutcome outcome =
      r.Replace({"neither", {.NoRenameFlags = true, .NoHardLinks = true}}, true);
  EXPECT_EQ(outcome.Result, ReplaceOutcome::kUnsupported);
  EXPECT_EQ(ListDir(r.Dir.Path()), (Lines{"P.PKT", "W"}));
  EXPECT_EQ(ReadFile(r.Path), "the packet as it was read");
}

// A packet that is no longer the file that was read is left alone, on every file system: the
// copy stays under its work name for the caller to remove, and keep is gone.
TEST(ReplacePacket, APacketThatChangedSinceItWasReadIsLeftAlone) {
  const struct {
    const char* name;
    std::function<void(const Replacement&)> change;
    int error;
  } changes[] = {
      {"appended to", [](const Replacement& r) { WriteFile(r.Path, "the packet, and more"); },
       ESTALE},
      {"replaced",
       [](const Replacement& r) {
         WriteFile(r.Dir / "new", "a new packet");
         ASSERT_EQ(::rename((r.Dir / "new").c_str(), r.Path.c_str()), 0);
       },
       ESTALE},
      {"removed", [](const Replacement& r) { ASSERT_EQ(::unlink(r.Path.c_str()), 0); }, ENOENT},
  };
  for (const FileSystem& fs : kFileSystems) {
    for (const auto& c : changes) {
      const std::string label = std::string(fs.Name) + ", " + c.name;
      Replacement r;
      c.change(r);
      const std::string before = testing_support::Exists(r.Path) ? ReadFile(r.Path) : std::string();
      const ReplaceOutcome outcome = r.Replace(fs, true);
      EXPECT_EQ(outcome.Result, ReplaceOutcome::kChanged) << label;
      EXPECT_EQ(outcome.Error.Errno(), c.error) << label;
      EXPECT_EQ(ReadFile(r.Work), "its copy") << label;
      EXPECT_FALSE(testing_support::Exists(r.Keep)) << label;
      if (!before.empty()) {
        EXPECT_EQ(ReadFile(r.Path), before) << label;
      }
    }
  }
}

// The names of the copy reach the disk before the packet changes: a flush of the directory
// that fails then stops the replacement. The last one, after the swap, cannot undo it: the
// packet is replaced and the failure kept for the caller's line.
TEST(ReplacePacket, AFlushBeforeTheSwapStopsItTheLastIsKept) {
  for (const FileSystem& fs : kFileSystems) {
    int last = 0;  // the directory's flushes of a whole replacement
    {
      Replacement r;
      platform::SetFaultHook([&](platform::Op op, const std::string& path) {
        if (op == platform::Op::kSync && path == r.Dir / "") ++last;
        return 0;
      });
      ASSERT_EQ(r.Replace(fs, false).Result, ReplaceOutcome::kReplaced) << fs.Name;
      platform::SetFaultHook(nullptr);
    }
    ASSERT_GE(last, 2) << fs.Name;
    for (int failing : {1, last}) {
      const std::string label = std::string(fs.Name) + ", flush " + std::to_string(failing);
      Replacement r;
      int flushes = 0;
      platform::SetFaultHook([&](platform::Op op, const std::string& path) {
        return op == platform::Op::kSync && path == r.Dir / "" && ++flushes == failing ? EIO : 0;
      });
      const ReplaceOutcome outcome = r.Replace(fs, false);
      platform::SetFaultHook(nullptr);
      if (failing == 1) {
        EXPECT_EQ(outcome.Result, ReplaceOutcome::kFailed) << label;
        EXPECT_EQ(ReadFile(r.Path), "the packet as it was read") << label;
        EXPECT_EQ(ReadFile(r.Work), "its copy") << label;
      } else {
        EXPECT_EQ(outcome.Result, ReplaceOutcome::kReplaced) << label;
        EXPECT_EQ(outcome.Unflushed.Errno(), EIO) << label;
        EXPECT_EQ(UnflushedLine(outcome.Unflushed),
                  "Unable to flush the directory of " + r.Path + ": Input/output error")
            << label;
        EXPECT_EQ(ReadFile(r.Path), "its copy") << label;
      }
    }
  }
}

}  // namespace
}  // namespace pak
