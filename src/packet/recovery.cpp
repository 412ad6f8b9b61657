#include "packet/recovery.h"

#include <cerrno>
#include <map>
#include <string_view>
#include <vector>

#include "packet/rewrite.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "util/file_names.h"
#include "util/text.h"

namespace pak {
namespace {

// The locks of the files of one change, held while recovery works on them.
class Locks {
 public:
  // Locks the file at path when there is one; false when another process holds it. A file
  // that is locked here already under another name counts as locked.
  bool Take(const std::string& path) {
    platform::File file;
    platform::FileIdentity identity;
    if (!platform::File::Open(path, platform::OpenMode::kReadPacket, &file).Ok() ||
        !file.Identify(&identity).Ok()) {
      return true;
    }
    for (const platform::FileIdentity& held : held_) {
      if (held.SameFile(identity)) return true;
    }
    if (file.TryLock().Is(EWOULDBLOCK)) return false;
    files_.push_back(std::move(file));
    held_.push_back(identity);
    return true;
  }

 private:
  std::vector<platform::File> files_;
  std::vector<platform::FileIdentity> held_;
};

// A regular file (not a link) at path, with its identity.
bool RegularFile(const std::string& path, platform::FileIdentity* identity) {
  return platform::Identify(path, identity, false).Ok() &&
         identity->Type == platform::FileIdentity::kRegular;
}

// The work files of one move found in a directory, by kind.
struct MoveGroup {
  std::string Keep, Out, Orig;  // full paths; empty when absent
  std::string Extension;        // of Out
};

class MoveRecovery {
 public:
  MoveRecovery(const std::string& directory, const RecoveryReport& report, bool dry_run)
      : directory_(directory), report_(report), dry_run_(dry_run) {}

  void Run() {
    std::map<std::string, MoveGroup> groups;
    std::vector<platform::DirectoryEntry> entries;
    // A directory that cannot be read holds nothing to recover; the walk over it says why.
    platform::SearchDirectory(directory_, "*", platform::kAttrHidden, &entries).Ignore();
    for (const platform::DirectoryEntry& entry : entries) {
      names_.push_back(entry.Name);
      MoveWorkFile work = ParseMoveWorkName(entry.Name);
      if (work.Type == MoveWorkFile::kNone) continue;
      platform::FileIdentity identity;
      const std::string path = directory_ + entry.Name;
      if (!RegularFile(path, &identity)) continue;
      MoveGroup& group = groups[work.Key];
      if (work.Type == MoveWorkFile::kKeep) group.Keep = path;
      if (work.Type == MoveWorkFile::kOrig) group.Orig = path;
      if (work.Type == MoveWorkFile::kOut) {
        group.Out = path;
        group.Extension = work.Extension;
      }
    }
    for (const auto& [key, group] : groups) Resolve(key, group);
    for (const platform::DirectoryEntry& entry : entries) RemoveOldWorkFile(entry.Name);
  }

 private:
  // The packet a key belongs to: the name itself, or the packet whose shortened name it is.
  std::string PacketOf(const std::string& key) const {
    for (const std::string& name : names_) {
      if (name[0] != '.' && MoveWorkKey(name) == key) return directory_ + name;
    }
    return directory_ + key;
  }

  void Resolve(const std::string& key, const MoveGroup& group) {
    const std::string packet = PacketOf(key);
    Locks locks;
    for (const std::string* path : {&packet, &group.Keep, &group.Out, &group.Orig}) {
      if (!path->empty() && !locks.Take(*path)) return;  // a live process is at work
    }
    const std::string shown = CaretNotation(packet);
    platform::FileIdentity keep, orig;
    bool has_keep = !group.Keep.empty() && RegularFile(group.Keep, &keep);
    bool has_orig = !group.Orig.empty() && RegularFile(group.Orig, &orig);
    if (!group.Out.empty() && (!has_keep || (has_orig && keep.SameFile(orig)))) {
      // Past the commit point: the packet was replaced, the moved messages wait for their
      // name. The old packet's remaining names go first.
      if (has_keep) Remove(shown, group.Keep);
      if (has_orig) Remove(shown, group.Orig);
      Publish(packet, group);
      return;
    }
    // Before it: the packet is whole. The moved messages' copy goes first.
    std::string removed;
    for (const std::string* path : {&group.Out, &group.Keep, &group.Orig}) {
      if (path->empty()) continue;
      if (!Remove(shown, *path)) return;
      removed += (removed.empty() ? "" : ", ") + CaretNotation(*path);
    }
    report_(dry_run_ ? "Would recover " + shown + ": undo an interrupted move, removing " + removed
                     : "Recovered " + shown + ": undid an interrupted move, removed " + removed);
  }

