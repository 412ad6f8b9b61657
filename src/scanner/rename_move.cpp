#include "scanner/rename_move.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "inbound/packet_copy.h"
#include "inbound/rewrite.h"
#include "inbound/work_names.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/signals.h"
#include "util/file_names.h"
#include "util/text.h"

namespace pak {
namespace {

std::string Shown(const std::string& path) {
  return CaretNotation(path);
}

// The extension of a name (the text after its last dot), as the work name of the moved
// messages carries it.
std::string_view ExtensionOf(std::string_view name) {
  ExtensionInfo info = FindExtension(name);
  return info.Has ? name.substr(info.DotPos) : std::string_view();
}

// Flushes the directory of a name just given, so that the rename survives a crash of the
// system; a failure is told (the rename itself stands).
void FlushDirectory(ScanReport& log, const std::string& name) {
  FlushAfterStep(name, [&log](const std::string& line) { log.WriteLog(1, line); });
}

// Flushes a written file to the disk; false when anything of it failed. The file stays open
// (and locked) until the caller is done with it.
bool Flush(BufferedStream& stream) {
  return stream.Sync();
}

// One move out of one packet, from its first check to the visible name of the new packet.
class Move {
 public:
  Move(const LockedPacket& packet, const std::vector<uint32_t>& moves, const Text& extension,
       ScanReport& log, bool dry_run)
      : log_(log),
        extension_(extension),
        packet_(packet),
        path_(packet.Path()),
        moves_(moves),
        dry_run_(dry_run) {}

  // Carries out the move; what became of it in the outcome.
  MoveOutcome Run();

 private:
  bool NotMoved(const std::string& why) {
    log_.WriteLog(1, "Bad messages not moved from " + Shown(path_) + ": " + why);
    return false;
  }
  // Undoes the move before its commit point: the copy of the moved messages first, then the
  // rewritten packet. Logs the lines that say why.
  bool RollBack(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) log_.WriteLog(1, line);
    if (out_) {
      out_->Close();
      platform::Erase(names_.Out).Ignore();
    }
    if (keep_) {
      keep_->Close();
      platform::Erase(names_.Keep).Ignore();
    }
    return false;
  }
  // A name that could not be used: told, and on to the next one.
  void NameFailed(const std::string& line) {
    log_.WriteLog(1, line);
    ++outcome_.FailedNames;
  }
  bool Moves();
  bool FindName();
  bool CreateWorkFiles();
  bool Copy();
  bool Commit();
  bool Publish();

