#include "view/view.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "packet/listing.h"
#include "packet/packet_file.h"
#include "platform/file.h"
#include "util/file_set.h"

namespace pak {
namespace {
constexpr size_t kStreamBuffer = 64 * 1024;
// The exit code when a file set names nothing that can be listed, as cat and ls give.
constexpr int kNotListed = 2;
constexpr std::string_view kEquals =
    "========================================================================";
}  // namespace

void DumpPacketFile(platform::TextOut& out, const std::string& path) {
  out.WriteLine(kEquals);
  out.Write("Packet ");
  out.WriteLine(path);
  BufferedStream stream(path, StreamMode::kRead, kStreamBuffer);
  PacketFile packet(stream);
  if (!packet.Open()) {
    out.WriteLine("Problem reading file.");
    return;
  }
  uint32_t count = 0;
  while (std::unique_ptr<PacketMessage> message = packet.NextMessage()) {
    ++count;
    out.WriteLine(kDashes);
    char heading[32] = "Message ";
    char* end = std::to_chars(heading + 8, heading + sizeof heading, count).ptr;
    std::memcpy(end, " in ", 4);
    out.Write(std::string_view(heading, static_cast<size_t>(end + 4 - heading)));
    out.WriteLine(path);
    DumpMessage(out, *message);
  }
}

namespace {

// The syntax screen of --help: the syntax line, then what the options do and the exit codes.
constexpr std::string_view kHelp[] = {
    "Lists every message of the packets in each file set: a file name, or a path whose name",
    "part holds the wildcards * and ? (quote them for the shell).",
    "  --raw   message bytes as they are (on a terminal, control bytes still as ^X)",
    "  --utf8  names, subjects and texts in UTF-8, decoded from the character set of each",
    "          message's CHRS kludge (code page 437 without one), also into a file or a",
    "          pipe; without an option, this is how a terminal in a UTF-8 locale shows them",
    "  --      every argument after it is a file set",
    "Exit codes: 0 every file set listed; 2 a file named without wildcards does not exist",
    "or is a directory, or the directory of a file set does not exist (the other file sets",
    "are still listed); 99 no file set.",
};

// How message bytes are shown, as the command line asks.
enum class Shown { kAsTheStreamShows, kRaw, kUtf8 };

void Complain(platform::TextOut& err, const std::string& file_set, std::string_view reason) {
  err.Write("pakview: ");
  err.Write(file_set);
  err.Write(": ");
  err.WriteLine(reason);
}

std::string HostPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Lists the packets of one file set. A set with wildcards may match nothing, as long as its
// directory exists. A set without wildcards names files: a directory, a device, or a name
// that is not there is complained about on err. Gives false after a complaint.
bool ListFileSet(const std::string& file_set, platform::TextOut& out, platform::TextOut& err) {
  bool ok = true;
  bool any = false;
  if (file_set.find_first_of("*?") != std::string::npos) {
    WalkFileSet(file_set, 0, 0, false,
                [&](const std::string& prefix, const platform::DirectoryEntry& entry) {
                  any = true;
                  DumpPacketFile(out, prefix + entry.Name);
                });
    const size_t end = file_set.find_last_of("/\\:");
    if (any || end == std::string::npos) return true;
    // A directory never opens as a file: the reason is EISDIR when it exists.
    const std::string directory = HostPath(file_set.substr(0, end + 1)) + "/";
    const int error = platform::File::Open(directory, platform::OpenMode::kRead).LastError();
    if (error == EISDIR) return true;
    Complain(err, file_set, std::strerror(error != 0 ? error : ENOTDIR));
    return false;
  }
  // Named files are listed even when hidden.
  const uint8_t kAny = platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;
  WalkFileSet(file_set, kAny, 0, false,
              [&](const std::string& prefix, const platform::DirectoryEntry& entry) {
                any = true;
                if (entry.Attributes & platform::kAttrDirectory) {
                  Complain(err, file_set, std::strerror(EISDIR));
                  ok = false;
                } else if (entry.Attributes & platform::kAttrSystem) {
                  Complain(err, file_set, "Not a regular file");
                  ok = false;
                } else {
                  DumpPacketFile(out, prefix + entry.Name);
                }
              });
  if (any) return ok;
  // Not in the directory's listing: a directory that may be searched but not read holds it
  // perhaps; otherwise the system says why not.
  const std::string path = HostPath(file_set);
  if (platform::FileExists(path)) {
    DumpPacketFile(out, path);
    return true;
  }
  const int error = platform::File::Open(path, platform::OpenMode::kRead).LastError();
  Complain(err, file_set, std::strerror(error != 0 ? error : ENOENT));
  return false;
}

}  // namespace

int RunView(const std::vector<std::string>& args, platform::TextOut& out, platform::TextOut& err) {
  const char* const kSyntax = "Syntax:  PakView fileset [fileset] ...";
  if (args.size() == 1 && args[0] == "--help") {
    out.WriteLine(kSyntax);
    for (std::string_view line : kHelp) out.WriteLine(line);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out.WriteLine("pakview 1.31");
    return 0;
  }
  err.WriteLine("PAKVIEW 1.31.");
  Shown shown = Shown::kAsTheStreamShows;
  std::vector<std::string> file_sets;
  bool options = true;
  for (const std::string& arg : args) {
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--raw") {
      shown = Shown::kRaw;
    } else if (options && arg == "--utf8") {
      shown = Shown::kUtf8;
    } else if (options && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      Complain(err, arg, "unknown option");
      out.WriteLine(kSyntax);
      return 99;
    } else {
      file_sets.push_back(arg);
    }
  }
  if (file_sets.empty()) {
    out.WriteLine(kSyntax);
    return 99;
  }
  if (shown != Shown::kAsTheStreamShows) out.ShowUtf8(shown == Shown::kUtf8);
  int code = 0;
  for (const std::string& file_set : file_sets) {
    if (!ListFileSet(file_set, out, err)) code = kNotListed;
  }
  return code;
}

}  // namespace pak
