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
//     when that is taken the next free one of its form (UnpackedNames: for 0000abcd.pkt the
//     next free eight-digit number, 0000abce.pkt ..., which tossers take; P.SF1 ... as for
//     a renamed packet).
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
//    may still name the same file as .B.sift-bundle (or, in a copy of the inbound, a file
//    of the same bytes): that second name goes first. A work file whose bytes are visible
//    already (a rename by link cut short) is removed rather than given a second name.
//
// A new bundle that arrives under the name B meanwhile changes none of this: the state is
// in the hidden names. The commit rename is checked to have moved the file that was read
// (a bundle delivered under B in the instant before it is given its name back, and the
// unpacking undone). The unpacking holds the locks of B and of every work file until it
// ends, and recovery takes them all (B under either name) before it touches a group, so it
// never takes the files of an unpacking that a live process is making. Work files without
// their bundle under either name are left alone. A name too long to carry the suffixes is
// shortened with a hash, as the work names of moves are (work_names.h).
//
// A bundle that holds anything besides packets, a packet name that is not plain (bundle.h),
// or packets of more than kMaxUnpackedBundle in all are never unpacked: the caller renames such a
// bundle whole, as a packet is renamed.

#include "inbound/unpack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "bundle/bundle.h"
#include "inbound/packet_copy.h"
#include "inbound/rewrite.h"
#include "inbound/work_names.h"
#include "packet/buffered_stream.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "util/file_names.h"
#include "util/numbers.h"

