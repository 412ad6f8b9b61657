// How a bundle is unpacked so that every message stays in exactly one file a tosser takes.
//
// A tosser takes a bundle B (0000ABCD.MO0) and the packets *.PKT of the inbound; it leaves
// hidden names (".x"), B.SIFTED and the files of bad mail (*.SFT) alone. paksift judges the
// packets inside B first, reading only, as "B:ENTRY". When one of them gets a verdict, B is
// unpacked in its own directory while paksift holds B's lock (packet_lock.h), which it has
// held since it read B, in these steps:
//
//  1. Each packet of B is written under a work name that pairs it with B and says which name
//     it is to get: .B.sift-unpack.N.NAME, N the entry's index in B, NAME its visible name.
//     The verdict is carried out as it is written: a clean packet is copied as it is (NAME
//     is its own name, P.PKT); a packet to rename is copied as it is under the name a
//     renamed packet gets (P.SFT); a packet whose bad messages are to move is split by the
//     one copy routine (packet_copy.h) into P.PKT without them and P.SFT with them,
//     numbering its messages as the judging did (the routine reads each message again
//     from its start, so the entry is first copied whole into the scratch file
//     .B.sift-unpack.N.sift-scratch, which is removed once it is split). Each file is
//     flushed to the disk, and the directory after them.
//  2. Check that B is still the file that was read: the same file, size and time.
//  3. The commit point: B is renamed to .B.sift-bundle, a rename that never replaces. B has
//     left the tosser's reach in one step; the directory is flushed.
//  4. Each work file gets its visible name, never replacing a file: the name it carries, or
//     when that is taken the next free numbered one (P-1.PKT ... for a packet, P.SF1 ... as
//     for a renamed packet).
//  5. Only when every work file has its name: .B.sift-bundle gets its kept name, the first
//     free of B.SIFTED, B.SIFTED1, ... B.SIFTED998, where the sysop can look at the original.
//
// Every step is one system call on one name, so a kill at any instant leaves one of these
// states, which RecoverUnpacks tells apart by the names alone:
//
//  - work files .B.sift-unpack.* without .B.sift-bundle: the commit point was not reached;
//    B is whole and tossable, the copies are removed (roll back); a scratch file is
//    removed in any state;
//  - .B.sift-bundle, with or without work files: B was out of reach before any packet got a
//    name; the work files (all complete) get their names and then the bundle its kept name
//    (roll forward). Where the rename of step 3 had to be made by a link and a removal, B
//    may still name the same file as .B.sift-bundle: that second name goes first.
//
// A new bundle that arrives under the name B meanwhile changes none of this: the state is
// in the hidden names. Recovery takes B's lock (under either name) before it touches a
// group, so it never takes the files of an unpacking that a live process is making; the
// work files need no locks of their own. A name too long to carry the suffixes is shortened
// with a hash, as the work names of moves are.
//
// A bundle that holds anything besides packets, a packet name that is not plain (bundle.h),
// or packets of more than kMaxUnpackedBundle in all are never unpacked: the caller renames such a
// bundle whole, as a packet is renamed.

#include "packet/unpack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "packet/buffered_stream.h"
#include "packet/bundle.h"
#include "packet/packet_copy.h"
#include "packet/rewrite.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "util/file_names.h"

