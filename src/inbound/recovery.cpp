#include "inbound/recovery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "inbound/rewrite.h"
#include "inbound/unpack.h"
#include "inbound/work_names.h"
#include "packet/buffered_stream.h"
#include "packet/packet_file.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "util/file_names.h"
#include "util/text.h"

namespace pak {
namespace {

// What a name stands for, looked at without following a link.
struct Named {
  std::string Path;
  bool Exists = false;   // the name exists, whatever it names
  bool Regular = false;  // it names a regular file
  platform::FileIdentity Id;
};

Named Look(const std::string& path) {
  Named named;
  named.Path = path;
  if (path.empty() || !platform::Identify(path, &named.Id, false).Ok()) return named;
  named.Exists = true;
  named.Regular = named.Id.Type == platform::FileIdentity::kRegular;
  return named;
}

// Whether two names hold the same packet: one file, or two files of the same bytes (a copy
// of the inbound turns a second name into a second file).
bool Same(const Named& a, const Named& b) {
  return a.Regular && b.Regular && (a.Id.SameFile(b.Id) || SameBytes(a.Path, b.Path));
}

bool SameFile(const Named& a, const Named& b) {
  return a.Regular && b.Regular && a.Id.SameFile(b.Id);
}

// The listing of one directory and the lines and removals of its recovery.
class Directory {
 public:
  Directory(const std::string& directory, const RecoveryReport& report, bool dry_run)
      : path_(directory), report_(report), dry_run_(dry_run) {
    // A directory that cannot be read holds nothing to recover; the walk over it says why.
    std::vector<platform::DirectoryEntry> entries;
    platform::SearchDirectory(directory, {}, platform::kAttrHidden, &entries).Ignore();
    for (platform::DirectoryEntry& entry : entries) names_.push_back(std::move(entry.Name));
  }

  const std::string& Path() const { return path_; }
  const std::vector<std::string>& Names() const { return names_; }
  bool DryRun() const { return dry_run_; }
  // The changes left as they were for the sysop, or whose recovery failed, so far.
  int Unresolved() const { return unresolved_; }

  // The files of the change at hand: those of them still there are named in the line of a
  // step that fails.
  void Begin(std::initializer_list<const Named*> files) const {
    change_.clear();
    for (const Named* file : files) {
      if (!file->Path.empty()) change_.push_back(file->Path);
    }
  }

  // The packet or bundle a work name's key pairs with: the visible name whose key it is,
  // or (when there is none) the name the key stands for.
  std::string OwnerOf(const std::string& key) const {
    for (const std::string& name : names_) {
      if (name[0] != '.' && name != key && WorkKey(name) == key) return path_ + name;
    }
    return path_ + key;
  }

  // One line: what was done, or in a dry run what would be done.
  void Say(const std::string& done, const std::string& would) const {
    report_(dry_run_ ? would : done);
  }
  // A step that failed: the change stays as it is for the next run, its files named.
  void Fail(const std::string& shown, const std::string& why) const {
    ++unresolved_;
    std::vector<std::string> kept;
    for (const std::string& path : change_) {
      if (Look(path).Exists) kept.push_back(path);
    }
    report_("Recovery of " + shown + " FAILED: " + why + KeptFiles(kept));
  }
  // Flushes the directory after a step; a failure is told, and the recovery goes on.
  void Flush(const std::string& name) const { FlushAfterStep(name, report_); }
  // The files of a change that are left as they are, and why.
  void Doubt(const std::string& shown, const std::string& why,
             std::initializer_list<const Named*> kept) const {
    ++unresolved_;
    std::vector<std::string> names;
    for (const Named* named : kept) {
      if (named->Exists) names.push_back(named->Path);
    }
    report_("Recovery of " + shown + " left for the sysop: " + why + KeptFiles(names));
  }

  // Removes a name (nothing in a dry run); false, with a line, when that failed.
  bool Remove(const std::string& shown, const std::string& path) const {
    if (dry_run_) return true;
    platform::Status erased = platform::Erase(path);
    if (erased.Ok() || erased.Is(ENOENT)) return true;
    Fail(shown, "removing " + CaretNotation(erased.Message()));
    return false;
  }
  // Renames without replacing (nothing in a dry run); false, with a line, when that failed.
  bool Rename(const std::string& shown, const std::string& from, const std::string& to) const {
    if (dry_run_) return true;
    platform::Status renamed = platform::RenameNoReplace(from, to);
    if (renamed.Ok()) {
      Flush(to);
      return true;
    }
    Fail(shown, "rename of " + CaretNotation(renamed.Message()));
    return false;
  }

