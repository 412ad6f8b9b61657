#include "scanner/rename_move.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "packet/packet_copy.h"
#include "packet/rewrite.h"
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

// Whether anything has the name (a file, a directory, a link), so that a rename to it, which
// never replaces, would fail with "File exists".
bool NameTaken(const std::string& name) {
  platform::FileIdentity found;
  return platform::Identify(name, &found, false).Ok();
}

// Flushes the directory of a name just given, so that the rename survives a crash of the
// system; a failure is told (the rename itself stands).
void FlushDirectory(ScanReport& log, const std::string& name) {
  platform::Status synced = platform::SyncDirectoryOf(name);
  if (!synced.Ok()) {
    log.WriteLog(1, "Unable to flush the directory of " + Shown(name) + synced.Because());
  }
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
       ScanReport& log, RunTotals& totals, bool dry_run)
      : log_(log),
        totals_(totals),
        extension_(extension),
        packet_(packet),
        path_(packet.Path()),
        moves_(moves),
        dry_run_(dry_run) {}

  bool Run();
  // The visible name of the new packet, once the move went through.
  const std::string& Name() const { return name_; }

 private:
  bool NotMoved(const std::string& why) {
    log_.WriteLog(1, "Bad messages not moved from " + Shown(path_) + ": " + why);
    ++totals_.PacketsNotMoved;
    return false;
  }
  // Undoes the move before its commit point: the copy of the moved messages first, then the
  // rewritten packet. Logs the lines that say why, and counts the packet as not moved.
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
    ++totals_.PacketsNotMoved;
    return false;
  }
  bool FindName();
  bool CreateWorkFiles();
  bool Copy();
  bool Commit();
  bool Publish();

  ScanReport& log_;
  RunTotals& totals_;
  const Text& extension_;
  const LockedPacket& packet_;
  const std::string& path_;
  const std::vector<uint32_t>& moves_;
  const bool dry_run_;  // say what would be done, and change nothing
  int failed_names_ = 0;
  std::string name_;  // the visible name of the new packet
  MoveWorkNames names_;
  std::unique_ptr<BufferedStream> keep_, out_;
};

bool Move::Run() {
  // A link would be replaced by a regular file while its target keeps every message.
  platform::FileIdentity named;
  if (!platform::Identify(path_, &named, false).Ok() ||
      named.Type == platform::FileIdentity::kSymbolicLink || packet_.Identity().Links > 1) {
    return NotMoved("it is a link");
  }
  if (!FindName()) {
    ++totals_.PacketsNotMoved;
    return false;
  }
  // A packet the sysop has made read-only is not rewritten.
  platform::File writable;
  if (platform::Status status = platform::File::Open(path_, platform::OpenMode::kUpdate, &writable);
      !status.Ok()) {
    log_.WriteLog(1, "Can't read packet " + Shown(path_) + status.Because());
    ++totals_.PacketsNotMoved;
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
  for (; failed_names_ < kMaxNames; ++failed_names_) {
    name_ = CandidateName(path_, failed_names_, extension_);
    if (!NameTaken(name_)) return true;
    log_.WriteLog(1, "File " + Shown(name_) + " already exists.");
    ++totals_.RenameAttemptsFailed;
  }
  ++totals_.PacketsNotRenamed;
  return false;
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
    ++totals_.RenameAttemptsFailed;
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
          {"Error reading " + Shown(path_) + copy.Error.Because(), "Error moving bad messages!"});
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
      ReplacePacket(path_, names_.Keep, names_.Orig, packet_.Identity(), false);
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
      ++totals_.PacketsNotMoved;
      return false;
  }
  if (replaced.Kept) platform::Erase(names_.Orig).Ignore();
  return true;
}

// The moved messages take their visible name, which must still be free.
bool Move::Publish() {
  for (;;) {
    platform::Status renamed = platform::RenameNoReplace(names_.Out, name_);
    if (renamed.Ok()) break;
    if (!renamed.Is(EEXIST)) {
      // The messages are safe under the work name; the next run gives them their name.
      log_.WriteLog(1, "Rename of " + Shown(names_.Out) + " to " + Shown(name_) + " FAILED" +
                           renamed.Because());
      ++totals_.PacketsNotMoved;
      return false;
    }
    // Another file took the name meanwhile: on to the next one.
    log_.WriteLog(1, "File " + Shown(name_) + " already exists.");
    ++totals_.RenameAttemptsFailed;
    if (++failed_names_ == kMaxNames || !FindName()) {
      ++totals_.PacketsNotMoved;
      return false;
    }
  }
  FlushDirectory(log_, name_);
  out_->Close();
  keep_->Close();
  log_.WriteLog(1, std::to_string(moves_.size()) + " bad messages moved from " + Shown(path_) +
                       " to " + Shown(name_));
  return true;
}

}  // namespace

std::string RenamePacket(const LockedPacket& packet, const Text& extension, ScanReport& log,
                         RunTotals& totals, bool dry_run) {
  const std::string& path = packet.Path();
  for (int failed = 0; failed < kMaxNames; ++failed) {
    std::string name = CandidateName(path, failed, extension);
    // The name must still be the packet that was judged.
    platform::FileIdentity named;
    platform::Status renamed = platform::Identify(path, &named);
    if (renamed.Ok() && !named.SameFile(packet.Identity())) {
      renamed = platform::Status::Error(ESTALE);
    }
    if (renamed.Ok() && dry_run) {
      if (!NameTaken(name)) {
        log.WriteLog(1, "Would rename " + Shown(path) + " to " + Shown(name));
        return name;
      }
      renamed = platform::Status::Error(EEXIST);
    }
    if (renamed.Ok()) renamed = platform::RenameNoReplace(path, name);
    if (renamed.Ok()) {
      log.WriteLog(1, "Renamed " + Shown(path) + " to " + Shown(name));
      FlushDirectory(log, name);
      return name;
    }
    log.WriteLog(1, "Rename of " + Shown(path) + " to " + Shown(name) + " FAILED" +
                        (renamed.Is(ESTALE) ? ": it is no longer the packet that was read"
                                            : renamed.Because()));
    ++totals.RenameAttemptsFailed;
    // Only a taken name is worth trying the next one.
    if (!renamed.Is(EEXIST)) break;
  }
  ++totals.PacketsNotRenamed;
  return std::string();
}

std::string MoveBadMessages(const LockedPacket& packet, const std::vector<uint32_t>& moves,
                            const Text& extension, ScanReport& log, RunTotals& totals,
                            bool dry_run) {
  Move move(packet, moves, extension, log, totals, dry_run);
  return move.Run() ? move.Name() : std::string();
}

}  // namespace pak