namespace pak {
namespace {

constexpr std::string_view kUnpackSuffix = ".sift-unpack.";
constexpr std::string_view kBundleSuffix = ".sift-bundle";
constexpr std::string_view kKeptSuffix = ".SIFTED";
// The place of a visible name in the work name of a scratch file: it has no dot, which
// every visible name has.
constexpr std::string_view kScratchName = "sift-scratch";
// Room in a work name for the suffix, an index and the visible name of a packet.
constexpr size_t kLongestKey = platform::kMaxNameLength - 1 - 13 - 5 - 1 - 70;

// The key that pairs work names with a bundle: its name, or the name's start and a hash.
std::string UnpackKey(std::string_view name) {
  return ShortenedName(name, kLongestKey);
}

std::string EntryWorkName(const std::string& directory, const std::string& key, uint32_t entry,
                          const std::string& visible) {
  return directory + "." + key + std::string(kUnpackSuffix) + std::to_string(entry) + "." + visible;
}

std::string BundleWorkName(const std::string& directory, const std::string& key) {
  return directory + "." + key + std::string(kBundleSuffix);
}

// What a hidden name of an unpacking says: its bundle's key, and for a work file of a packet
// the name the packet is to get.
struct UnpackName {
  enum Kind { kNone, kEntry, kBundle } Type = kNone;
  std::string Key;
  std::string Visible;
};

UnpackName ParseUnpackName(std::string_view name) {
  UnpackName parsed;
  if (name.size() < 2 || name[0] != '.') return parsed;
  name.remove_prefix(1);
  if (name.ends_with(kBundleSuffix) && name.size() > kBundleSuffix.size()) {
    parsed.Type = UnpackName::kBundle;
    parsed.Key = name.substr(0, name.size() - kBundleSuffix.size());
    return parsed;
  }
  size_t at = name.rfind(kUnpackSuffix);
  if (at == std::string_view::npos || at == 0) return parsed;
  std::string_view rest = name.substr(at + kUnpackSuffix.size());
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || digits + 1 >= rest.size() || rest[digits] != '.') return parsed;
  parsed.Type = UnpackName::kEntry;
  parsed.Key = name.substr(0, at);
  parsed.Visible = rest.substr(digits + 1);
  return parsed;
}

// The name a packet of the plan gets when it is renamed, or when its bad messages move:
// P.SFT for P.PKT.
std::string RenamedName(const UnpackPlan& plan, const Text& extension) {
  return std::string(platform::NamePart(CandidateName(plan.Name, 0, extension)));
}

// For a dry run: the first of the names NumberedName makes of visible (in directory) that no
// file has and that is not in *taken, which gets it; empty when there is none.
std::string FreeName(const std::string& directory, const std::string& visible,
                     std::set<std::string>* taken) {
  for (int n = 0; n < kMaxNames; ++n) {
    std::string name = directory + NumberedName(visible, n);
    if (taken->count(name) != 0 || platform::FileExists(name)) continue;
    taken->insert(name);
    return name;
  }
  return {};
}

// Gives the file at work the first free of the names NumberedName makes of visible (in
// directory); its visible path in *path. On failure *why says why.
bool Publish(const std::string& work, const std::string& directory, const std::string& visible,
             std::string* path, std::string* why) {
  for (int n = 0; n < kMaxNames; ++n) {
    const std::string name = directory + NumberedName(visible, n);
    if (platform::FileExists(name)) continue;
    platform::Status renamed = platform::RenameNoReplace(work, name);
    if (renamed.Is(EEXIST)) continue;
    if (!renamed.Ok()) {
      *why = "rename of " + CaretNotation(work) + " to " + CaretNotation(name) + renamed.Because();
      return false;
    }
    *path = name;
    return true;
  }
  *why = "no free name for " + CaretNotation(work);
  return false;
}

// Gives the bundle under its work name its kept name; *kept is the name it has afterwards.
bool Keep(const std::string& work, const std::string& directory, const std::string& key,
          std::string* kept, std::string* why) {
  *kept = work;
  for (;;) {
    const std::string name = FreeKeptName(directory, key);
    if (name.empty()) {
      *why = "no free name for " + CaretNotation(work);
      return false;
    }
    platform::Status renamed = platform::RenameNoReplace(work, name);
    if (renamed.Is(EEXIST)) continue;
    if (!renamed.Ok()) {
      *why = "rename of " + CaretNotation(work) + " to " + CaretNotation(name) + renamed.Because();
      return false;
    }
    platform::SyncDirectoryOf(name).Ignore();
    *kept = name;
    return true;
  }
}

// One unpacking of one bundle, from the first work file to the kept name.
class Unpacking {
 public:
  Unpacking(const LockedPacket& bundle, const std::vector<UnpackPlan>& plans, const Text& extension,
            const std::function<bool()>& stop)
      : bundle_(bundle),
        plans_(plans),
        extension_(extension),
        stop_(stop),
        directory_(platform::DirectoryPart(bundle.Path())),
        key_(UnpackKey(platform::NamePart(bundle.Path()))) {}

  UnpackOutcome Run();

 private:
  // A work file being written.
  struct Work {
    std::unique_ptr<BufferedStream> Stream;
    size_t File;  // index in outcome_.Files
  };