 private:
  const std::string& path_;
  const RecoveryReport& report_;
  const bool dry_run_;
  std::vector<std::string> names_;
  mutable std::vector<std::string> change_;
  mutable int unresolved_ = 0;
};

// Each message of the packet at path, as the hash and length of its bytes (the texts of
// messages may be longer than memory).
std::multiset<std::pair<uint64_t, uint64_t>> MessagesOf(const std::string& path) {
  std::multiset<std::pair<uint64_t, uint64_t>> messages;
  BufferedStream stream(path, StreamMode::kRead, kStreamBufferSize);
  BufferedStream bytes(path, StreamMode::kRead, kStreamBufferSize);
  PacketFile packet(stream);
  if (!packet.Open()) return messages;
  PacketMessage message;
  for (uint64_t start = stream.Position(); packet.ReadMessage(message); start = stream.Position()) {
    const uint64_t end = stream.Position();
    uint64_t hash = 14695981039346656037ull;
    bytes.Seek(start);
    uint8_t block[4096];
    for (uint64_t at = start; at < end;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof block, end - at));
      bytes.Read(block, n);
      for (size_t i = 0; i < n; ++i) hash = (hash ^ block[i]) * 1099511628211ull;
      at += n;
    }
    messages.emplace(hash, end - start);
  }
  return messages;
}

// Whether the n bytes of a at a_at are those of b at b_at.
bool SameRange(BufferedStream& a, uint64_t a_at, BufferedStream& b, uint64_t b_at, uint64_t n) {
  a.Seek(a_at);
  b.Seek(b_at);
  uint8_t block_a[4096], block_b[4096];
  while (n > 0) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(sizeof block_a, n));
    if (!a.Read(block_a, step) || !b.Read(block_b, step) ||
        std::memcmp(block_a, block_b, step) != 0) {
      return false;
    }
    n -= step;
  }
  return true;
}

// Whether the file part holds nothing that the packet whole does not, as paktrim's copy of
// a packet holds it, whatever stopped the copy: whole's header, some of whole's messages in
// their order and whole's tail, byte for byte, all of it possibly cut short at its end. The
// packet paktrim writes of its copy is such a file of that copy too; another program's file
// of that name is not.
bool HoldsNothingElse(const Named& part, const Named& whole) {
  if (!part.Regular || !whole.Regular) return false;
  if (SameFile(part, whole)) return true;
  BufferedStream copy(part.Path, StreamMode::kRead, kStreamBufferSize);
  BufferedStream stream(whole.Path, StreamMode::kRead, kStreamBufferSize);
  BufferedStream bytes(whole.Path, StreamMode::kRead, kStreamBufferSize);
  const uint64_t size = copy.Size(), whole_size = bytes.Size();
  if (!copy.IsOpen() || !bytes.IsOpen()) return false;
  // Compares the next bytes of the copy, up to n of them, with whole's at from; false when
  // they differ. *done when the copy ended within them.
  uint64_t at = 0;
  bool done = false;
  auto take = [&](uint64_t from, uint64_t n) {
    n = std::min(n, size - at);
    if (!SameRange(copy, at, bytes, from, n)) return false;
    at += n;
    done = at == size;
    return true;
  };
  PacketFile packet(stream);
  if (!packet.Open()) return take(0, whole_size) && done;
  if (!take(0, stream.Position())) return false;
  PacketMessage message;
  uint64_t start = stream.Position();
  for (; !done && packet.ReadMessage(message); start = stream.Position()) {
    take(start, stream.Position() - start);  // when its bytes differ, a message left out
  }
  // The tail: from the record that ended the packet to its end.
  return done || (take(start, whole_size - start) && done);
}

// Where the moved messages of out are: nowhere (out holds not even a header: its data
// never reached the disk), still all in the packet (the move never passed its commit
// point), in none of its messages (it did), or some here and some there.
enum class MovedMessages { kNone, kInPacket, kGone, kMixed };
MovedMessages WhereMoved(const Named& out, const Named& packet) {
  if (out.Id.Size < 58) return MovedMessages::kNone;
  const auto moved = MessagesOf(out.Path);
  if (moved.empty()) return MovedMessages::kGone;
  const auto kept = MessagesOf(packet.Path);
  size_t found = 0;
  for (const auto& message : moved) found += kept.count(message) != 0 ? 1 : 0;
  if (found == moved.size()) return MovedMessages::kInPacket;
  return found == 0 ? MovedMessages::kGone : MovedMessages::kMixed;
}

