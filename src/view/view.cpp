#include "view/view.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "bundle/bundle.h"
#include "packet/listing.h"
#include "packet/packet_file.h"
#include "platform/file.h"
#include "platform/text_out.h"
#include "util/command_line.h"
#include "util/exit_code.h"
#include "util/file_set.h"
#include "version.h"

namespace pak {
namespace {
constexpr std::string_view kEquals =
    "========================================================================";
}  // namespace

namespace {

// Where and why a packet's reading stopped, where that is worth a word: a damaged record, a
// message cut off by the end of the file, bytes after the end, a read error. Empty for a
// packet that ended well.
std::string Stopped(PacketFile& packet, uint32_t messages) {
  const PacketEnd& end = packet.End();
  const uint64_t not_read = packet.BytesNotRead();
  std::string why;
  if (!end.Error.Ok()) {
    why = end.Error.Reason();
  } else if (end.Why == PacketEnd::kCutMessage) {
    why = "message " + std::to_string(messages) + " is cut off by the end of the file";
  } else if (end.Why == PacketEnd::kUnknownType) {
    why = "record type " + std::to_string(end.Type) + " is no message; " +
          std::to_string(not_read) + " bytes not read";
  } else if (not_read > 0) {
    why = std::to_string(not_read) + " bytes after the end of the packet not read";
  } else {
    return {};
  }
  return "at offset " + std::to_string(end.Offset) + ": " + why;
}

// Says where and why the listing of a packet stopped: as its last line, and on err.
void TellStopped(platform::TextOut& out, platform::TextOut& err, const std::string& path,
                 const std::string& where_why) {
  out.WriteLine("Stopped " + where_why);
  err.WriteLine("pakview: " + path + ": stopped " + where_why);
}

// Lists the packet that stream reads, named path, reading its long texts as texts says; where
// the reading stopped early is said as the last line of the listing and on err. False when
// the file could not be read.
bool DumpPacket(platform::TextOut& out, platform::TextOut& err, const std::string& path,
                BufferedStream& stream, const TextOptions& texts = {}) {
  out.WriteLine(kEquals);
  out.Write("Packet ");
  out.Write(path);
  PacketFile packet(stream, texts);
  if (!packet.Open()) {
    out.EndLine();
    bool unreadable = false;
    out.WriteLine("Unable to read " + path + ": " + packet.WhyNotOpened(&unreadable));
    out.WriteLine("Problem reading file.");
    return !unreadable;
  }
  // A point's packet names its origin: its header's net and node are those of its boss.
  const PacketAddress& origin = packet.Addresses().Origin;
  if (origin.Point != 0) {
    out.Write(" from ");
    out.Write(FormatPacketAddress(origin));
  }
  out.EndLine();
  uint32_t count = 0;
  PacketMessage message;  // read again and again
  // A listing nobody can receive (a full disk, a closed pipe) stops.
  while (platform::OutputFailure() == 0) {
    if (!packet.ReadMessage(message)) break;
    ++count;
    out.WriteLine(kDashes);
    char heading[32] = "Message ";
    char* end = std::to_chars(heading + 8, heading + sizeof heading, count).ptr;
    std::memcpy(end, " in ", 4);
    out.Write(std::string_view(heading, static_cast<size_t>(end + 4 - heading)));
    out.WriteLine(path);
    DumpMessage(out, message);
    if (!message.Body.Error().Ok()) {
      TellStopped(
          out, err, path,
          "at offset " + std::to_string(stream.Position()) + message.Body.Error().Because());
      return true;
    }
  }
  if (platform::OutputFailure() != 0) return true;
  if (const std::string where_why = Stopped(packet, count); !where_why.empty()) {
    TellStopped(out, err, path, where_why);
  }
  return true;
}

// Lists the packets of a bundle, each named BUNDLE:ENTRY; a bundle that cannot be read to its
// end says so after the packets it could.
void DumpBundle(platform::TextOut& out, platform::TextOut& err, const std::string& path) {
  platform::File file;
  BundleReader reader;
  const platform::Status opened =
      platform::File::Open(path, platform::OpenMode::kReadPacket, &file);
  if (opened.Ok() && reader.Open(file, kStreamBufferSize)) {
    BundleEntry entry;
    while (platform::OutputFailure() == 0 && reader.Next(&entry)) {
      if (entry.Type == BundleEntry::kOther) continue;
      const std::string shown = EntryShown(path, entry.Name);
      std::unique_ptr<BufferedStream> stream = reader.EntryStream(shown, kStreamBufferSize);
      DumpPacket(out, err, shown, *stream, BundleTexts(path));
      // What is left of the entry is checked too, so that a damage after the packet shows.
      if (!reader.AtEndOfEntry()) break;
    }
  }
  const std::string why = opened.Ok() ? reader.Error() : opened.Reason();
  if (!why.empty()) {
    out.WriteLine(kEquals);
    out.WriteLine("Problem reading bundle " + path + ": " + why);
  }
}

}  // namespace

bool DumpPacketFile(platform::TextOut& out, platform::TextOut& err, const std::string& path) {
  // A file named as a packet is one; another that begins as a ZIP archive is a bundle.
  if (!HasPacketExtension(path) && LooksLikeBundle(path)) {
    DumpBundle(out, err, path);
    return true;
  }
  BufferedStream stream(path, StreamMode::kRead, kStreamBufferSize);
  return DumpPacket(out, err, path, stream);
}

namespace {

// The syntax screen of --help: the syntax line, then what the options do and the exit codes.
constexpr std::string_view kHelp[] = {
    "Lists every message of the packets in each file set: a file name, or a path whose name",
    "part holds the wildcards * and ? (quote them for the shell). Hidden files (.NAME) are",
    "not listed. A ZIP bundle of packets (ARCmail) is listed packet by packet, each named",
    "BUNDLE:ENTRY.",
    "",
    "Options:",
    " --raw       message bytes as they are (on a terminal, control bytes still as ^X)",
    " --utf8      names, subjects and texts in UTF-8, decoded from the character set of",
    "             each message's CHRS kludge (without one: UTF-8 when the text is UTF-8,",
    "             code page 437 otherwise), also into a file or a pipe; without an option,",
    "             this is how a terminal in a UTF-8 locale shows them",
    " --          every argument after it is a file set",
    " -h, --help  this screen;  --version  the version",
    "",
    "Exit codes:",
    " 0   every file set listed",
    " 2   a file named without wildcards does not exist, is a directory or hidden, a file",
    "     could not be read, or the directory of a file set does not exist (the other file",
    "     sets are still listed)",
    " 99  no file set, or an unknown option",
};

// How message bytes are shown, as the command line asks.
enum class Shown { kAsTheStreamShows, kRaw, kUtf8 };

void Complain(platform::TextOut& err, const std::string& file_set, std::string_view reason) {
  err.Write("pakview: ");
  err.Write(file_set);
  err.Write(": ");
  err.WriteLine(reason);
}

// Lists the packets of one file set. A set with wildcards may match nothing, as long as its
// directory exists. A set without wildcards names files: a directory, a device, or a name
// that is not there is complained about on err. Gives false after a complaint.
bool ListFileSet(const std::string& file_set, platform::TextOut& out, platform::TextOut& err) {
  bool ok = true;
  bool any = false;
  if (file_set.find_first_of("*?") != std::string::npos) {
    // An existing directory that holds no match is no mistake.
    platform::Status walked =
        WalkFileSet(file_set, 0, 0, false,
                    [&](const std::string& prefix, const platform::DirectoryEntry& entry) {
                      if (!DumpPacketFile(out, err, prefix + entry.Name)) ok = false;
                    });
    if (walked.Ok()) return ok;
    Complain(err, file_set, walked.Reason());
    return false;
  }
  // A named file is asked for by its name; a hidden one is not listed, as a wildcard would
  // not find it either.
  const uint8_t kAny = platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;
  WalkFileSet(file_set, kAny, 0, false,
              [&](const std::string& prefix, const platform::DirectoryEntry& entry) {
                any = true;
                const char* refused = entry.Attributes & platform::kAttrDirectory ? "Is a directory"
                                      : entry.Attributes & platform::kAttrSystem
                                          ? "Not a regular file"
                                      : entry.Attributes & platform::kAttrHidden
                                          ? "a hidden file (its name begins with \".\"), not listed"
                                          : nullptr;
                if (refused) {
                  Complain(err, file_set, refused);
                  ok = false;
                } else if (!DumpPacketFile(out, err, prefix + entry.Name)) {
                  ok = false;
                }
              })
      .Ignore();
  if (any) return ok;
  platform::File file;
  platform::Status status = platform::File::Open(file_set, platform::OpenMode::kRead, &file);
  Complain(err, file_set, status.Ok() ? std::strerror(ENOENT) : status.Reason());
  return false;
}

}  // namespace

int RunView(const std::vector<std::string>& args, platform::TextOut& out, platform::TextOut& err) {
  const char* const kSyntax = "Syntax:  PakView fileset [fileset] ...";
  switch (AsksForInfo(args)) {
    case InfoAsked::kHelp:
      out.WriteLine(kSyntax);
      for (std::string_view line : kHelp) out.WriteLine(line);
      return kExitOk;
    case InfoAsked::kVersion:
      out.WriteLine(std::string("pakview ") + kPakviewVersion);
      return kExitOk;
    case InfoAsked::kNone:
      break;
  }
  err.WriteLine(std::string("PAKVIEW ") + kPakviewVersion + ".");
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
      return kExitRejected;
    } else {
      file_sets.push_back(arg);
    }
  }
  if (file_sets.empty()) {
    out.WriteLine(kSyntax);
    return kExitRejected;
  }
  if (shown != Shown::kAsTheStreamShows) out.ShowUtf8(shown == Shown::kUtf8);
  int code = kExitOk;
  for (const std::string& file_set : file_sets) {
    if (platform::OutputFailure() != 0) break;
    if (!ListFileSet(file_set, out, err)) code = kExitNotListed;
  }
  return code;
}

}  // namespace pak
