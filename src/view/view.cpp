#include "view/view.h"

#include "packet/listing.h"
#include "packet/packet_file.h"
#include "util/file_set.h"
#include "version.h"

namespace pak {
namespace {
constexpr size_t kStreamBuffer = 64 * 1024;
}  // namespace

void DumpPacketFile(platform::TextOut& out, const std::string& path) {
  out.WriteLine(std::string(72, '='));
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
    out.WriteLine(std::string(72, '-'));
    out.Write("Message " + std::to_string(count) + " in ");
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
    out.WriteLine(std::string("pakview ") + kPakviewVersion);
    return 0;
  }
  err.WriteLine(std::string("PAKVIEW ") + kPakviewVersion + ".");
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