// The work files of one move found in a directory.
struct MoveGroup {
  std::string Keep, Out, Orig, Swap;  // full paths; empty when absent
  std::string Extension;              // of Out
};

std::map<std::string, MoveGroup> MoveGroups(const Directory& dir) {
  std::map<std::string, MoveGroup> groups;
  for (const std::string& name : dir.Names()) {
    const WorkName work = ParseWorkName(name);
    const bool ours = work.Type == WorkName::kMoveKeep || work.Type == WorkName::kMoveOut ||
                      work.Type == WorkName::kMoveOrig || work.Type == WorkName::kSwap;
    const std::string path = dir.Path() + name;
    if (!ours || !Look(path).Regular) continue;
    MoveGroup& group = groups[work.Key];
    if (work.Type == WorkName::kMoveKeep) group.Keep = path;
    if (work.Type == WorkName::kMoveOrig) group.Orig = path;
    if (work.Type == WorkName::kSwap) group.Swap = path;
    if (work.Type == WorkName::kMoveOut) {
      group.Out = path;
      group.Extension = work.Extension;
    }
  }
  return groups;
}

// paktrim's names of the packet at path.
std::string TrimWork(const std::string& path) {
  return ReplaceExtension(path, "$$$");
}
std::string TrimBackup(const std::string& path) {
  return ReplaceExtension(path, "BAK");
}
// The extension of a name of paktrim's ("$$$" or "BAK"); empty for any other name.
std::string_view TrimExtension(const std::string& name) {
  const ExtensionInfo info = FindExtension(name);
  const std::string_view ext = info.Has ? std::string_view(name).substr(info.DotPos) : "";
  return ext == "$$$" || ext == "BAK" ? ext : std::string_view();
}

// Whether a swap name alone belongs to a trim of its packet rather than to a move.
bool SwapOfTrim(const std::string& packet) {
  return platform::FileExists(TrimWork(packet)) || platform::FileExists(TrimBackup(packet));
}

// Where the file system cannot rename without replacing, a packet gets its name back from
// its swap name by a link and the removal of the swap name: a kill between the two leaves
// both names on one file (or, in a copy of the inbound, on two files of the same bytes). The
// swap name goes then, and *swap is looked at as gone; true when that failed.
bool BackFromSwap(const Directory& dir, const std::string& shown, const Named& packet,
                  Named* swap) {
  if (!swap->Regular || !Same(*swap, packet)) return false;
  if (!dir.Remove(shown, swap->Path)) return true;
  dir.Say("Recovered " + shown + " from " + CaretNotation(swap->Path),
          "Would recover " + shown + " from " + CaretNotation(swap->Path));
  *swap = Named();
  return false;
}

// One interrupted move. The copies (keep, out) are made before the packet changes and are
// removed, out first, when the move is undone; the old packet is orig (a second name made
// before the swap) or swap (its name for the instant the copy takes its place).
class MoveRecovery {
 public:
  MoveRecovery(const Directory& dir, const std::string& key, const MoveGroup& group)
      : dir_(dir), group_(group), packet_(dir.OwnerOf(key)), shown_(CaretNotation(packet_)) {}

