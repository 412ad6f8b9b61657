#pragma once

// Inbounds of ARCmail bundles for the end-to-end tests, and the census of the messages a
// tosser would toss from them.

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "inbound_support.h"
#include "support/bundle_builder.h"
#include "support/files.h"
#include "support/packet_builder.h"

namespace testing_support {

// Moves messages with "free money" in the subject, renames packets with "buy now", in the
// bundles of the inbound.
inline const std::vector<std::string> kBundleConfig = {"STOPMESSAGE",      "SUBJECT=free money",
                                                       "STOPPACKET",       "SUBJECT=buy now",
                                                       "BUNDLES=in/*.mo?", "BUNDLES=in/*.tu?"};

// Whether the bytes are those of a ZIP archive.
inline bool IsZip(const std::string& bytes) {
  return bytes.rfind("PK\x03\x04", 0) == 0;
}

// Whether a tosser takes a file of this name: hidden files and kept bundles it leaves.
inline bool Tossable(const std::string& name) {
  return name[0] != '.' && name.find(".SIFTED") == std::string::npos;
}

// Each message in the files of a directory, with the number of times it occurs: in bundles
// (and bundles renamed whole), every packet inside them counts. With everything, also
// hidden files and kept bundles count; otherwise only what a tosser takes, or what was
// renamed out of its way (*.SFT).
inline Census MessagesWithBundles(const std::string& dir, bool everything = false) {
  Census found;
  for (const std::string& name : ListDir(dir)) {
    if (!everything && !Tossable(name)) continue;
    const std::string bytes = ReadFile(dir + "/" + name);
    if (IsZip(bytes)) {
      for (const auto& [entry, data] : ZipFiles(bytes)) {
        for (const std::string& m : MessagesOf(data)) ++found[m];
      }
    } else {
      for (const std::string& m : MessagesOf(bytes)) ++found[m];
    }
  }
  return found;
}

// dir/in with three bundles and a bare packet: 0000abcd.mo0 with a packet to move messages
// out of, a clean one and one to rename; 0000abce.mo0, clean; 0000abcf.tu1 with a text
// file beside a packet to rename (renamed whole); dir/t.cfg with kBundleConfig.
inline void BundleInbound(const std::string& dir) {
  ::mkdir((dir + "/in").c_str(), 0755);
  WriteFile(dir + "/in/0000abcd.mo0",
            ZipOf({{"00000001.pkt", Packet(5, {{2, "FREE MONEY"}, {4, "free money"}}, 1)},
                   {"00000002.pkt", Packet(3, {}, 2)},
                   {"00000003.pkt", Packet(3, {{3, "buy now"}}, 3)}}));
  WriteFile(dir + "/in/0000abce.mo0", ZipOf({{"00000004.pkt", Packet(2, {}, 4)}}));
  WriteFile(dir + "/in/0000abcf.tu1",
            ZipOf({{"00000005.pkt", Packet(2, {{1, "buy now"}}, 5)}, {"readme.txt", "hello"}}));
  std::string text;
  for (const std::string& line : kBundleConfig) text += line + "\n";
  WriteFile(dir + "/t.cfg", text);
}

}  // namespace testing_support