  UnpackOutcome RollBack(UnpackOutcome::Kind kind, const std::string& why) {
    for (Work* work : {&keep_, &moved_}) {
      if (work->Stream) work->Stream->Close();
      work->Stream.reset();
    }
    for (const UnpackedFile& file : outcome_.Files) platform::Erase(file.Path).Ignore();
    if (!scratch_.empty()) platform::Erase(scratch_).Ignore();
    outcome_.Files.clear();
    outcome_.Result = kind;
    outcome_.Error = why;
    return outcome_;
  }
  bool Create(size_t plan, UnpackedFile::Role role, const std::string& visible, Work* work);
  bool Finish(Work* work);
  bool WriteEntry(BundleReader& reader, size_t plan);
  bool CopyAsItIs(BundleReader& reader, const UnpackPlan& plan, BufferedStream& out);
  bool Split(BundleReader& reader, const UnpackPlan& plan);

  const LockedPacket& bundle_;
  const std::vector<UnpackPlan>& plans_;
  const Text& extension_;
  const std::function<bool()>& stop_;
  const std::string directory_;
  const std::string key_;
  uint64_t total_ = 0;
  Work keep_, moved_;
  std::string scratch_;  // the whole entry of a packet to split, while it is split
  std::string error_;
  UnpackOutcome outcome_;
};

bool Unpacking::Create(size_t plan, UnpackedFile::Role role, const std::string& visible,
                       Work* work) {
  UnpackedFile file;
  file.Plan = plan;
  file.Kind = role;
  file.Path = EntryWorkName(directory_, key_, plans_[plan].Entry, visible);
  work->Stream =
      std::make_unique<BufferedStream>(file.Path, StreamMode::kCreateNew, kStreamBufferSize);
  if (!work->Stream->IsOpen()) {
    error_ = "creating " + CaretNotation(file.Path) + work->Stream->OpenStatus().Because();
    work->Stream.reset();
    return false;
  }
  work->File = outcome_.Files.size();
  outcome_.Files.push_back(std::move(file));
  return true;
}

// Flushes a written work file to the disk and closes it.
bool Unpacking::Finish(Work* work) {
  if (!work->Stream) return true;
  BufferedStream& stream = *work->Stream;
  bool ok = stream.CopyModeFrom(bundle_.HostFile()) && stream.Sync() && stream.Close();
  if (!ok) error_ = "writing " + CaretNotation(stream.Path()) + stream.WriteStatus().Because();
  work->Stream.reset();
  return ok;
}

bool Unpacking::CopyAsItIs(BundleReader& reader, const UnpackPlan& plan, BufferedStream& out) {
  uint8_t block[16 * 1024];
  for (;;) {
    if (stop_()) {
      error_ = "interrupted";
      return false;
    }
    size_t got = 0;
    if (!reader.ReadData(block, sizeof block, &got)) {
      error_ = "reading " + plan.Shown + ": " + reader.Error();
      return false;
    }
    if (got == 0) return true;
    if (total_ + reader.EntryRead() > kMaxUnpackedBundle) {
      error_ = "its packets add up to more than 1 GB";
      return false;
    }
    out.Write(block, got);
    if (out.Failed()) {
      error_ = "writing " + CaretNotation(out.Path()) + out.WriteStatus().Because();
      return false;
    }
  }
}

bool Unpacking::WriteEntry(BundleReader& reader, size_t index) {
  const UnpackPlan& plan = plans_[index];
  const std::string renamed = RenamedName(plan, extension_);
  if (plan.Action == UnpackPlan::kRename) {
    if (!Create(index, UnpackedFile::kRenamed, renamed, &keep_)) return false;
  } else if (!Create(index, UnpackedFile::kPacket, plan.Name, &keep_)) {
    return false;
  }
  if (plan.Action == UnpackPlan::kMoveOut) {
    if (!Create(index, UnpackedFile::kMovedOut, renamed, &moved_) || !Split(reader, plan)) {
      return false;
    }
  } else if (!CopyAsItIs(reader, plan, *keep_.Stream)) {
    return false;
  }
  // The whole entry was read, and its check sum found right.
  if (!reader.AtEndOfEntry()) {
    error_ = "reading " + plan.Shown + ": " + reader.Error();
    return false;
  }
  total_ += reader.EntryRead();
  return Finish(&keep_) && Finish(&moved_);
}

// The copy routine reads a packet's messages again from where each begins, which the data
// of an entry cannot do: the entry is copied whole into a hidden scratch file first, and
// split from there. The scratch file is gone before the commit point.
bool Unpacking::Split(BundleReader& reader, const UnpackPlan& plan) {
  scratch_ = EntryWorkName(directory_, key_, plan.Entry, std::string(kScratchName));
  {
    BufferedStream whole(scratch_, StreamMode::kCreateNew, kStreamBufferSize);
    if (!whole.IsOpen()) {
      error_ = "creating " + CaretNotation(scratch_) + whole.OpenStatus().Because();
      scratch_.clear();
      return false;
    }
    if (!CopyAsItIs(reader, plan, whole)) return false;
    if (!whole.Close()) {
      error_ = "writing " + CaretNotation(scratch_) + whole.WriteStatus().Because();
      return false;
    }
  }
  BufferedStream source(scratch_, StreamMode::kRead, kStreamBufferSize);
  auto selected = [&plan](uint32_t number) {
    return std::binary_search(plan.Moves.begin(), plan.Moves.end(), number);
  };
  CopyOutcome copy = SplitPacket(source, selected, *keep_.Stream, moved_.Stream.get(), stop_);
  switch (copy.Result) {
    case CopyOutcome::kDone:
      break;
    case CopyOutcome::kStopped:
      error_ = "interrupted";
      return false;
    case CopyOutcome::kWriteFailed:
      error_ = "writing " + CaretNotation(copy.Failed->Path()) + copy.Error.Because();
      return false;
    case CopyOutcome::kNoPacket:
      error_ = plan.Shown + " is no packet";
      return false;
    case CopyOutcome::kReadFailed:
      error_ = "reading " + CaretNotation(scratch_) + copy.Error.Because();
      return false;
  }
  source.Close();
  if (platform::Status erased = platform::Erase(scratch_); !erased.Ok()) {
    error_ = "removing " + CaretNotation(scratch_) + erased.Because();
    return false;
  }
  scratch_.clear();
  return true;
}

UnpackOutcome Unpacking::Run() {
  BundleReader reader;
  if (!reader.Open(bundle_.HostFile(), kStreamBufferSize)) {
    return RollBack(UnpackOutcome::kNotUnpacked, reader.Error());
  }
  size_t next = 0;
  BundleEntry entry;
  while (next < plans_.size() && reader.Next(&entry)) {
    if (reader.Index() != plans_[next].Entry) continue;
    if (entry.Type != BundleEntry::kPacket || entry.PacketName != plans_[next].Name) {
      return RollBack(UnpackOutcome::kChanged, "it changed while it was read");
    }
    if (!WriteEntry(reader, next)) return RollBack(UnpackOutcome::kNotUnpacked, error_);
    ++next;
  }
  if (!reader.Error().empty()) return RollBack(UnpackOutcome::kNotUnpacked, reader.Error());
  if (next < plans_.size())
    return RollBack(UnpackOutcome::kChanged, "it changed while it was read");
  if (stop_()) return RollBack(UnpackOutcome::kNotUnpacked, "interrupted");
  platform::SyncDirectoryOf(bundle_.Path()).Ignore();

  if (platform::Status check = bundle_.CheckUnchanged(); !check.Ok()) {
    if (check.Is(ENOENT)) return RollBack(UnpackOutcome::kChanged, "it was removed");
    if (check.Is(ESTALE)) return RollBack(UnpackOutcome::kChanged, "it changed while it was read");
    return RollBack(UnpackOutcome::kNotUnpacked, "checking it" + check.Because());
  }
  const std::string hidden = BundleWorkName(directory_, key_);
  if (platform::Status renamed = platform::RenameNoReplace(bundle_.Path(), hidden); !renamed.Ok()) {
    if (renamed.Is(ENOENT)) return RollBack(UnpackOutcome::kChanged, "it was removed");
    return RollBack(UnpackOutcome::kNotUnpacked, "rename of " + CaretNotation(bundle_.Path()) +
                                                     " to " + CaretNotation(hidden) +
                                                     renamed.Because());
  }
  platform::SyncDirectoryOf(hidden).Ignore();

  // Past the commit point: the packets get their names.
  outcome_.Result = UnpackOutcome::kUnpacked;
  bool all = true;
  for (UnpackedFile& file : outcome_.Files) {
    const UnpackName parsed = ParseUnpackName(platform::NamePart(file.Path));
    std::string visible;
    if (Publish(file.Path, directory_, parsed.Visible, &visible, &file.Failure)) {
      file.Path = visible;
      file.Published = true;
    } else {
      all = false;
    }
  }
  platform::SyncDirectoryOf(hidden).Ignore();
  outcome_.KeptAs = hidden;
  if (!all) {
    outcome_.KeptFailure = "its packets do not all have their names yet";
  } else {
    outcome_.KeptVisible = Keep(hidden, directory_, key_, &outcome_.KeptAs, &outcome_.KeptFailure);
  }
  return outcome_;
}

// Finishes or undoes the unpackings of one directory.
class UnpackRecovery {
 public:
  UnpackRecovery(const std::string& directory, const RecoveryReport& report, bool dry_run)
      : directory_(directory), report_(report), dry_run_(dry_run) {}

