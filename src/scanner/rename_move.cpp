#include "scanner/rename_move.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <memory>

#include "packet/packet_file.h"
#include "platform/file.h"
#include "util/words.h"

namespace pak {
namespace {

constexpr size_t kStreamBuffer = 64 * 1024;
constexpr int kMaxNames = 999;

// The work file that takes the packet's place: hidden, in the packet's own directory, so
// that no file set matches it and the final rename stays within one file system.
std::string WorkTemplate(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".XXXXXX";
}

// Copies the packet into two files in one pass: the numbered messages into moved, every
// other message into kept, and header and tail into both. False when the packet cannot
// be read as one or a copy fails.
bool SplitPacket(PacketFile& packet, const MoveList& moves, BufferedStream& moved,
                 BufferedStream& kept) {
  BufferedStream& source = packet.Stream();
  uint64_t header_end = source.Position();
  source.Seek(0);
  if (!moved.CopyFrom(source, header_end)) return false;
  source.Seek(0);
  if (!kept.CopyFrom(source, header_end)) return false;

  uint32_t number = 0;
  uint64_t start;
  for (;;) {
    start = source.Position();
    std::unique_ptr<PacketMessage> message = packet.NextMessage();
    if (!message) break;
    ++number;
    uint64_t end = source.Position();
    BufferedStream& target =
        std::binary_search(moves.begin(), moves.end(), number) ? moved : kept;
    source.Seek(start);
    if (!target.CopyFrom(source, end - start)) return false;
  }
  source.Reset();
  uint64_t size = source.Size();
  if (source.ReadError() != 0 || size < start) return false;
  source.Seek(start);
  if (!moved.CopyFrom(source, size - start)) return false;
  source.Seek(start);
  return kept.CopyFrom(source, size - start) && source.ReadError() == 0;
}

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// Flushes a written file to the disk and closes it; false when anything of it failed.
bool Finish(BufferedStream& stream) {
  bool ok = stream.Sync();
  return stream.Close() && ok;
}

}  // namespace

Text NextExtension(int n, const Text& extension) {
  Text digits = LongToText(n);
  size_t keep = digits.Length() < 3 ? 3 - digits.Length() : 0;
  return (extension.Sub(1, keep) + digits).Sub(1, 3);
}

void RenamePacket(ScanRun& run, const std::string& path) {
  const Text& extension = run.Config.Settings.Extension;
  Text tried = extension;
  for (int failed = 0; failed < kMaxNames;) {
    std::string name = ReplaceExtension(path, tried.View());
    if (platform::RenameNoReplace(path, name) == 0) {
      run.Logger.WriteLog(1, "Renamed " + path + " to " + name);
      return;
    }
    run.Logger.WriteLog(1, "Rename of " + path + " to " + name + " FAILED");
    ++run.Totals.RenameAttemptsFailed;
    tried = NextExtension(++failed, extension);
  }
  ++run.Totals.PacketsNotRenamed;
}

void MoveBadMessages(ScanRun& run, const std::string& path, const MoveList& moves) {
  Log& log = run.Logger;
  const Text& extension = run.Config.Settings.Extension;

  // Find a free name for the new packet and open the packet.
  std::unique_ptr<BufferedStream> moved;
  std::unique_ptr<BufferedStream> source;
  std::string name;
  Text tried = extension;
  for (int failed = 0;;) {
    name = ReplaceExtension(path, tried.View());
    if (platform::FileExists(name)) {
      log.WriteLog(1, "File " + name + " already exists.");
    } else if (moved = std::make_unique<BufferedStream>(name, StreamMode::kCreateNew, kStreamBuffer);
               !moved->IsOpen()) {
      log.WriteLog(1, "Creation of " + name + " FAILED");
    } else {
      break;
    }
    ++run.Totals.RenameAttemptsFailed;
    if (++failed == kMaxNames) {
      ++run.Totals.PacketsNotRenamed;
      return;
    }
    tried = NextExtension(failed, extension);
  }
  // Opening for writing too tells a packet the sysop has made read-only.
  source = std::make_unique<BufferedStream>(path, StreamMode::kReadWrite, kStreamBuffer);
  if (!source->IsOpen()) {
    log.WriteLog(1, "Can't read packet " + path);
    moved->Close();
    platform::Erase(name);
    return;
  }

  // Write the new packet and the rewritten packet side by side.
  BufferedStream kept(WorkTemplate(path), StreamMode::kCreateUnique, kStreamBuffer);
  const bool kept_created = kept.IsOpen();
  // Undoes the move: the packet stays as it was, and neither new file is left.
  auto give_up = [&](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) log.WriteLog(1, line);
    moved->Close();
    kept.Close();
    platform::Erase(name);
    if (kept_created) platform::Erase(kept.Path());
  };
  PacketFile packet(*source);
  if (!packet.Open()) {
    give_up({"Unable to read " + path});
    return;
  }
  if (!kept_created) {
    give_up({"Error rewriting " + path + ": " + Reason(kept.OpenError())});
    return;
  }
  if (!SplitPacket(packet, moves, *moved, kept) || !Finish(*moved)) {
    if (kept.WriteError() != 0) {
      give_up({"Error rewriting " + path + ": " + Reason(kept.WriteError())});
    } else if (moved->WriteError() != 0) {
      give_up({"Error writing " + name + ": " + Reason(moved->WriteError()),
               "Error moving bad messages!"});
    } else {
      give_up({"Error reading " + path + ": " + Reason(source->ReadError()),
               "Error moving bad messages!"});
    }
    return;
  }
  // The moved messages are safe on disk: now the packet may change.
  bool rewritten = kept.CopyModeFrom(*source) && Finish(kept);
  source->Close();
  int error = rewritten ? platform::RenameReplace(kept.Path(), path) : kept.WriteError();
  if (error != 0) {
    give_up({"Error rewriting " + path + ": " + Reason(error)});
    return;
  }
  platform::SyncParentDirectory(path);
  log.WriteLog(1, std::to_string(moves.size()) + " bad messages moved from " + path + " to " +
                      name);
}

}  // namespace pak
