// How a packet is changed so that every message stays in exactly one visible packet.
//
// Two changes rewrite a packet P: paksift moves bad messages out of it into a new packet T
// (P.SFT), and paktrim deletes messages from it, keeping the old file as P.BAK. Both hold
// the lock of P (packet_lock.h) from the moment they read it, so no other run of the
// programs works on P meanwhile, and both follow the same steps:
//
//  1. Write the copies under work names in P's directory (work_names.h), and flush them to
//     the disk: the move writes .P.sift-keep (P without the moved messages) and
//     .P.sift-out.SFT (the moved messages, with the extension their visible name will
//     have); paktrim writes P.$$$. The work files are locked too, so that no other run
//     takes them for leftovers while they are written. The directory is flushed, so that
//     their names are on the disk before P changes.
//  2. Check that P is still the file that was read: the same file (device and inode), the
//     same size and time of last change. A packet that another program replaced, appended
//     to or removed in the meantime is left alone, and the copies are removed.
//  3. Give P a second name with a hard link: .P.sift-orig for the move, P.BAK for paktrim.
//  4. The commit point: swap the names of the copy and of P in one step
//     (renameat2 RENAME_EXCHANGE). P now names the rewritten packet, and the work name
//     names the old one. Check again that the file the work name now names is the
//     packet that was read; if another program put a file at P in the instant before the
//     swap, swap back and give up, so that its file is never lost.
//  5. Remove the work name of the old packet (and, for the move, .P.sift-orig), and flush
//     the directory.
//  6. The move only: give .P.sift-out.SFT its visible name T, never replacing a file.
//
// A file system that cannot swap names (NFS, many FUSE ones) takes another step 4: P's name
// moves to .P.sift-swap in one rename, whatever it names is checked to be the packet that
// was read (another program's file gets its name back), and the copy takes the name P by a
// rename that never replaces a file, so that a packet delivered in that instant is kept;
// then .P.sift-swap goes. A file system without hard links (FAT, exFAT) leaves out step 3,
// and paktrim's old packet takes the name P.BAK after the swap. One with neither cannot have
// packets rewritten safely: nothing is changed there, and the caller says so.
//
// A kill or a power cut can stop this at any step. recovery.cpp tells the states apart by
// the names that exist and by what the files hold, never by link counts alone (a copy made
// with cp -r turns a second name into a second file): the rewritten copy is always smaller
// than the packet it came from, and .P.sift-orig, P.BAK and .P.sift-swap hold the packet as
// it was read. Recovery takes the locks of P and of the work files first, so it never
// touches the files of a change that a live process is still making.

#include "inbound/rewrite.h"

#include <cerrno>

#include "util/text.h"