  void Run() {
    FileLocks locks;
    if (!locks.TakeAll({&packet_, &group_.Keep, &group_.Out, &group_.Orig, &group_.Swap})) {
      return;  // a live process is at work
    }
    p_ = Look(packet_);
    k_ = Look(group_.Keep);
    m_ = Look(group_.Out);
    o_ = Look(group_.Orig);
    x_ = Look(group_.Swap);
    dir_.Begin({&p_, &k_, &m_, &o_, &x_});
    if (BackFromSwap(dir_, shown_, p_, &x_)) return;
    if (k_.Regular && p_.Regular && Same(k_, p_) && !x_.Regular) {
      // The packet holds the copy (the copy is never the packet it was made of): past the
      // commit point, where the second name of the copy was left.
      if (o_.Regular && Same(o_, p_)) {
        return dir_.Doubt(shown_, "its old name holds the copy", {&p_, &k_, &m_, &o_});
      }
      return Finish();
    }
    if (x_.Regular) {
      // The copy takes the packet's name by a link: before that the packet has no name.
      if (!p_.Exists) return Undo();
      if (k_.Regular && !Same(k_, p_)) {
        return dir_.Doubt(shown_, "another file has taken the packet's name",
                          {&p_, &k_, &m_, &o_, &x_});
      }
      if (o_.Regular && !Same(o_, x_)) {
        return dir_.Doubt(shown_, "its old names hold different files", {&p_, &k_, &m_, &o_, &x_});
      }
      return Finish();
    }
    if (o_.Regular) {
      // orig is the packet as it was read: still the packet before the swap, the old
      // packet's second name after it.
      if (p_.Regular && Same(o_, p_)) return Undo();
      if (k_.Regular && !Same(k_, o_)) {
        if (!p_.Exists) return Undo();  // before the swap, and the packet went away since
        return dir_.Doubt(shown_, "the packet is neither the file that was read nor its copy",
                          {&p_, &k_, &m_, &o_});
      }
      return Finish();
    }
    if (k_.Regular && m_.Regular) {
      // No second name was made (or a file system without hard links swapped without one):
      // the copy without the moved messages is always the smaller file.
      if (p_.Regular && k_.Id.Size < p_.Id.Size) return Undo();
      if (p_.Regular && k_.Id.Size > p_.Id.Size) return Finish();
      return dir_.Doubt(shown_, "the work files do not tell how far the move came",
                        {&p_, &k_, &m_});
    }
    if (m_.Regular) {
      // The moved messages alone: a move past its commit point, or (after a power cut that
      // kept the newer of the names) one before it, whose packet still holds them.
      if (!p_.Regular) return Finish();
      switch (WhereMoved(m_, p_)) {
        case MovedMessages::kNone:
        case MovedMessages::kInPacket:
          return Undo();
        case MovedMessages::kGone:
          return Finish();
        case MovedMessages::kMixed:
          return dir_.Doubt(shown_, "the packet holds some of the moved messages", {&p_, &m_});
      }
    }
    // A copy alone: a move undone halfway, or one cut short before its second copy. It is
    // removed only beside its packet, whose messages it holds.
    if (k_.Regular && p_.Regular) return Undo();
  }

 private:
  // Before the commit point: the packet is whole (back under its name from swap); the
  // moved messages' copy goes first.
  void Undo() {
    if (x_.Regular && !p_.Exists) {
      if (!dir_.Rename(shown_, x_.Path, packet_)) return;
      dir_.Say("Recovered " + shown_ + " from " + CaretNotation(x_.Path),
               "Would recover " + shown_ + " from " + CaretNotation(x_.Path));
      p_ = Look(packet_);
    }
    std::string removed;
    for (const Named* named : {&m_, &k_, &o_}) {
      if (!named->Regular || (named == &o_ && p_.Exists && !Same(o_, p_))) continue;
      if (!dir_.Remove(shown_, named->Path)) return;
      removed += (removed.empty() ? "" : ", ") + CaretNotation(named->Path);
    }
    if (removed.empty()) return;
    dir_.Say("Recovered " + shown_ + ": undid an interrupted move, removed " + removed,
             "Would recover " + shown_ + ": undo an interrupted move, removing " + removed);
  }

  // Past the commit point: the packet was replaced, the moved messages wait for their
  // name. The old packet's remaining names go first.
  void Finish() {
    std::string removed;
    for (const Named* named : {&k_, &o_, &x_}) {
      if (!named->Regular) continue;
      if (!dir_.Remove(shown_, named->Path)) return;
      removed += (removed.empty() ? "" : ", ") + CaretNotation(named->Path);
    }
    if (!m_.Regular) {
      dir_.Say("Recovered " + shown_ + ": finished an interrupted move, removed " + removed,
               "Would recover " + shown_ + ": finish an interrupted move, removing " + removed);
      return;
    }
    const NameSeries names = RenamedNames(packet_, Text(group_.Extension));
    if (dir_.DryRun()) {
      int n = 0;
      const std::string name = NameToGive(m_.Path, names, &n, true);
      if (name.empty()) return dir_.Fail(shown_, "no free name for " + CaretNotation(m_.Path));
      dir_.Say(
          "", "Would recover " + shown_ + ": finish moving bad messages to " + CaretNotation(name));
      return;
    }
    const NameOutcome named = GiveName(m_.Path, names, 0, {}, true);
    switch (named.Result) {
      case NameOutcome::kGiven:
        dir_.Flush(named.Name);
        dir_.Say("Recovered " + shown_ + ": finished moving bad messages to " +
                     CaretNotation(named.Name),
                 "");
        return;
      case NameOutcome::kFailed:
        return dir_.Fail(shown_, "rename of " + CaretNotation(named.Error.Message()));
      case NameOutcome::kNoName:
        return dir_.Fail(shown_, "no free name for " + CaretNotation(m_.Path));
    }
  }

