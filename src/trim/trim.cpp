#include "trim/trim.h"

#include "packet/packet_file.h"
#include "platform/file.h"
#include "util/words.h"
#include "version.h"

namespace pak {
namespace {

constexpr size_t kStreamBuffer = 64 * 1024;

CopyResult Failure(CopyResult::Kind kind, int error, const std::string& work) {
  platform::Erase(work);
  return CopyResult{kind, error};
}

int ErrorOf(const BufferedStream& stream) {
  if (stream.WriteError() != 0) return stream.WriteError();
  return stream.ReadError();
}

int ExitCodeFor(int error) { return error != 0 ? error : 1; }

void WriteSyntax(platform::TextOut& out) {
  out.WriteLine("Syntax:  PakTrim msgnum1[-msgnum2] [msgnum...] filename");
  out.WriteLine(" Will delete the specified messages from the packet.");
  out.WriteLine(" Original file is renamed with .BAK extension.");
}

// The syntax screen of a rejected command line.
int ShowSyntax(platform::TextOut& out) {
  WriteSyntax(out);
  return 99;
}

// Reads one selection: a number, or two joined by "-". False when it is not one.
bool MarkSelection(const std::string& argument, DeleteSet& deleted) {
  static const DelimiterSet kDelimiters(" -");
  Text text(argument);
  if (argument.size() > Text::kMaxLength) return false;
  switch (CountWords(text, kDelimiters)) {
    case 1: {
      NumberResult<uint32_t> n = TextToLongWord(text);
      if (!n.Ok) return false;
      deleted.MarkRange(n.Value, n.Value);
      return true;
    }
    case 2: {
      NumberResult<uint32_t> first = TextToLongWord(NthWord(1, text, kDelimiters));
      NumberResult<uint32_t> last = TextToLongWord(NthWord(2, text, kDelimiters));
      if (!first.Ok || !last.Ok) return false;
      deleted.MarkRange(first.Value, last.Value);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

CopyResult CopyPacket(const std::string& path, const std::string& work, const DeleteSet& deleted) {
  BufferedStream packet(path, StreamMode::kRead, kStreamBuffer);
  PacketFile file(packet);
  if (!file.Open()) return CopyResult{CopyResult::kNoPacket, packet.OpenError()};

  // A stale work file from an interrupted run is ours to replace; creating it anew (and
  // never through an existing name) keeps a link of that name from redirecting the copy.
  platform::Erase(work);
  BufferedStream copy(work, StreamMode::kCreateNew, kStreamBuffer);
  if (!copy.IsOpen()) return CopyResult{CopyResult::kCannotCreate, copy.OpenError()};

  uint64_t header_end = packet.Position();
  packet.Seek(0);
  bool ok = copy.CopyFrom(packet, header_end);

  uint32_t number = 0;
  uint64_t start = packet.Position();
  while (ok) {
    start = packet.Position();
    std::unique_ptr<PacketMessage> message = file.NextMessage();
    if (!message) break;
    ++number;
    uint64_t end = packet.Position();
    if (deleted.IsKept(number)) {
      packet.Seek(start);
      ok = copy.CopyFrom(packet, end - start);
    }
  }
  if (ok) {
    packet.Reset();
    uint64_t size = packet.Size();
    ok = packet.ReadError() == 0 && size >= start && packet.Seek(start) &&
         copy.CopyFrom(packet, size - start);
  }
  ok = ok && packet.ReadError() == 0;
  // No flush to the disk is needed before the renames: whatever becomes of the new file
  // in a crash, the old packet stays whole under its backup name.
  ok = ok && copy.CopyModeFrom(packet);
  ok = copy.Close() && ok;
  if (!ok) {
    int error = ErrorOf(copy) != 0 ? ErrorOf(copy) : ErrorOf(packet);
    return Failure(CopyResult::kWriteFailed, error, work);
  }
  return CopyResult{};
}

int RunTrim(const std::vector<std::string>& args, platform::TextOut& out, platform::TextOut& err) {
  if (args.size() == 1 && args[0] == "--help") {
    WriteSyntax(out);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out.WriteLine(std::string("paktrim ") + kPaktrimVersion);
    return 0;
  }
  err.WriteLine(std::string("PAKTRIM ") + kPaktrimVersion + ".");
  if (args.size() < 2) return ShowSyntax(out);
  DeleteSet deleted;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (!MarkSelection(args[i], deleted)) return ShowSyntax(out);
  }

  const std::string& path = args.back();
  const std::string work = ReplaceExtension(path, "$$$");
  const std::string backup = ReplaceExtension(path, "BAK");
  if (work == path) {
    out.WriteLine("Work file name is the packet's own name: " + path);
    return EINVAL;
  }

  CopyResult copy = CopyPacket(path, work, deleted);
  switch (copy.Result) {
    case CopyResult::kComplete:
      break;
    case CopyResult::kNoPacket:
      out.WriteLine("Problem reading file.");
      return ExitCodeFor(copy.Error);
    case CopyResult::kCannotCreate:
      out.WriteLine("Unable to create " + work);
      return ExitCodeFor(copy.Error);
    case CopyResult::kWriteFailed:
      out.WriteLine("Unable to write " + work);
      return ExitCodeFor(copy.Error);
  }

  if (int error = platform::RenameNoReplace(path, backup)) {
    out.WriteLine("Unable to rename " + path + " to " + backup);
    platform::Erase(work);
    return error;
  }
  if (int error = platform::RenameNoReplace(work, path)) {
    out.WriteLine("Unable to rename " + work + " to " + path);
    // Put the packet back under its own name, so that it is never missing.
    if (platform::RenameNoReplace(backup, path) == 0) platform::Erase(work);
    return error;
  }
  return 0;
}

}  // namespace pak
