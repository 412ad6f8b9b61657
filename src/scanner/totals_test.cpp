#include "scanner/totals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace pak {
namespace {

RenameOutcome Renamed(const std::string& name, int32_t failed_names = 0) {
  return RenameOutcome{name, failed_names};
}

MoveOutcome Moved(const std::string& name, int32_t failed_names = 0, bool no_free_name = false) {
  MoveOutcome moved;
  moved.Name = name;
  moved.Messages = name.empty() ? 0 : 2;
  moved.FailedNames = failed_names;
  moved.NoFreeName = no_free_name;
  return moved;
}

// An unpacked bundle whose first packet was renamed and whose second had two messages moved
// out; named says whether its files got their names, kept whether the bundle its kept name.
BundleOutcome Unpacked(bool named, bool kept) {
  BundleOutcome done;
  done.Plans.resize(2);
  done.Plans[1].Moves = {1, 2};
  done.Unpacked.Result = UnpackOutcome::kUnpacked;
  done.Unpacked.Files = {{0, UnpackedFile::kRenamed, "a.SFT", named, ""},
                         {1, UnpackedFile::kPacket, "b.pkt", true, ""},
                         {1, UnpackedFile::kMovedOut, "b.SFT", true, ""}};
  done.Unpacked.KeptVisible = kept;
  return done;
}

// The exit code is the first that applies of what the outcomes of the run came to, whatever
// their lines said.
TEST(ExitCodeOf, TheFirstThatAppliesOfTheOutcomes) {
  PacketScanResult flagged;
  flagged.AnyFlagged = true;
  PacketScanResult unreadable;
  unreadable.Unreadable = true;
  const BundleScan bundle_scan;
  const struct {
    const char* name;
    std::function<void(RunTotals&)> run;
    ExitCode code;
  } cases[] = {
      {"nothing found", [](RunTotals& t) { CountJudged(t, PacketScanResult()); }, kExitOk},
      {"a message flagged", [&](RunTotals& t) { CountJudged(t, flagged); }, kExitFlagged},
      {"a move", [](RunTotals& t) { CountMove(t, Moved("p.SFT")); }, kExitMoved},
      {"a move that did not go through",
       [](RunTotals& t) {
         CountMove(t, Moved("q.SFT"));
         CountMove(t, Moved(""));
       },
       kExitBadMailLeft},
      {"a rename", [](RunTotals& t) { CountRename(t, Renamed("p.SFT")); }, kExitRenamed},
      {"a rename under a numbered name", [](RunTotals& t) { CountRename(t, Renamed("p.SF1", 1)); },
       kExitNameFailed},
      {"a rename under no name", [](RunTotals& t) { CountRename(t, Renamed("", 999)); },
       kExitBadMailLeft},
      {"a move without a free name", [](RunTotals& t) { CountMove(t, Moved("", 999, true)); },
       kExitBadMailLeft},
      {"a file in use beside a rename",
       [](RunTotals& t) {
         CountRename(t, Renamed("p.SFT"));
         CountLock(t, LockedPacket::kInUse);
       },
       kExitIncomplete},
      {"a packet gone before it was locked",
       [](RunTotals& t) { CountLock(t, LockedPacket::kGone); }, kExitOk},
      {"a packet that grew while read", [](RunTotals& t) { CountChange(t, LockedPacket::kGrown); },
       kExitIncomplete},
      {"a packet removed while read", [](RunTotals& t) { CountChange(t, LockedPacket::kRemoved); },
       kExitOk},
      {"an unreadable packet", [&](RunTotals& t) { CountJudged(t, unreadable); }, kExitIncomplete},
      {"a file set whose directory cannot be read",
       [](RunTotals& t) { CountFileSet(t, platform::Status::Error(EACCES, "in/"), 0); },
       kExitIncomplete},
      {"a file whose name cannot be opened", [](RunTotals& t) { CountFileSet(t, {}, 1); },
       kExitIncomplete},
      {"a file that arrived during the run, beside a move",
       [](RunTotals& t) {
         CountMove(t, Moved("p.SFT"));
         CountArrivals(t, 1);
       },
       kExitIncomplete},
      {"no file arrived", [](RunTotals& t) { CountArrivals(t, 0); }, kExitOk},
      {"a bundle unpacked",
       [&](RunTotals& t) { CountBundle(t, bundle_scan, Unpacked(true, true)); }, kExitRenamed},
      {"a bundle whose kept name was taken",
       [&](RunTotals& t) { CountBundle(t, bundle_scan, Unpacked(true, false)); }, kExitNameFailed},
      {"a bundle whose packet kept its work name",
       [&](RunTotals& t) { CountBundle(t, bundle_scan, Unpacked(false, false)); },
       kExitBadMailLeft},
      {"a change cut short that recovery left for the sysop, beside a rename",
       [](RunTotals& t) {
         CountRecovery(t, 1);
         CountRename(t, Renamed("p.SFT"));
       },
       kExitBadMailLeft},
      {"a recovery that left nothing", [](RunTotals& t) { CountRecovery(t, 0); }, kExitOk},
      {"a change left for the sysop beside a file in use",
       [](RunTotals& t) {
         CountRecovery(t, 2);
         CountLock(t, LockedPacket::kInUse);
       },
       kExitIncomplete},
      {"a bundle left with its bad mail",
       [&](RunTotals& t) {
         BundleOutcome left;
         left.BadMailLeft = true;
         CountBundle(t, bundle_scan, left);
       },
       kExitBadMailLeft},
  };
  for (const auto& c : cases) {
    RunTotals totals;
    c.run(totals);
    EXPECT_EQ(ExitCodeOf(totals), c.code) << c.name;
  }
}

TEST(CountBundle, CountsEachPacketOfAnUnpackingAsABarePacketWouldBe) {
  BundleScan scan;
  scan.PacketsChecked = 2;
  scan.MessagesChecked = 7;
  scan.BadMessagesFound = 3;
  RunTotals totals;
  CountBundle(totals, scan, Unpacked(true, true));
  EXPECT_EQ(totals.PacketsChecked, 2);
  EXPECT_EQ(totals.MessagesChecked, 7);
  EXPECT_EQ(totals.BadMessagesFound, 3);
  EXPECT_EQ(totals.RenamesAttempted, 1);
  EXPECT_EQ(totals.PacketsMovedFrom, 1);
  EXPECT_EQ(totals.MessagesMoved, 2);
  EXPECT_EQ(totals.PacketsNotMoved, 0);
}

}  // namespace
}  // namespace pak
