// How a packet is changed so that every message stays in exactly one visible packet.
//
// Two changes rewrite a packet P: paksift moves bad messages out of it into a new packet T
// (P.SFT), and paktrim deletes messages from it, keeping the old file as P.BAK. Both hold
// the lock of P (packet_lock.h) from the moment they read it, so no other run of the
// programs works on P meanwhile, and both follow the same steps:
//
//  1. Write the copies under work names in P's directory, and flush them to the disk:
//     the move writes .P.sift-keep (P without the moved messages) and .P.sift-out.SFT
//     (the moved messages, with the extension their visible name will have); paktrim
//     writes P.$$$. The work files are locked too, so that no other run takes them for
//     leftovers while they are written.
//  2. Check that P is still the file that was read: the same file (device and inode), the
//     same size and time of last change. A packet that another program replaced, appended
//     to or removed in the meantime is left alone, and the copies are removed.
//  3. Give P a second name with a hard link: .P.sift-orig for the move, P.BAK for paktrim.
//  4. The commit point: swap the names of the copy and of P in one step
//     (renameat2 RENAME_EXCHANGE). P now names the rewritten packet, and the work name
//     names the old one. Check again that the file the work name now names is the
//     packet that was read; if another program put a file at P in the instant before the
//     swap, swap back and give up, so that its file is never lost.
//  5. Remove the work name of the old packet (and, for the move, .P.sift-orig).
//  6. The move only: give .P.sift-out.SFT its visible name T, never replacing a file.
//
// Every file of a change exists before the next step starts, and every step is one system
// call, so a kill at any instant leaves one of a few states, which recovery.cpp tells apart
// by the names that exist and by which of them name the same file:
//
//  - a copy and no second name, or a copy and a second name of a different file: the
//    commit point was not reached; P is whole, and the copies are removed (roll back);
//  - .P.sift-out.* alone, or with .P.sift-orig, or with a .P.sift-keep that is the same file
//    as .P.sift-orig: P was replaced; the old packet's names are removed and the moved
//    messages get their visible name (roll forward);
//  - for paktrim, P.$$$ that is the same file as P.BAK: P was replaced; P.$$$ is removed.
//
// Recovery takes the locks of P and of the work files first, so it never touches the
// files of a change that a live process is still making. The removals of a roll back go
// copy of the moved messages first, so that no intermediate state reads as a roll forward.
//
// Where the file system cannot swap names, step 4 is a rename over P right after the
// check of step 2; where it has no hard links, step 3 is left out (the move) or made by
// renaming P to P.BAK before the rename of the copy to P (paktrim, as the DOS tool did).
// Either way the states above keep their meaning.

#include "packet/rewrite.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace pak {
namespace {

constexpr std::string_view kKeepSuffix = ".sift-keep";
constexpr std::string_view kOutSuffix = ".sift-out.";
constexpr std::string_view kOrigSuffix = ".sift-orig";
// Room for the longest suffix and the extension of the visible name (at most 3).
constexpr size_t kSuffixRoom = 1 + kOutSuffix.size() + 3;

uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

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

// Without hard links: check P, then rename (and with keep_required first move P to keep).
ReplaceOutcome ReplaceByRenames(const std::string& path, const std::string& work,
                                const std::string& keep, const platform::FileIdentity& read,
                                bool keep_required) {
  if (platform::Status check = CheckIsRead(path, read); !check.Ok()) return NotTheRead(check);
  if (!keep_required) {
    platform::Status renamed = platform::RenameReplace(work, path);
    if (!renamed.Ok()) return Outcome(ReplaceOutcome::kFailed, renamed);
    platform::SyncDirectoryOf(path).Ignore();
    return Outcome(ReplaceOutcome::kReplaced);
  }
  if (platform::Status moved = platform::RenameNoReplace(path, keep); !moved.Ok()) {
    return Outcome(ReplaceOutcome::kFailed, moved);
  }
  if (platform::Status renamed = platform::RenameNoReplace(work, path); !renamed.Ok()) {
    platform::RenameNoReplace(keep, path).Ignore();  // the packet back under its name
    return Outcome(ReplaceOutcome::kFailed, renamed);
  }
  platform::SyncDirectoryOf(path).Ignore();
  ReplaceOutcome outcome = Outcome(ReplaceOutcome::kReplaced);
  outcome.Kept = true;
  return outcome;
}

}  // namespace

