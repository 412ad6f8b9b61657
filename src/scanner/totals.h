#pragma once

// The totals of a run and its exit code, counted here alone from the outcomes that the
// steps of a run give: the lock of a file, its judging, the rename, the move, the unpacking
// of a bundle, the listing of a file set. No step counts for itself, so that what a step
// writes in the log and what the run's exit code says never depend on each other.

#include <cstdint>

#include "checks/packet_scan.h"
#include "inbound/packet_lock.h"
#include "platform/status.h"
#include "scanner/bundle_scan.h"
#include "scanner/rename_move.h"
#include "util/exit_code.h"

namespace pak {

// The counters of one run of the scanner; they choose its exit code.
struct RunTotals {
  int32_t MessagesChecked = 0;
  int32_t PacketsChecked = 0;        // packet files handed to the scan, also unreadable ones
  int32_t BadMessagesFound = 0;      // verdict StopPacket or StopMessage
  int32_t RenamesAttempted = 0;      // packets handed to the rename
  int32_t PacketsMovedFrom = 0;      // packets whose bad messages were moved out
  int32_t MessagesMoved = 0;         // messages moved out
  int32_t RenameAttemptsFailed = 0;  // names that could not be used
  int32_t PacketsNotRenamed = 0;     // packets that could not be renamed under any name
  int32_t PacketsNotMoved = 0;       // packets whose bad messages are still in them
  int32_t FileSetsNotSearched = 0;   // file sets whose directory could not be read
  int32_t FilesNotJudged = 0;        // files in the tosser's reach not judged completely
  int32_t ChangesUnresolved = 0;     // changes cut short that recovery left for the sysop
  bool AnyMessageFlagged = false;    // any message got a verdict
};

// The recovery of the file sets' directories: the changes it left unresolved, whose work
// files may hold mail that no tosser takes before the sysop has looked (recovery.h).
void CountRecovery(RunTotals& totals, int unresolved);
// The listing of a file set: whether its directory could be read (walked), and how many of
// its files cannot be opened by their names (which are not judged).
void CountFileSet(RunTotals& totals, const platform::Status& walked, size_t unnamable);
// Files that a listing of the file sets at the end of the run gave and no listing before:
// they arrived during the run and were not judged.
void CountArrivals(RunTotals& totals, int arrived);
// The lock of a file that was to be judged: one in use or that could not be opened is not
// judged completely.
void CountLock(RunTotals& totals, LockedPacket::Result locked);
// How a locked file that was read to its end differed from what was locked: one that grew
// or was replaced meanwhile is not judged completely.
void CountChange(RunTotals& totals, LockedPacket::Change change);
// The judging of one bare packet.
void CountJudged(RunTotals& totals, const PacketScanResult& result);
// A packet handed to the rename.
void CountRename(RunTotals& totals, const RenameOutcome& renamed);
// A packet whose bad messages were to move.
void CountMove(RunTotals& totals, const MoveOutcome& moved);
// The judging of a bundle and what carrying out its verdict came to.
void CountBundle(RunTotals& totals, const BundleScan& scan, const BundleOutcome& done);

// The exit code the totals of a run give: of kExitIncomplete down to kExitOk, the first that
// applies.
ExitCode ExitCodeOf(const RunTotals& totals);

}  // namespace pak
