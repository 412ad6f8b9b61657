#pragma once

// Made-up inbounds for the end-to-end tests of whole runs: packets with messages to move
// out, packets to rename, clean ones, bytes after the terminator.

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/packet_builder.h"

namespace testing_support {

// Each message of a directory's packets with the number of times it occurs.
using Census = std::map<std::string, int>;

// Moves messages with "free money" in the subject, renames packets with "buy now".
inline const std::vector<std::string> kInboundConfig = {
    "STOPMESSAGE", "SUBJECT=free money", "STOPPACKET", "SUBJECT=buy now", "PACKETS=in/*.pkt"};

// Message n with a subject and a text of a length that varies with n.
inline Message WithSubject(const std::string& subject, int n) {
  Message m;
  m.Subject = subject;
  m.Text =
      "Message " + std::to_string(n) + "\r" + std::string(static_cast<size_t>(n % 37) * 40, 'x');
  return m;
}

// A packet whose messages at the given numbers have the given subjects, the others a plain
// one; a few hundred bytes after its terminator in some packets.
inline std::string Packet(int messages, const std::map<int, std::string>& subjects, int seed) {
  PacketBuilder b(static_cast<uint16_t>(seed), 250);
  for (int n = 1; n <= messages; ++n) {
    auto it = subjects.find(n);
    b.Add(WithSubject(it == subjects.end() ? "Hello" : it->second, seed * 100 + n));
  }
  b.Terminator();
  if (seed % 3 == 0) b.Raw(std::string(static_cast<size_t>(seed) * 10, 'T'));
  return b.Bytes();
}

// dir/in with packets of the given number of messages: every third has messages to move
// out, every sixth is to be renamed; dir/t.cfg with kInboundConfig and the extra lines.
inline void LargeInbound(const std::string& dir, int packets, int messages,
                         const std::vector<std::string>& extra = {}) {
  ::mkdir((dir + "/in").c_str(), 0755);
  for (int p = 1; p <= packets; ++p) {
    std::map<int, std::string> subjects;
    if (p % 3 == 1) subjects = {{2, "free money"}, {messages - 1, "FREE MONEY"}};
    if (p % 3 == 2 && p % 2 == 0) subjects = {{1, "buy now"}};
    char name[32];
    std::snprintf(name, sizeof name, "/in/%08x.pkt", p);
    WriteFile(dir + name, Packet(messages, subjects, p));
  }
  std::string text;
  for (const std::string& line : extra) text += line + "\n";
  for (const std::string& line : kInboundConfig) text += line + "\n";
  WriteFile(dir + "/t.cfg", text);
}

// Every file of a directory with its bytes.
inline std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(dir)) files[name] = ReadFile(dir + "/" + name);
  return files;
}

}  // namespace testing_support