  // Gives the moved messages the first free visible name, as the move would have.
  void Publish(const std::string& packet, const MoveGroup& group) {
    const Text extension(group.Extension);
    for (int failed = 0; failed < kMaxNames; ++failed) {
      const std::string name = CandidateName(packet, failed, extension);
      if (platform::FileExists(name)) continue;
      if (dry_run_) {
        report_("Would recover " + CaretNotation(packet) + ": finish moving bad messages to " +
                CaretNotation(name));
        return;
      }
      platform::Status renamed = platform::RenameNoReplace(group.Out, name);
      if (renamed.Is(EEXIST)) continue;
      if (!renamed.Ok()) {
        report_("Recovery of " + CaretNotation(packet) + " FAILED: rename of " +
                CaretNotation(group.Out) + " to " + CaretNotation(name) + renamed.Because());
        return;
      }
      platform::SyncDirectoryOf(name).Ignore();
      report_("Recovered " + CaretNotation(packet) + ": finished moving bad messages to " +
              CaretNotation(name));
      return;
    }
    report_("Recovery of " + CaretNotation(packet) + " FAILED: no free name for " +
            CaretNotation(group.Out));
  }

  bool Remove(const std::string& shown_packet, const std::string& path) {
    if (dry_run_) return true;
    platform::Status erased = platform::Erase(path);
    if (erased.Ok() || erased.Is(ENOENT)) return true;
    report_("Recovery of " + shown_packet + " FAILED: removing " + CaretNotation(path) + ": " +
            erased.Reason());
    return false;
  }

  // ".NAME.XXXXXX": the rewritten copy that the earlier move wrote beside NAME, left by a
  // move that never reached its rename (after it, the name was gone). NAME is whole.
  void RemoveOldWorkFile(const std::string& name) {
    if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') return;
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
      char c = name[i];
      bool alphanumeric =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!alphanumeric) return;
    }
    const std::string packet_name = name.substr(1, name.size() - 8);
    bool beside_packet = false;
    for (const std::string& other : names_) beside_packet = beside_packet || other == packet_name;
    platform::FileIdentity identity;
    const std::string path = directory_ + name;
    if (!beside_packet || !RegularFile(path, &identity)) return;
    Locks locks;
    if (!locks.Take(directory_ + packet_name) || !locks.Take(path)) return;
    const std::string shown = CaretNotation(directory_ + packet_name);
    if (Remove(shown, path)) {
      report_((dry_run_ ? "Would recover " + shown + ": remove old work file "
                        : "Recovered " + shown + ": removed old work file ") +
              CaretNotation(path));
    }
  }

  const std::string& directory_;
  const RecoveryReport& report_;
  const bool dry_run_;  // say what would be done, change nothing
  std::vector<std::string> names_;
};

}  // namespace

void RecoverMoves(const std::string& directory, const RecoveryReport& report, bool dry_run) {
  MoveRecovery(directory, report, dry_run).Run();
}

void RecoverTrim(const std::string& path, const RecoveryReport& report) {
  const std::string work = ReplaceExtension(path, "$$$");
  const std::string backup = ReplaceExtension(path, "BAK");
  if (work == path || backup == path) return;
  platform::FileIdentity packet_id, work_id, backup_id;
  const bool has_packet = platform::Identify(path, &packet_id).Ok();
  const bool has_work = RegularFile(work, &work_id);
  const bool has_backup = RegularFile(backup, &backup_id);
  if (!has_work && !(has_backup && has_packet && backup_id.SameFile(packet_id))) return;
  Locks locks;
  if (!locks.Take(path) || !locks.Take(work) || !locks.Take(backup)) return;
  const std::string shown = CaretNotation(path);
  auto remove = [&](const std::string& name, const std::string& what) {
    platform::Status erased = platform::Erase(name);
    if (erased.Ok()) {
      report("Recovered " + shown + ": removed " + what + " " + CaretNotation(name));
      return true;
    }
    report("Recovery of " + shown + " FAILED: removing " + CaretNotation(name) + ": " +
           erased.Reason());
    return false;
  };
  if (has_work && !has_packet && has_backup && !work_id.SameFile(backup_id)) {
    // Cut short between the two renames: the packet is whole under its backup name.
    platform::Status back = platform::RenameNoReplace(backup, path);
    if (!back.Ok()) {
      report("Recovery of " + shown + " FAILED: rename of " + CaretNotation(backup) + " to " +
             shown + back.Because());
      return;
    }
    report("Recovered " + shown + " from " + CaretNotation(backup));
    remove(work, "work file");
    return;
  }
  if (has_work && !remove(work, "work file")) return;
  // A second name of the packet itself is the link of a trim that did not commit.
  if (has_backup && has_packet && backup_id.SameFile(packet_id)) {
    remove(backup, "second name");
  }
}

}  // namespace pak
