#pragma once

// The inbounds of the tests that cut runs short (kills, interrupts, power cuts) and what
// must hold of an inbound after the next run: every message once, every packet well formed,
// no work file left.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "bundle_support.h"
#include "inbound_support.h"
#include "platform/text_out.h"
#include "scanner/driver.h"
#include "support/files.h"
#include "support/packet_builder.h"
#include "trim/trim.h"

namespace testing_support {

// The inbound of the crash-point tests: a packet with messages to move out, one to rename,
// and a clean one.
inline void SmallInbound(const TempDir& dir) {
  ::mkdir((dir / "in").c_str(), 0755);
  WriteFile(dir / "in/0000000a.pkt", Packet(5, {{2, "FREE MONEY"}, {4, "free money"}}, 1));
  WriteFile(dir / "in/0000000b.pkt", Packet(3, {{3, "buy now"}}, 2));
  WriteFile(dir / "in/0000000c.pkt", Packet(2, {}, 3));
  std::string text;
  for (const std::string& line : kInboundConfig) text += line + "\n";
  WriteFile(dir / "t.cfg", text);
}

// The inbounds of the crash-point tests, and how their messages are counted: everything
// counts every file, hidden ones too; otherwise only what a tosser takes or what was renamed
// out of its way.
struct InboundKind {
  const char* Name;
  std::function<void(const TempDir&)> Make;
  std::function<Census(const std::string& dir, bool everything)> Count;
};

inline const InboundKind kBarePackets = {
    "packets", SmallInbound, [](const std::string& dir, bool everything) {
      if (!everything) return MessagesInDirectory(dir);
      Census found;
      for (const std::string& name : ListDir(dir)) {
        for (const std::string& m : MessagesOf(ReadFile(dir + "/" + name))) ++found[m];
      }
      return found;
    }};

inline const InboundKind kBundles = {
    "bundles", [](const TempDir& dir) { testing_support::BundleInbound(dir.Path()); },
    testing_support::MessagesWithBundles};

// Every packet of the directory is a header, whole messages and nothing after them but
// what followed them in the packet they came from (a terminator and the bytes after it).
// Bundles are left to the census.
inline void ExpectWellFormed(const std::string& dir, const std::string& label) {
  for (const std::string& name : ListDir(dir)) {
    std::string bytes = ReadFile(dir + "/" + name);
    if (testing_support::IsZip(bytes)) continue;
    ASSERT_GE(bytes.size(), 58u) << label << ": " << name;
    size_t end = 58;
    for (const std::string& message : MessagesOf(bytes)) end += message.size();
    std::string tail = bytes.substr(end);
    bool tail_ok = tail.rfind(std::string(2, '\0'), 0) == 0 &&
                   tail.find_first_not_of('T', 2) == std::string::npos;
    EXPECT_TRUE(tail_ok) << label << ": " << name << " ends in " << tail.size() << " odd bytes";
  }
}

inline void ExpectNoWorkFiles(const std::string& dir, const std::string& label) {
  for (const std::string& name : ListDir(dir)) {
    EXPECT_TRUE(name[0] != '.' && name.find("$$$") == std::string::npos)
        << label << ": work file " << name << " is left";
  }
}

// Files beside the packets of dir/in whose names look like the programs' work names but are
// not (rsync delivering, a sysop's copy, a work file without its packet): no run may touch
// them.
inline void LookAlikes(const std::string& dir) {
  WriteFile(dir + "/in/.00000001.pkt.Gh3kL2", "rsync delivering 00000001.pkt");
  WriteFile(dir + "/in/.00000002.pkt.backup", "a sysop's copy");
  WriteFile(dir + "/in/.x.sift-keep", "no packet x beside it");
  WriteFile(dir + "/in/.00000003.pkt.sift-unpack.01.0001.PKT", "an index with a leading zero");
}

// The programs' libraries as the tests that cut them short run them: paksift on one thread,
// so that the calls come in one order, and paktrim deleting message 2 of P.PKT.
inline int Paksift(platform::TextOut& out, platform::TextOut& err) {
  return pak::RunSift({"--jobs", "1", "t.cfg"}, out, err);
}

inline int Paktrim(platform::TextOut& out, platform::TextOut& err) {
  return pak::RunTrim({"2", "P.PKT"}, out, err);
}

}  // namespace testing_support