  const Directory& dir_;
  const MoveGroup& group_;
  const std::string packet_;
  const std::string shown_;
  Named p_, k_, m_, o_, x_;
};

// One interrupted trim of the packet at path (rewrite.cpp describes its states).
void ResolveTrim(const Directory& dir, const std::string& path) {
  const std::string work = TrimWork(path), backup = TrimBackup(path), swap = SwapName(path);
  if (work == path || backup == path) return;
  Named p = Look(path), w = Look(work), b = Look(backup), x = Look(swap);
  if (!w.Regular && !x.Regular && !SameFile(b, p)) return;
  FileLocks locks;
  if (!locks.TakeAll({&path, &work, &backup, &swap})) return;  // a live trim holds it
  const std::string shown = CaretNotation(path);
  dir.Begin({&p, &w, &b, &x});
  if (BackFromSwap(dir, shown, p, &x)) return;
  // A file of the work file's name that is no copy of the packet (nor the packet one of it)
  // is another program's: it stays as it is, as if it were not there.
  bool ours = false;
  for (const Named* packet : {&p, &b, &x}) {
    ours = ours || HoldsNothingElse(w, *packet) || HoldsNothingElse(*packet, w);
  }
  if (!ours) w = Named();
  if (!w.Regular && !x.Regular && !SameFile(b, p)) return;
  dir.Begin({&p, &w, &b, &x});  // without a work file that is not ours
  auto remove = [&](const Named& named, const std::string& what) {
    if (!dir.Remove(shown, named.Path)) return false;
    dir.Say("Recovered " + shown + ": removed " + what + " " + CaretNotation(named.Path),
            "Would recover " + shown + ": remove " + what + " " + CaretNotation(named.Path));
    return true;
  };
  auto rename = [&](const Named& from, const std::string& to, const std::string& done,
                    const std::string& would) {
    if (!dir.Rename(shown, from.Path, to)) return false;
    dir.Say(done, would);
    return true;
  };
  auto keep_old = [&](const Named& old) {
    rename(old, backup, "Recovered " + shown + ": kept the old packet as " + CaretNotation(backup),
           "Would recover " + shown + ": keep the old packet as " + CaretNotation(backup));
  };
  if (x.Regular) {
    if (!p.Exists) {
      // Cut short while the packet's name was free: it gets it back, and the copy goes.
      if (!rename(x, path, "Recovered " + shown + " from " + CaretNotation(swap),
                  "Would recover " + shown + " from " + CaretNotation(swap))) {
        return;
      }
      if (w.Regular && !remove(w, "work file")) return;
      if (SameFile(b, x)) remove(b, "second name");  // of the packet, back under its name
      return;
    }
    if (w.Regular && !Same(w, p)) {
      return dir.Doubt(shown, "another file has taken the packet's name", {&p, &w, &b, &x});
    }
    if (w.Regular && !remove(w, "work file")) return;
    if (!b.Exists) return keep_old(x);
    if (!Same(b, x)) return dir.Doubt(shown, "its backup is another file", {&p, &b, &x});
    remove(x, "second name");
    return;
  }
  if (w.Regular) {
    if (SameFile(b, p)) {
      // The second name of a packet not yet swapped: the commit point was not reached.
      if (remove(w, "work file")) remove(b, "second name");
    } else if (b.Regular && Same(w, b)) {
      remove(w, "work file");  // past the commit point
    } else if (!p.Exists) {
      // The two renames of a file system without hard links, cut short between them: the
      // packet is whole under its backup name.
      if (b.Regular && rename(b, path, "Recovered " + shown + " from " + CaretNotation(backup),
                              "Would recover " + shown + " from " + CaretNotation(backup))) {
        remove(w, "work file");
      }
    } else if (!p.Regular) {
      return;
    } else if (w.Id.Size < p.Id.Size || (w.Id.Size == p.Id.Size && Same(w, p))) {
      // Before the commit point (the copy is never larger than the packet), or a trim that
      // took nothing out.
      remove(w, "work file");
    } else if (w.Id.Size > p.Id.Size && !b.Exists) {
      keep_old(w);  // swapped without a second name: the work name holds the old packet
    } else {
      dir.Doubt(shown, "the work file does not tell how far the trim came", {&p, &w, &b});
    }
    return;
  }
  remove(b, "second name");  // a link made before the swap that never came
}

}  // namespace