  void Run() {
    struct Group {
      std::vector<std::pair<std::string, std::string>> Work;  // work path, visible name
      std::vector<std::pair<std::string, std::string>> Scratch;
      bool Committed = false;
    };
    std::map<std::string, Group> groups;
    // A directory that cannot be read holds nothing to recover that could be reached; the
    // scan of its file set says so.
    std::vector<platform::DirectoryEntry> entries;
    platform::SearchDirectory(directory_, "*", platform::kAttrHidden, &entries).Ignore();
    for (const platform::DirectoryEntry& entry : entries) {
      names_.push_back(entry.Name);
      UnpackName parsed = ParseUnpackName(entry.Name);
      if (parsed.Type == UnpackName::kNone) continue;
      platform::FileIdentity identity;
      const std::string path = directory_ + entry.Name;
      if (!platform::Identify(path, &identity, false).Ok() ||
          identity.Type != platform::FileIdentity::kRegular) {
        continue;
      }
      Group& group = groups[parsed.Key];
      if (parsed.Type == UnpackName::kBundle) group.Committed = true;
      if (parsed.Type == UnpackName::kEntry) {
        // A scratch file is never published: it goes in either state.
        (parsed.Visible == kScratchName ? group.Scratch : group.Work)
            .emplace_back(path, parsed.Visible);
      }
    }
    for (auto& [key, group] : groups) {
      if (group.Committed) {
        Finish(key, group.Work, group.Scratch);
      } else {
        group.Work.insert(group.Work.end(), group.Scratch.begin(), group.Scratch.end());
        Undo(key, group.Work);
      }
    }
  }