namespace pak {
namespace {

// The key that pairs work names with a bundle.
std::string KeyOf(const std::string& bundle) {
  return WorkKey(platform::NamePart(bundle));
}

WorkName EntryWork(const std::string& key, uint32_t entry, const std::string& visible) {
  WorkName work;
  work.Type = visible.empty() ? WorkName::kUnpackScratch : WorkName::kUnpackEntry;
  work.Key = key;
  work.Entry = entry;
  work.Visible = visible;
  return work;
}

std::string BundleWorkName(const std::string& directory, const std::string& key) {
  WorkName work;
  work.Type = WorkName::kBundle;
  work.Key = key;
  return WorkPath(directory, work);
}

// The name a packet of the plan gets when it is renamed, or when its bad messages move:
// P.SFT for P.PKT.
std::string RenamedName(const UnpackPlan& plan, const Text& extension) {
  return std::string(platform::NamePart(CandidateName(plan.Name, 0, extension)));
}

// For a dry run: the name of those UnpackedNames makes of visible (in directory) that
// Publish would give the file at work (none when it is not there yet), among those not in
// *taken, which gets it; empty when there is none.
std::string FreeName(const std::string& work, const std::string& directory,
                     const std::string& visible, std::set<std::string>* taken) {
  int n = 0;
  std::string name = NameToGive(work, UnpackedNames(directory, visible), &n, true, {},
                                [taken](const std::string& it) { return taken->count(it) != 0; });
  if (!name.empty()) taken->insert(name);
  return name;
}

// Gives the file at work the first free name of series; its name in *path. On failure *why
// says why. With same_bytes, a name that holds the same bytes already counts as the file's
// own (work_names.h).
bool GiveOwnName(const std::string& work, const NameSeries& series, bool same_bytes,
                 std::string* path, std::string* why) {
  const NameOutcome named = GiveName(work, series, 0, {}, same_bytes);
  switch (named.Result) {
    case NameOutcome::kGiven:
      *path = named.Name;
      return true;
    case NameOutcome::kFailed:
      *why = "rename of " + CaretNotation(named.Error.Message());
      return false;
    case NameOutcome::kNoName:
      break;
  }
  *why = "no free name for " + CaretNotation(work);
  return false;
}

// Gives the file at work the first free of the names UnpackedNames makes of visible (in
// directory); its visible path in *path.
bool Publish(const std::string& work, const std::string& directory, const std::string& visible,
             bool same_bytes, std::string* path, std::string* why) {
  return GiveOwnName(work, UnpackedNames(directory, visible), same_bytes, path, why);
}

// Gives the bundle under its work name its kept name; *kept is the name it has afterwards.
// A flush of the directory after it that fails goes to *unflushed (FlushAfterStep).
bool Keep(const std::string& work, const std::string& directory, const std::string& key,
          bool same_bytes, std::string* kept, std::string* why, platform::Status* unflushed) {
  *kept = work;
  if (!GiveOwnName(work, KeptNames(directory, key), same_bytes, kept, why)) return false;
  FlushAfterStep(*kept, unflushed);
  return true;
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
        key_(KeyOf(bundle.Path())) {}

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
  // Opens a work file of entry (a scratch file when visible is empty) and locks it until
  // the unpacking ends, so that no other run takes it for a leftover.
  std::unique_ptr<BufferedStream> CreateWorkFile(uint32_t entry, const std::string& visible);
  bool Finish(Work* work);
  bool WriteEntry(BundleReader& reader, size_t index);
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
  std::vector<std::string> visible_;   // the name each of outcome_.Files is to take
  std::vector<platform::File> locks_;  // of the work files
};

std::unique_ptr<BufferedStream> Unpacking::CreateWorkFile(uint32_t entry,
                                                          const std::string& visible) {
  const WorkName work = EntryWork(key_, entry, visible);
  const std::string path = WorkPath(directory_, work);
  if (!RoundTrips(work)) {
    // A name that would read as another program's work (an entry named sift-out.PKT).
    error_ = "no work name for " + CaretNotation(visible) + ": it reads as another";
    return nullptr;
  }
  auto stream = std::make_unique<BufferedStream>(path, StreamMode::kCreateNew, kStreamBufferSize);
  if (!stream->IsOpen()) {
    error_ = "creating " + CaretNotation(stream->OpenStatus().Message());
    return nullptr;
  }
  stream->Lock().Ignore();
  platform::File lock;
  if (stream->HostFile().Duplicate(&lock).Ok()) locks_.push_back(std::move(lock));
  return stream;
}

bool Unpacking::Create(size_t plan, UnpackedFile::Role role, const std::string& visible,
                       Work* work) {
  work->Stream = CreateWorkFile(plans_[plan].Entry, visible);
  if (!work->Stream) return false;
  UnpackedFile file;
  file.Plan = plan;
  file.Kind = role;
  file.Path = work->Stream->Path();
  work->File = outcome_.Files.size();
  outcome_.Files.push_back(std::move(file));
  visible_.push_back(visible);
  return true;
}

// Flushes a written work file to the disk and closes it.
bool Unpacking::Finish(Work* work) {
  if (!work->Stream) return true;
  BufferedStream& stream = *work->Stream;
  bool ok = stream.CopyModeFrom(bundle_.HostFile()) && stream.Sync() && stream.Close();
  if (!ok) error_ = "writing " + CaretNotation(stream.WriteStatus().Message());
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
      error_ = "its packets add up to more than " + AmountText(kMaxUnpackedBundle);
      return false;
    }
    out.Write(block, got);
    if (out.Failed()) {
      error_ = "writing " + CaretNotation(out.WriteStatus().Message());
      return false;
    }
  }
}

