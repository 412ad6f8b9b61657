#include "view/view.h"

#include <charconv>
#include <cstring>

#include "packet/listing.h"
#include "packet/packet_file.h"
#include "util/file_set.h"

namespace pak {
namespace {
constexpr size_t kStreamBuffer = 64 * 1024;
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

int RunView(const std::vector<std::string>& args, platform::TextOut& out, platform::TextOut& err) {
  const char* const kSyntax = "Syntax:  PakView fileset [fileset] ...";
  if (args.size() == 1 && args[0] == "--help") {
    out.WriteLine(kSyntax);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out.WriteLine("pakview 1.31");
    return 0;
  }
  err.WriteLine("PAKVIEW 1.31.");
  if (args.empty()) {
    out.WriteLine(kSyntax);
    return 99;
  }
  for (const std::string& file_set : args) {
    WalkFileSet(file_set, 0, 0, false,
                [&out](const std::string& prefix, const platform::DirectoryEntry& entry) {
                  DumpPacketFile(out, prefix + entry.Name);
                });
  }
  return 0;
}

}  // namespace pak