 private:
  // The bundle's visible name: the key itself, or the name it is the shortened form of.
  std::string BundleOf(const std::string& key) const {
    for (const std::string& name : names_) {
      if (name[0] != '.' && name != key && UnpackKey(name) == key) return directory_ + name;
    }
    return directory_ + key;
  }

  // Whether a live process holds the file at path (false when there is none).
  bool Held(const std::string& path, platform::File* lock) {
    if (!platform::File::Open(path, platform::OpenMode::kReadPacket, lock).Ok()) return false;
    return lock->TryLock().Is(EWOULDBLOCK);
  }

  void Undo(const std::string& key, const std::vector<std::pair<std::string, std::string>>& work) {
    const std::string bundle = BundleOf(key);
    platform::File lock;
    if (Held(bundle, &lock)) return;
    const std::string shown = CaretNotation(bundle);
    if (dry_run_) {
      report_("Would recover " + shown + ": undo an interrupted unpacking, removing " +
              std::to_string(work.size()) + " work files");
      return;
    }
    int removed = 0;
    for (const auto& [path, visible] : work) {
      platform::Status erased = platform::Erase(path);
      if (!erased.Ok() && !erased.Is(ENOENT)) {
        report_("Recovery of " + shown + " FAILED: removing " + CaretNotation(path) +
                erased.Because());
        return;
      }
      ++removed;
    }
    platform::SyncDirectoryOf(bundle).Ignore();
    report_("Recovered " + shown + ": undid an interrupted unpacking, removed " +
            std::to_string(removed) + " work files");
  }