std::string KeptFiles(const std::vector<std::string>& paths) {
  std::string names;
  for (const std::string& path : paths) names += (names.empty() ? "" : ", ") + CaretNotation(path);
  return names.empty() ? names : "; kept " + names;
}

bool FileLocks::Take(const std::string& path) {
  platform::File file;
  platform::FileIdentity identity;
  if (path.empty() || !platform::File::Open(path, platform::OpenMode::kReadPacket, &file).Ok() ||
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

bool FileLocks::TakeAll(std::initializer_list<const std::string*> paths) {
  for (const std::string* path : paths) {
    if (!Take(*path)) return false;
  }
  return true;
}

int RecoverMoves(const std::string& directory, const RecoveryReport& report, bool dry_run) {
  const Directory dir(directory, report, dry_run);
  for (const auto& [key, group] : MoveGroups(dir)) {
    const bool swap_alone = group.Keep.empty() && group.Out.empty() && group.Orig.empty();
    if (swap_alone && SwapOfTrim(dir.OwnerOf(key))) continue;
    MoveRecovery(dir, key, group).Run();
  }
  return dir.Unresolved();
}

int RecoverTrims(const std::string& directory, const RecoveryReport& report, bool dry_run) {
  const Directory dir(directory, report, dry_run);
  std::set<std::string> packets;
  // The packet whose trim name (work file or backup) this is, when exactly one name of the
  // directory has it.
  auto packet_of = [&dir](const std::string& name, std::string_view ext) {
    std::string found;
    int count = 0;
    for (const std::string& other : dir.Names()) {
      if (other == name || other[0] == '.' || IsOwnOutput(other, Text())) continue;
      if (ReplaceExtension(other, ext) == name) {
        found = dir.Path() + other;
        ++count;
      }
    }
    return count == 1 ? found : std::string();
  };
  for (const std::string& name : dir.Names()) {
    if (name[0] == '.') {
      const WorkName work = ParseWorkName(name);
      if (work.Type != WorkName::kSwap) continue;
      const std::string packet = dir.OwnerOf(work.Key);
      const MoveWorkNames move = WorkNamesOfMove(packet, "");
      if (!platform::FileExists(move.Keep) && !platform::FileExists(move.Orig) &&
          SwapOfTrim(packet)) {
        packets.insert(packet);
      }
      continue;
    }
    if (const std::string_view ext = TrimExtension(name); !ext.empty()) {
      std::string packet = packet_of(name, ext);
      if (!packet.empty()) packets.insert(std::move(packet));
    }
  }
  for (const std::string& packet : packets) ResolveTrim(dir, packet);
  return dir.Unresolved();
}

int RecoverTrim(const std::string& path, const RecoveryReport& report, bool dry_run) {
  const std::string directory(platform::DirectoryPart(path));
  const Directory dir(directory, report, dry_run);
  ResolveTrim(dir, path);
  return dir.Unresolved();
}

int RecoverDirectory(const std::string& directory, const RecoveryReport& report, bool dry_run) {
  // Each kind of change leaves a work name, or a name of paktrim's: where the directory holds
  // none, one listing tells that nothing is to be done.
  std::vector<platform::DirectoryEntry> entries;
  platform::SearchDirectory(directory, {}, platform::kAttrHidden, &entries).Ignore();
  if (std::none_of(entries.begin(), entries.end(), [](const platform::DirectoryEntry& entry) {
        return !TrimExtension(entry.Name).empty() ||
               ParseWorkName(entry.Name).Type != WorkName::kNone;
      })) {
    return 0;
  }
  return RecoverMoves(directory, report, dry_run) + RecoverTrims(directory, report, dry_run) +
         RecoverUnpacks(directory, report, dry_run);
}

}  // namespace pak