  ScanReport& log_;
  const Text& extension_;
  const LockedPacket& packet_;
  const std::string& path_;
  const std::vector<uint32_t>& moves_;
  const bool dry_run_;    // say what would be done, and change nothing
  int failed_names_ = 0;  // names of the series passed over
  std::string name_;      // the visible name of the new packet
  MoveWorkNames names_;
  std::unique_ptr<BufferedStream> keep_, out_;
  MoveOutcome outcome_;
};

MoveOutcome Move::Run() {
  if (Moves()) {
    outcome_.Name = name_;
    outcome_.Messages = static_cast<uint32_t>(moves_.size());
  }
  return outcome_;
}

bool Move::Moves() {
  // A link would be replaced by a regular file while its target keeps every message.
  platform::FileIdentity named;
  if (!platform::Identify(path_, &named, false).Ok() ||
      named.Type == platform::FileIdentity::kSymbolicLink || packet_.Identity().Links > 1) {
    return NotMoved("it is a link");
  }
  if (!FindName()) return false;
  // A packet the sysop has made read-only is not rewritten.
  platform::File writable;
  if (platform::Status status = platform::File::Open(path_, platform::OpenMode::kUpdate, &writable);
      !status.Ok()) {
    log_.WriteLog(1, "Can't read packet " + Shown(status.Message()));
    return false;
  }
  writable.Close().Ignore();
  if (dry_run_) {
    log_.WriteLog(1, "Would move " + std::to_string(moves_.size()) + " bad messages from " +
                         Shown(path_) + " to " + Shown(name_));
    return true;
  }
  return CreateWorkFiles() && Copy() && Commit() && Publish();
}

// The first candidate name that is free; taken names are logged and counted. A name is
// taken by anything that has it, a directory too: the new packet could not get it.
bool Move::FindName() {
  name_ = FirstFreeName(RenamedNames(path_, extension_), &failed_names_,
                        [this](const std::string& taken) {
                          NameFailed("File " + Shown(taken) + " already exists.");
                        });
  outcome_.NoFreeName = name_.empty();
  return !name_.empty();
}

bool Move::CreateWorkFiles() {
  names_ = WorkNamesOfMove(path_, ExtensionOf(name_));
  // Each work file is locked as soon as it exists, so that no other run takes it for a
  // leftover of an interrupted move.
  keep_ = std::make_unique<BufferedStream>(names_.Keep, StreamMode::kCreateNew, kStreamBufferSize);
  if (!keep_->IsOpen()) {
    platform::Status why = keep_->OpenStatus();
    keep_.reset();
    return RollBack({"Error rewriting " + Shown(path_) + why.Because()});
  }
  keep_->Lock().Ignore();
  out_ = std::make_unique<BufferedStream>(names_.Out, StreamMode::kCreateNew, kStreamBufferSize);
  if (!out_->IsOpen()) {
    platform::Status why = out_->OpenStatus();
    out_.reset();
    ++outcome_.FailedNames;
    return RollBack({"Creation of " + Shown(name_) + " FAILED" + why.Because()});
  }
  out_->Lock().Ignore();
  return true;
}

// Writes both copies and flushes them to the disk.
bool Move::Copy() {
  std::unique_ptr<BufferedStream> source = packet_.Reader(kStreamBufferSize);
  auto selected = [this](uint32_t number) {
    return std::binary_search(moves_.begin(), moves_.end(), number);
  };
  CopyOutcome copy = SplitPacket(*source, selected, *keep_, out_.get(), platform::StopRequested);
  switch (copy.Result) {
    case CopyOutcome::kDone:
      break;
    case CopyOutcome::kNoPacket:
      return RollBack({"Unable to read " + Shown(path_)});
    case CopyOutcome::kReadFailed:
      return RollBack(
          {"Error reading " + Shown(copy.Error.Message()), "Error moving bad messages!"});
    case CopyOutcome::kWriteFailed:
      if (copy.Failed == out_.get()) {
        return RollBack(
            {"Error writing " + Shown(name_) + copy.Error.Because(), "Error moving bad messages!"});
      }
      return RollBack({"Error rewriting " + Shown(path_) + copy.Error.Because()});
    case CopyOutcome::kStopped:
      return RollBack({"Bad messages not moved from " + Shown(path_) + ": interrupted"});
  }
  // The moved messages must be safe on disk before the packet may change.
  if (!Flush(*out_)) {
    return RollBack({"Error writing " + Shown(name_) + out_->WriteStatus().Because(),
                     "Error moving bad messages!"});
  }
  if (!keep_->CopyModeFrom(packet_.HostFile()) || !Flush(*keep_)) {
    return RollBack({"Error rewriting " + Shown(path_) + keep_->WriteStatus().Because()});
  }
  return true;
}

// The rewritten copy takes the packet's place, if the packet is still the file that was read.
bool Move::Commit() {
  auto changed = [this](const platform::Status& why) {
    return RollBack({"Bad messages not moved from " + Shown(path_) +
                     (why.Is(ENOENT) ? ": it was removed" : ": it changed while it was read")});
  };
  if (platform::Status check = packet_.CheckUnchanged(); !check.Ok()) {
    if (check.Is(ESTALE) || check.Is(ENOENT)) return changed(check);
    return RollBack({"Error rewriting " + Shown(path_) + check.Because()});
  }
  ReplaceOutcome replaced =
      ReplacePacket(path_, names_.Keep, names_.Orig, names_.Swap, packet_.Identity(), false);
  switch (replaced.Result) {
    case ReplaceOutcome::kReplaced:
      break;
    case ReplaceOutcome::kChanged:
      return changed(replaced.Error);
    case ReplaceOutcome::kFailed:
      return RollBack({"Error rewriting " + Shown(path_) + replaced.Error.Because()});
    case ReplaceOutcome::kStuck:
      log_.WriteLog(1, "Error rewriting " + Shown(path_) + replaced.Error.Because() +
                           "; another file took its name, left as " + Shown(names_.Keep));
      return false;
    case ReplaceOutcome::kUnsupported:
      return RollBack(
          {"Bad messages not moved from " + Shown(path_) + ": the file system of " +
           Shown(platform::AbsoluteDirectory(std::string(platform::DirectoryPart(path_)))) +
           " has neither hard links nor renames that swap two names, which moves "
           "need"});
  }
  if (!replaced.Unflushed.Ok()) log_.WriteLog(1, UnflushedLine(replaced.Unflushed));
  if (replaced.Kept) platform::Erase(names_.Orig).Ignore();
  return true;
}

// The moved messages take their visible name, which must still be free.
bool Move::Publish() {
  const NameOutcome named = GiveName(
      names_.Out, RenamedNames(path_, extension_), failed_names_,
      [this](const std::string& taken) {
        // Another file took the name meanwhile: on to the next one.
        NameFailed("File " + Shown(taken) + " already exists.");
      },
      false);
  switch (named.Result) {
    case NameOutcome::kGiven:
      break;
    case NameOutcome::kFailed:
      // The messages are safe under the work name; the next run gives them their name.
      log_.WriteLog(1, "Rename of " + Shown(names_.Out) + " to " + Shown(named.Name) + " FAILED" +
                           named.Error.Because());
      return false;
    case NameOutcome::kNoName:
      outcome_.NoFreeName = true;
      return false;
  }
  name_ = named.Name;
  FlushDirectory(log_, name_);
  out_->Close();
  keep_->Close();
  log_.WriteLog(1, std::to_string(moves_.size()) + " bad messages moved from " + Shown(path_) +
                       " to " + Shown(name_));
  return true;
}

}  // namespace