  void Finish(const std::string& key, const std::vector<std::pair<std::string, std::string>>& work,
              const std::vector<std::pair<std::string, std::string>>& scratch) {
    const std::string bundle = BundleOf(key);
    const std::string hidden = BundleWorkName(directory_, key);
    platform::File lock;
    if (Held(hidden, &lock)) return;
    const std::string shown = CaretNotation(bundle);
    if (dry_run_) {
      std::set<std::string> taken;
      for (const auto& [path, visible] : work) {
        report_("Would recover " + shown + ": unpack " +
                CaretNotation(FreeName(directory_, visible, &taken)));
      }
      report_("Would recover " + shown + ": keep as " +
              CaretNotation(FreeKeptName(directory_, key)));
      return;
    }
    for (const auto& [path, visible] : scratch) {
      if (platform::Status erased = platform::Erase(path); !erased.Ok() && !erased.Is(ENOENT)) {
        report_("Recovery of " + shown + " FAILED: removing " + CaretNotation(path) +
                erased.Because());
        return;
      }
    }
    // A commit made by a link and a removal, cut short between them: the bundle's own name
    // is a second name of the file that left the tosser's reach.
    platform::FileIdentity at_hidden, at_bundle;
    if (platform::Identify(hidden, &at_hidden).Ok() &&
        platform::Identify(bundle, &at_bundle).Ok() && at_hidden.SameFile(at_bundle)) {
      if (platform::Status erased = platform::Erase(bundle); !erased.Ok()) {
        report_("Recovery of " + shown + " FAILED: removing " + shown + erased.Because());
        return;
      }
      platform::SyncDirectoryOf(bundle).Ignore();
    }
    bool all = true;
    for (const auto& [path, visible] : work) {
      std::string name, why;
      if (Publish(path, directory_, visible, &name, &why)) {
        report_("Recovered " + shown + ": unpacked " + CaretNotation(name));
      } else {
        report_("Recovery of " + shown + " FAILED: " + why);
        all = false;
      }
    }
    if (!all) return;
    platform::SyncDirectoryOf(hidden).Ignore();
    std::string kept, why;
    if (Keep(hidden, directory_, key, &kept, &why)) {
      report_("Recovered " + shown + ": kept as " + CaretNotation(kept));
    } else {
      report_("Recovery of " + shown + " FAILED: " + why);
    }
  }

  const std::string& directory_;
  const RecoveryReport& report_;
  const bool dry_run_;  // say what would be done, change nothing
  std::vector<std::string> names_;
};

}  // namespace

std::string FreeKeptName(const std::string& directory, const std::string& key) {
  for (int n = 0; n < kMaxNames; ++n) {
    std::string name =
        directory + key + std::string(kKeptSuffix) + (n == 0 ? "" : std::to_string(n));
    if (!platform::FileExists(name)) return name;
  }
  return {};
}

std::string NumberedName(const std::string& first, int n) {
  if (n == 0) return first;
  const ExtensionInfo ext = FindExtension(first);
  if (HasPacketExtension(first)) {
    return first.substr(0, first.size() - 4) + "-" + std::to_string(n) +
           first.substr(first.size() - 4);
  }
  return CandidateName(first, n, Text(ext.Has ? std::string_view(first).substr(ext.DotPos) : ""));
}

UnpackOutcome UnpackBundle(const LockedPacket& bundle, const std::vector<UnpackPlan>& plans,
                           const Text& extension, const std::function<bool()>& stop) {
  return Unpacking(bundle, plans, extension, stop).Run();
}

UnpackOutcome PlanUnpack(const std::string& bundle, const std::vector<UnpackPlan>& plans,
                         const Text& extension) {
  const std::string directory(platform::DirectoryPart(bundle));
  UnpackOutcome outcome;
  outcome.Result = UnpackOutcome::kUnpacked;
  std::set<std::string> taken;
  auto add = [&](size_t plan, UnpackedFile::Role role, const std::string& visible) {
    UnpackedFile file;
    file.Plan = plan;
    file.Kind = role;
    file.Path = FreeName(directory, visible, &taken);
    file.Published = !file.Path.empty();
    if (!file.Published) file.Failure = "no free name for " + CaretNotation(visible);
    outcome.Files.push_back(std::move(file));
  };
  for (size_t i = 0; i < plans.size(); ++i) {
    const UnpackPlan& plan = plans[i];
    if (plan.Action == UnpackPlan::kRename) {
      add(i, UnpackedFile::kRenamed, RenamedName(plan, extension));
      continue;
    }
    add(i, UnpackedFile::kPacket, plan.Name);
    if (plan.Action == UnpackPlan::kMoveOut) {
      add(i, UnpackedFile::kMovedOut, RenamedName(plan, extension));
    }
  }
  const std::string key = UnpackKey(platform::NamePart(bundle));
  outcome.KeptAs = FreeKeptName(directory, key);
  outcome.KeptVisible = !outcome.KeptAs.empty();
  if (!outcome.KeptVisible) {
    outcome.KeptAs = BundleWorkName(directory, key);
    outcome.KeptFailure = "no free name for " + CaretNotation(outcome.KeptAs);
  }
  return outcome;
}

void RecoverUnpacks(const std::string& directory, const RecoveryReport& report, bool dry_run) {
  UnpackRecovery(directory, report, dry_run).Run();
}

}  // namespace pak
