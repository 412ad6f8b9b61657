#include "scanner/totals.h"

namespace pak {

void CountRecovery(RunTotals& totals, int unresolved) {
  totals.ChangesUnresolved += unresolved;
}

void CountFileSet(RunTotals& totals, const platform::Status& walked, size_t unnamable) {
  if (!walked.Ok()) ++totals.FileSetsNotSearched;
  totals.FilesNotJudged += static_cast<int32_t>(unnamable);
}

void CountArrivals(RunTotals& totals, int arrived) {
  totals.FilesNotJudged += arrived;
}

void CountLock(RunTotals& totals, LockedPacket::Result locked) {
  if (locked == LockedPacket::kInUse || locked == LockedPacket::kFailed) ++totals.FilesNotJudged;
}

void CountChange(RunTotals& totals, LockedPacket::Change change) {
  if (change != LockedPacket::kUnchanged && change != LockedPacket::kRemoved) {
    ++totals.FilesNotJudged;
  }
}

void CountJudged(RunTotals& totals, const PacketScanResult& result) {
  if (result.Unreadable) ++totals.FilesNotJudged;
  ++totals.PacketsChecked;
  totals.MessagesChecked += static_cast<int32_t>(result.MessageCount);
  totals.BadMessagesFound += static_cast<int32_t>(result.BadCount);
  totals.AnyMessageFlagged = totals.AnyMessageFlagged || result.AnyFlagged;
}

void CountRename(RunTotals& totals, const RenameOutcome& renamed) {
  ++totals.RenamesAttempted;
  totals.RenameAttemptsFailed += renamed.FailedNames;
  if (renamed.Name.empty()) ++totals.PacketsNotRenamed;
}

void CountMove(RunTotals& totals, const MoveOutcome& moved) {
  totals.RenameAttemptsFailed += moved.FailedNames;
  if (moved.NoFreeName) ++totals.PacketsNotRenamed;
  // Only a move that went through counts: otherwise the bad mail is still there.
  if (moved.Name.empty()) {
    ++totals.PacketsNotMoved;
    return;
  }
  ++totals.PacketsMovedFrom;
  totals.MessagesMoved += static_cast<int32_t>(moved.Messages);
}

void CountBundle(RunTotals& totals, const BundleScan& scan, const BundleOutcome& done) {
  totals.PacketsChecked += scan.PacketsChecked;
  totals.MessagesChecked += scan.MessagesChecked;
  totals.BadMessagesFound += scan.BadMessagesFound;
  totals.AnyMessageFlagged = totals.AnyMessageFlagged || scan.AnyFlagged;
  if (done.Whole) CountRename(totals, *done.Whole);
  if (done.BadMailLeft) ++totals.PacketsNotMoved;
  const UnpackOutcome& unpacked = done.Unpacked;
  if (unpacked.Result != UnpackOutcome::kUnpacked) return;
  bool all_named = true;
  for (const UnpackedFile& file : unpacked.Files) {
    if (file.Kind == UnpackedFile::kRenamed) ++totals.RenamesAttempted;
    if (file.Kind == UnpackedFile::kMovedOut) {
      ++totals.PacketsMovedFrom;
      totals.MessagesMoved += static_cast<int32_t>(done.Plans[file.Plan].Moves.size());
    }
    // A file left under its work name holds bad mail that a tosser may take once it has one.
    if (!file.Published) {
      all_named = false;
      ++totals.PacketsNotMoved;
    }
  }
  if (all_named && !unpacked.KeptVisible) ++totals.RenameAttemptsFailed;
}

ExitCode ExitCodeOf(const RunTotals& totals) {
  if (totals.FileSetsNotSearched > 0 || totals.FilesNotJudged > 0) return kExitIncomplete;
  if (totals.PacketsNotRenamed > 0 || totals.PacketsNotMoved > 0 || totals.ChangesUnresolved > 0) {
    return kExitBadMailLeft;
  }
  if (totals.RenameAttemptsFailed > 0) return kExitNameFailed;
  if (totals.RenamesAttempted > 0) return kExitRenamed;
  if (totals.PacketsMovedFrom > 0) return kExitMoved;
  return totals.AnyMessageFlagged ? kExitFlagged : kExitOk;
}

}  // namespace pak
