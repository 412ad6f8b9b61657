#pragma once

// Turns a test message into the PacketMessage the reader would make of it, for unit tests
// of code that judges or lists messages. Fields must be within their limits.

#include <string>

#include "packet/packet_file.h"
#include "support/packet_builder.h"

namespace testing_support {

inline pak::PacketMessage ToPacketMessage(const Message& m) {
  pak::PacketMessage p;
  p.OrigNode = m.OrigNode;
  p.DestNode = m.DestNode;
  p.OrigNet = m.OrigNet;
  p.DestNet = m.DestNet;
  p.Attribute = m.Attribute;
  p.Cost = m.Cost;
  std::string date = m.DateTime.substr(0, 20);
  date.resize(20, '\0');
  date.copy(p.DateTime, 20);
  m.To.copy(p.ToName, pak::kMaxNameLength);
  p.ToLength = static_cast<uint16_t>(m.To.size());
  m.From.copy(p.FromName, pak::kMaxNameLength);
  p.FromLength = static_cast<uint16_t>(m.From.size());
  m.Subject.copy(p.Subject, pak::kMaxSubjectLength);
  p.SubjectLength = static_cast<uint16_t>(m.Subject.size());
  p.Text.reset(new char[m.Text.size() + 1]);
  m.Text.copy(p.Text.get(), m.Text.size());
  p.Text[m.Text.size()] = '\0';
  p.TextLength = static_cast<uint32_t>(m.Text.size());
  return p;
}

// The lines of a log with each stamp replaced by its priority: "2 Msg 1:  found X".
// Lines without a stamp are kept as they are.
inline std::vector<std::string> LogLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    static const std::string kPriorities = "!*+:# ";
    size_t priority = line.empty() ? std::string::npos : kPriorities.find(line[0]);
    bool stamped = line.size() >= 23 && priority != std::string::npos && line[1] == ' ' &&
                   line[11] == ':' && line[14] == ':' && line.compare(18, 5, "SIFT ") == 0;
    lines.push_back(stamped ? std::to_string(priority + 1) + " " + line.substr(23) : line);
  }
  return lines;
}

}  // namespace testing_support