bool Unpacking::WriteEntry(BundleReader& reader, size_t index) {
  const UnpackPlan& plan = plans_[index];
  const std::string renamed = RenamedName(plan, extension_);
  if (plan.Verdict == PacketAction::kRename) {
    if (!Create(index, UnpackedFile::kRenamed, renamed, &keep_)) return false;
  } else if (!Create(index, UnpackedFile::kPacket, plan.Name, &keep_)) {
    return false;
  }
  if (plan.Verdict == PacketAction::kMoveOut) {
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
  {
    std::unique_ptr<BufferedStream> whole = CreateWorkFile(plan.Entry, std::string());
    if (!whole) return false;
    scratch_ = whole->Path();
    if (!CopyAsItIs(reader, plan, *whole)) return false;
    if (!whole->Close()) {
      error_ = "writing " + CaretNotation(whole->WriteStatus().Message());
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
      error_ = "writing " + CaretNotation(copy.Error.Message());
      return false;
    case CopyOutcome::kNoPacket:
      error_ = plan.Shown + " is no packet";
      return false;
    case CopyOutcome::kReadFailed:
      error_ = "reading " + CaretNotation(copy.Error.Message());
      return false;
  }
  source.Close();
  if (platform::Status erased = platform::Erase(scratch_); !erased.Ok()) {
    error_ = "removing " + CaretNotation(erased.Message());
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
  // The names of the work files reach the disk before the bundle leaves the tosser's reach.
  if (platform::Status synced = platform::SyncDirectoryOf(bundle_.Path()); !synced.Ok()) {
    return RollBack(UnpackOutcome::kNotUnpacked,
                    "flushing the directory of " + CaretNotation(synced.Message()));
  }

  if (platform::Status check = bundle_.CheckUnchanged(); !check.Ok()) {
    if (check.Is(ENOENT)) return RollBack(UnpackOutcome::kChanged, "it was removed");
    if (check.Is(ESTALE)) return RollBack(UnpackOutcome::kChanged, "it changed while it was read");
    return RollBack(UnpackOutcome::kNotUnpacked, "checking it" + check.Because());
  }
  const std::string hidden = BundleWorkName(directory_, key_);
  if (platform::Status renamed = platform::RenameNoReplace(bundle_.Path(), hidden); !renamed.Ok()) {
    if (renamed.Is(ENOENT)) return RollBack(UnpackOutcome::kChanged, "it was removed");
    return RollBack(UnpackOutcome::kNotUnpacked, "rename of " + CaretNotation(renamed.Message()));
  }
  // The rename took whatever had the name at that instant: it must be the bundle that was
  // read, or it goes back and the unpacking is undone.
  platform::FileIdentity moved;
  if (!platform::Identify(hidden, &moved).Ok() || !moved.Unchanged(bundle_.Identity())) {
    if (platform::Status back = platform::RenameNoReplace(hidden, bundle_.Path()); !back.Ok()) {
      // Another program's bundle is out of the tosser's reach under the work name, which the
      // next run finishes as this unpacking: the copies stay.
      outcome_.Result = UnpackOutcome::kChanged;
      outcome_.Error =
          "another file took its name, left as " + CaretNotation(hidden) + back.Because();
      outcome_.Files.clear();
      return outcome_;
    }
    return RollBack(UnpackOutcome::kChanged, "it changed while it was read");
  }
  FlushAfterStep(hidden, &outcome_.Unflushed);

  // Past the commit point: the packets get their names.
  outcome_.Result = UnpackOutcome::kUnpacked;
  bool all = true;
  for (size_t i = 0; i < outcome_.Files.size(); ++i) {
    UnpackedFile& file = outcome_.Files[i];
    std::string visible;
    if (Publish(file.Path, directory_, visible_[i], false, &visible, &file.Failure)) {
      file.Path = visible;
      file.Published = true;
    } else {
      all = false;
    }
  }
  FlushAfterStep(hidden, &outcome_.Unflushed);
  outcome_.KeptAs = hidden;
  if (!all) {
    outcome_.KeptFailure = "its packets do not all have their names yet";
  } else {
    outcome_.KeptVisible = Keep(hidden, directory_, key_, false, &outcome_.KeptAs,
                                &outcome_.KeptFailure, &outcome_.Unflushed);
  }
  return outcome_;
}

// Finishes or undoes the unpackings of one directory.
class UnpackRecovery {
 public:
  UnpackRecovery(const std::string& directory, const RecoveryReport& report, bool dry_run)
      : directory_(directory), report_(report), dry_run_(dry_run) {}

  // Gives the number of unpackings it could not finish or undo.
  int Run() {
    std::map<std::string, Group> groups;
    // A directory that cannot be read holds nothing to recover that could be reached; the
    // scan of its file set says so.
    std::vector<platform::DirectoryEntry> entries;
    platform::SearchDirectory(directory_, {}, platform::kAttrHidden, &entries).Ignore();
    for (const platform::DirectoryEntry& entry : entries) {
      names_.push_back(entry.Name);
      const WorkName work = ParseWorkName(entry.Name);
      if (work.Type != WorkName::kUnpackEntry && work.Type != WorkName::kUnpackScratch &&
          work.Type != WorkName::kBundle) {
        continue;
      }
      platform::FileIdentity identity;
      const std::string path = directory_ + entry.Name;
      if (!platform::Identify(path, &identity, false).Ok() ||
          identity.Type != platform::FileIdentity::kRegular) {
        continue;
      }
      Group& group = groups[work.Key];
      if (work.Type == WorkName::kBundle) group.Committed = true;
      // A scratch file is never published: it goes in either state.
      if (work.Type == WorkName::kUnpackScratch) group.Scratch.emplace_back(path, "");
      if (work.Type == WorkName::kUnpackEntry) group.Work.emplace_back(path, work.Visible);
    }
    for (auto& [key, group] : groups) {
      if (group.Committed) {
        Finish(key, group);
      } else {
        Undo(key, group);
      }
    }
    return unresolved_;
  }

 private:
  struct Group {
    std::vector<std::pair<std::string, std::string>> Work;  // work path, visible name
    std::vector<std::pair<std::string, std::string>> Scratch;
    bool Committed = false;
  };

  // The bundle's visible name: the key itself, or the name it is the shortened form of.
  std::string BundleOf(const std::string& key) const {
    for (const std::string& name : names_) {
      if (name[0] != '.' && name != key && WorkKey(name) == key) return directory_ + name;
    }
    return directory_ + key;
  }

  // Takes the locks of the bundle (at each of names) and of every work file of the group;
  // false when a live process holds any of them.
  bool Lock(const Group& group, std::initializer_list<std::string> names) {
    for (const std::string& name : names) {
      if (!locks_.Take(name)) return false;
    }
    for (const auto* files : {&group.Work, &group.Scratch}) {
      for (const auto& [path, visible] : *files) {
        if (!locks_.Take(path)) return false;
      }
    }
    return true;
  }

  void Undo(const std::string& key, const Group& group) {
    locks_ = FileLocks();
    const std::string bundle = BundleOf(key);
    // Work files without their bundle are no unpacking this program can pair them with.
    if (!platform::FileExists(bundle)) return;
    if (!Lock(group, {bundle})) return;
    std::vector<std::string> work;
    for (const auto* files : {&group.Work, &group.Scratch}) {
      for (const auto& [path, visible] : *files) work.push_back(path);
    }
    const std::string shown = CaretNotation(bundle);
    if (dry_run_) {
      report_("Would recover " + shown + ": undo an interrupted unpacking, removing " +
              std::to_string(work.size()) + " work files");
      return;
    }
    int removed = 0;
    for (const std::string& path : work) {
      platform::Status erased = platform::Erase(path);
      if (!erased.Ok() && !erased.Is(ENOENT)) {
        return Fail(shown, "removing " + CaretNotation(erased.Message()), group, {bundle});
      }
      ++removed;
    }
    Flush(bundle);
    report_("Recovered " + shown + ": undid an interrupted unpacking, removed " +
            std::to_string(removed) + " work files");
  }

  void Finish(const std::string& key, const Group& group) {
    const std::string bundle = BundleOf(key);
    const std::string hidden = BundleWorkName(directory_, key);
    locks_ = FileLocks();
    if (!Lock(group, {hidden, bundle})) return;
    const std::string shown = CaretNotation(bundle);
    // A commit made by a link and a removal, cut short between them: the bundle's own name
    // is a second name of the file that left the tosser's reach (in a copy of the inbound,
    // a file of the same bytes).
    const bool second_name = platform::FileExists(bundle) && SameBytes(hidden, bundle);
    if (dry_run_) {
      if (second_name) report_("Would recover " + shown + ": remove " + shown);
      std::set<std::string> taken;
      for (const auto& [path, visible] : group.Work) {
        report_("Would recover " + shown + ": unpack " +
                CaretNotation(FreeName(path, directory_, visible, &taken)));
      }
      int n = 0;
      report_("Would recover " + shown + ": keep as " +
              CaretNotation(NameToGive(hidden, KeptNames(directory_, key), &n, true)));
      return;
    }
    for (const auto& [path, visible] : group.Scratch) {
      if (platform::Status erased = platform::Erase(path); !erased.Ok() && !erased.Is(ENOENT)) {
        return Fail(shown, "removing " + CaretNotation(erased.Message()), group, {hidden, bundle});
      }
    }
    if (second_name) {
      if (platform::Status erased = platform::Erase(bundle); !erased.Ok()) {
        return Fail(shown, "removing " + CaretNotation(erased.Message()), group, {hidden, bundle});
      }
      Flush(bundle);
      report_("Recovered " + shown + ": removed " + shown);
    }
    bool all = true;
    for (const auto& [path, visible] : group.Work) {
      std::string name, why;
      if (Publish(path, directory_, visible, true, &name, &why)) {
        report_("Recovered " + shown + ": unpacked " + CaretNotation(name));
      } else {
        report_("Recovery of " + shown + " FAILED: " + why);
        all = false;
      }
    }
    if (!all) {
      ++unresolved_;  // each work file that keeps its work name was named
      return;
    }
    Flush(hidden);
    std::string kept, why;
    platform::Status unflushed;
    const bool named = Keep(hidden, directory_, key, true, &kept, &why, &unflushed);
    if (!unflushed.Ok()) report_(UnflushedLine(unflushed));
    if (named) {
      report_("Recovered " + shown + ": kept as " + CaretNotation(kept));
    } else {
      Fail(shown, why, group, {hidden});
    }
  }

  // A step that failed: the unpacking stays as it is for the next run, its files that are
  // still there named (the bundle at each of names, the work files).
  void Fail(const std::string& shown, const std::string& why, const Group& group,
            std::initializer_list<std::string> names) {
    ++unresolved_;
    std::vector<std::string> kept;
    auto keep = [&kept](const std::string& path) {
      if (platform::FileExists(path)) kept.push_back(path);
    };
    for (const std::string& name : names) keep(name);
    for (const auto* files : {&group.Work, &group.Scratch}) {
      for (const auto& [path, visible] : *files) keep(path);
    }
    report_("Recovery of " + shown + " FAILED: " + why + KeptFiles(kept));
  }

  // Flushes the directory after a step; a failure is told, and the recovery goes on.
  void Flush(const std::string& name) const { FlushAfterStep(name, report_); }

  const std::string& directory_;
  const RecoveryReport& report_;
  const bool dry_run_;  // say what would be done, change nothing
  std::vector<std::string> names_;
  FileLocks locks_;     // of the group at work
  int unresolved_ = 0;  // unpackings not finished or undone
};

}  // namespace

std::string FreeKeptName(const std::string& directory, const std::string& key) {
  int n = 0;
  return FirstFreeName(KeptNames(directory, key), &n);
}

std::string NumberedName(const std::string& first, int n) {
  return UnpackedNames("", first)(n);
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
    file.Path = FreeName(std::string(), directory, visible, &taken);
    file.Published = !file.Path.empty();
    if (!file.Published) file.Failure = "no free name for " + CaretNotation(visible);
    outcome.Files.push_back(std::move(file));
  };
  for (size_t i = 0; i < plans.size(); ++i) {
    const UnpackPlan& plan = plans[i];
    if (plan.Verdict == PacketAction::kRename) {
      add(i, UnpackedFile::kRenamed, RenamedName(plan, extension));
      continue;
    }
    add(i, UnpackedFile::kPacket, plan.Name);
    if (plan.Verdict == PacketAction::kMoveOut) {
      add(i, UnpackedFile::kMovedOut, RenamedName(plan, extension));
    }
  }
  const std::string key = KeyOf(bundle);
  outcome.KeptAs = FreeKeptName(directory, key);
  outcome.KeptVisible = !outcome.KeptAs.empty();
  if (!outcome.KeptVisible) {
    outcome.KeptAs = BundleWorkName(directory, key);
    outcome.KeptFailure = "no free name for " + CaretNotation(outcome.KeptAs);
  }
  return outcome;
}

int RecoverUnpacks(const std::string& directory, const RecoveryReport& report, bool dry_run) {
  return UnpackRecovery(directory, report, dry_run).Run();
}

}  // namespace pak