namespace pak {
namespace {

// Whether the file system has no hard links (or none here).
bool NoHardLinks(const platform::Status& status) {
  return status.Is(EPERM) || status.Is(EOPNOTSUPP) || status.Is(ENOSYS) || status.Is(EMLINK);
}

// Whether the file at path is the packet that was read, unchanged.
platform::Status CheckIsRead(const std::string& path, const platform::FileIdentity& read) {
  platform::FileIdentity now;
  platform::Status status = platform::Identify(path, &now);
  if (!status.Ok()) return status;
  return now.Unchanged(read) ? platform::Status() : platform::Status::Error(ESTALE);
}

ReplaceOutcome Outcome(ReplaceOutcome::Kind kind, platform::Status error = {}) {
  ReplaceOutcome outcome;
  outcome.Result = kind;
  outcome.Error = error;
  return outcome;
}

// The outcome of a check that failed: a packet that changed or went away, or a failure.
ReplaceOutcome NotTheRead(const platform::Status& check) {
  bool changed = check.Is(ESTALE) || check.Is(ENOENT);
  return Outcome(changed ? ReplaceOutcome::kChanged : ReplaceOutcome::kFailed, check);
}

ReplaceOutcome Replaced(bool kept, const platform::Status& unflushed = {}) {
  ReplaceOutcome outcome = Outcome(ReplaceOutcome::kReplaced);
  outcome.Kept = kept;
  outcome.Unflushed = unflushed;
  return outcome;
}

// Swaps work and path, and checks that work then names the packet that was read; swaps
// back when it does not. Gives the failure of the swap as it is (EINVAL: no swapping here).
ReplaceOutcome Swap(const std::string& path, const std::string& work,
                    const platform::FileIdentity& read) {
  platform::Status swapped = platform::Exchange(work, path);
  if (swapped.Is(ENOENT)) return Outcome(ReplaceOutcome::kChanged, swapped);  // removed
  if (!swapped.Ok()) return Outcome(ReplaceOutcome::kFailed, swapped);
  // work now names what path named at the instant of the swap.
  if (platform::Status check = CheckIsRead(work, read); !check.Ok()) {
    if (platform::Status back = platform::Exchange(work, path); !back.Ok()) {
      // Both names hold something of value now: leave them for the sysop.
      return Outcome(ReplaceOutcome::kStuck, back);
    }
    return NotTheRead(check);
  }
  return Replaced(false);
}

// Without swapping: path moves to swap in one step, and the copy takes the name path by a
// rename that never replaces a file. Whatever path named at that instant is at swap: it
// goes back when it is not the packet that was read, and stays there as the old packet's
// name when it is, for the caller to remove.
ReplaceOutcome ReplaceThroughSwapName(const std::string& path, const std::string& work,
                                      const std::string& swap, const platform::FileIdentity& read) {
  if (platform::FileExists(swap))
    return Outcome(ReplaceOutcome::kFailed, platform::Status::Error(EEXIST));
  if (platform::Status moved = platform::RenameReplace(path, swap); !moved.Ok()) {
    return moved.Is(ENOENT) ? Outcome(ReplaceOutcome::kChanged, moved)
                            : Outcome(ReplaceOutcome::kFailed, moved);
  }
  auto put_back = [&](ReplaceOutcome outcome) {
    if (platform::Status back = platform::RenameNoReplace(swap, path); !back.Ok()) {
      return Outcome(ReplaceOutcome::kStuck, back);
    }
    return outcome;
  };
  if (platform::Status check = CheckIsRead(swap, read); !check.Ok())
    return put_back(NotTheRead(check));
  if (platform::Status renamed = platform::RenameNoReplace(work, path); !renamed.Ok()) {
    // EEXIST: another program put a file at path meanwhile; the packet cannot go back then.
    return put_back(Outcome(ReplaceOutcome::kFailed, renamed));
  }
  return Replaced(false);
}

}  // namespace

void FlushAfterStep(const std::string& name, platform::Status* unflushed) {
  platform::Status synced = platform::SyncDirectoryOf(name);
  if (!synced.Ok() && unflushed->Ok()) *unflushed = synced;
}

void FlushAfterStep(const std::string& name, const std::function<void(const std::string&)>& tell) {
  platform::Status unflushed;
  FlushAfterStep(name, &unflushed);
  if (!unflushed.Ok()) tell(UnflushedLine(unflushed));
}

std::string UnflushedLine(const platform::Status& unflushed) {
  return "Unable to flush the directory of " + CaretNotation(unflushed.Message());
}

ReplaceOutcome ReplacePacket(const std::string& path, const std::string& work,
                             const std::string& keep, const std::string& swap,
                             const platform::FileIdentity& read, bool keep_required) {
  // The copies' names reach the disk before the packet changes.
  if (platform::Status synced = platform::SyncDirectoryOf(work); !synced.Ok()) {
    return Outcome(ReplaceOutcome::kFailed, synced);
  }
  platform::Status linked = platform::Link(path, keep);
  if (NoHardLinks(linked)) {
    // No second name: the swap alone, and with keep_required the old packet takes keep.
    if (keep_required && platform::FileExists(keep)) {
      return Outcome(ReplaceOutcome::kFailed, platform::Status::Error(EEXIST));
    }
    if (platform::Status check = CheckIsRead(path, read); !check.Ok()) return NotTheRead(check);
    ReplaceOutcome swapped = Swap(path, work, read);
    if (swapped.Result == ReplaceOutcome::kFailed && swapped.Error.Is(EINVAL)) {
      return Outcome(ReplaceOutcome::kUnsupported, linked);
    }
    if (swapped.Result != ReplaceOutcome::kReplaced) return swapped;
    platform::Status unflushed;
    FlushAfterStep(path, &unflushed);
    bool kept = false;
    if (keep_required) {
      kept = platform::RenameNoReplace(work, keep).Ok();  // else recovery names it later
    } else {
      platform::Erase(work).Ignore();  // a failure leaves a name that recovery removes
    }
    FlushAfterStep(path, &unflushed);
    return Replaced(kept, unflushed);
  }
  if (linked.Is(ENOENT)) return Outcome(ReplaceOutcome::kChanged, linked);  // removed
  if (!linked.Ok()) return Outcome(ReplaceOutcome::kFailed, linked);
  auto give_up = [&keep](ReplaceOutcome outcome) {
    if (outcome.Result != ReplaceOutcome::kStuck) platform::Erase(keep).Ignore();
    return outcome;
  };
  // keep names whatever path named when it was linked: it must be the packet that was read.
  if (platform::Status check = CheckIsRead(keep, read); !check.Ok()) {
    return give_up(NotTheRead(check));
  }
  // A kept old packet (paktrim's backup) holds what no other file does once the swap is
  // made: its name reaches the disk first.
  if (keep_required) {
    if (platform::Status synced = platform::SyncDirectoryOf(keep); !synced.Ok()) {
      return give_up(Outcome(ReplaceOutcome::kFailed, synced));
    }
  }
  ReplaceOutcome swapped = Swap(path, work, read);
  platform::Status unflushed;
  if (swapped.Result == ReplaceOutcome::kFailed && swapped.Error.Is(EINVAL)) {
    swapped = ReplaceThroughSwapName(path, work, swap, read);
    if (swapped.Result != ReplaceOutcome::kReplaced) return give_up(swapped);
    // The old packet lives on as keep; the copy's other name and the swap name go.
    FlushAfterStep(path, &unflushed);
    platform::Erase(work).Ignore();
    platform::Erase(swap).Ignore();
  } else if (swapped.Result != ReplaceOutcome::kReplaced) {
    return give_up(swapped);
  } else {
    // The old packet lives on as keep; its work name goes (a failure leaves a name that
    // recovery removes).
    platform::Erase(work).Ignore();
  }
  // A move gives the moved messages their visible name next, which must not reach the disk
  // before the swap does. After a trim nothing follows: a power cut that undoes the swap
  // leaves the packet whole beside its backup, and the next run takes it from there.
  if (!keep_required) FlushAfterStep(path, &unflushed);
  return Replaced(true, unflushed);
}

}  // namespace pak