RenameOutcome RenamePacket(const LockedPacket& packet, const Text& extension, ScanReport& log,
                           bool dry_run) {
  const std::string& path = packet.Path();
  const NameSeries names = RenamedNames(path, extension);
  RenameOutcome outcome;
  auto failed = [&](const std::string& name, const std::string& why) {
    log.WriteLog(1, "Rename of " + Shown(path) + " to " + Shown(name) + " FAILED" + why);
    ++outcome.FailedNames;
  };
  const std::string not_read = ": it is no longer the packet that was read";
  // The name must still be the packet that was judged, as it was judged.
  if (platform::Status check = packet.CheckUnchanged(); !check.Ok()) {
    failed(names(0), check.Is(ESTALE) ? not_read : check.Because());
    return outcome;
  }
  auto taken = [&](const std::string& name) {
    failed(name, platform::Status::Error(EEXIST).Because());
  };
  if (dry_run) {
    int n = 0;
    const std::string name = NameToGive(path, names, &n, false, taken);
    if (name.empty()) return outcome;
    log.WriteLog(1, "Would rename " + Shown(path) + " to " + Shown(name));
    outcome.Name = name;
    return outcome;
  }
  const NameOutcome named = GiveName(path, names, 0, taken, false);
  if (named.Result == NameOutcome::kNoName) return outcome;
  if (named.Result == NameOutcome::kFailed) {
    // Only a taken name is worth trying the next one.
    failed(named.Name, named.Error.Because());
    return outcome;
  }
  // The rename moved whatever had the name at that instant: another program's file goes
  // back under its name.
  platform::FileIdentity moved;
  if (!named.WasVisible &&
      (!platform::Identify(named.Name, &moved).Ok() || !moved.Unchanged(packet.Identity()))) {
    platform::Status back = platform::RenameNoReplace(named.Name, path);
    failed(named.Name,
           not_read + (back.Ok() ? "" : "; left as " + Shown(named.Name) + back.Because()));
    return outcome;
  }
  log.WriteLog(1, "Renamed " + Shown(path) + " to " + Shown(named.Name));
  FlushDirectory(log, named.Name);
  outcome.Name = named.Name;
  return outcome;
}

MoveOutcome MoveBadMessages(const LockedPacket& packet, const std::vector<uint32_t>& moves,
                            const Text& extension, ScanReport& log, bool dry_run) {
  return Move(packet, moves, extension, log, dry_run).Run();
}

}  // namespace pak