std::string ShortenedName(std::string_view name, size_t longest) {
  if (name.size() <= longest) return std::string(name);
  char hash[24];
  std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(name)));
  return std::string(name.substr(0, longest - 17)) + hash;
}

std::string MoveWorkKey(std::string_view name) {
  return ShortenedName(name, platform::kMaxNameLength - 1 - kSuffixRoom);
}

MoveWorkNames WorkNamesOfMove(std::string_view path, std::string_view extension) {
  const std::string base =
      std::string(platform::DirectoryPart(path)) + "." + MoveWorkKey(platform::NamePart(path));
  return MoveWorkNames{base + std::string(kKeepSuffix),
                       base + std::string(kOutSuffix) + std::string(extension.substr(0, 3)),
                       base + std::string(kOrigSuffix)};
}

MoveWorkFile ParseMoveWorkName(std::string_view name) {
  MoveWorkFile file;
  if (name.size() < 2 || name[0] != '.') return file;
  name.remove_prefix(1);
  if (name.ends_with(kKeepSuffix) && name.size() > kKeepSuffix.size()) {
    file.Type = MoveWorkFile::kKeep;
    file.Key = name.substr(0, name.size() - kKeepSuffix.size());
  } else if (name.ends_with(kOrigSuffix) && name.size() > kOrigSuffix.size()) {
    file.Type = MoveWorkFile::kOrig;
    file.Key = name.substr(0, name.size() - kOrigSuffix.size());
  } else if (size_t at = name.rfind(kOutSuffix);
             at != std::string_view::npos && at > 0 && name.size() - at - kOutSuffix.size() <= 3) {
    file.Type = MoveWorkFile::kOut;
    file.Key = name.substr(0, at);
    file.Extension = name.substr(at + kOutSuffix.size());
  }
  return file;
}

ReplaceOutcome ReplacePacket(const std::string& path, const std::string& work,
                             const std::string& keep, const platform::FileIdentity& read,
                             bool keep_required) {
  platform::Status linked = platform::Link(path, keep);
  if (NoHardLinks(linked)) return ReplaceByRenames(path, work, keep, read, keep_required);
  if (!linked.Ok()) return Outcome(ReplaceOutcome::kFailed, linked);
  auto give_up = [&keep](ReplaceOutcome outcome) {
    platform::Erase(keep).Ignore();
    return outcome;
  };
  // keep names whatever path named when it was linked: it must be the packet that was read.
  if (platform::Status check = CheckIsRead(keep, read); !check.Ok()) {
    return give_up(NotTheRead(check));
  }

  platform::Status swapped = platform::Exchange(work, path);
  if (swapped.Is(EINVAL)) {
    // No swapping here: check the name and rename over it.
    if (platform::Status check = CheckIsRead(path, read); !check.Ok()) {
      return give_up(NotTheRead(check));
    }
    if (platform::Status renamed = platform::RenameReplace(work, path); !renamed.Ok()) {
      return give_up(Outcome(ReplaceOutcome::kFailed, renamed));
    }
  } else if (swapped.Is(ENOENT)) {
    return give_up(Outcome(ReplaceOutcome::kChanged, swapped));  // the packet was removed
  } else if (!swapped.Ok()) {
    return give_up(Outcome(ReplaceOutcome::kFailed, swapped));
  } else {
    // work now names what path named at the instant of the swap.
    if (platform::Status check = CheckIsRead(work, read); !check.Ok()) {
      if (platform::Status back = platform::Exchange(work, path); !back.Ok()) {
        // Both names hold something of value now: leave them for the sysop.
        return Outcome(ReplaceOutcome::kStuck, back);
      }
      return give_up(NotTheRead(check));
    }
    // The old packet lives on as keep; its work name goes (a failure leaves a name that
    // recovery removes).
    platform::Erase(work).Ignore();
  }
  platform::SyncDirectoryOf(path).Ignore();
  ReplaceOutcome outcome = Outcome(ReplaceOutcome::kReplaced);
  outcome.Kept = true;
  return outcome;
}

}  // namespace pak
