#pragma once

// Turns a test message into the PacketMessage the reader would make of it, for unit tests
// of code that judges or lists messages. Fields must be within their limits.

#include <string>

#include "packet/packet_file.h"
#include "support/log_lines.h"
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
  p.SetText(m.Text);
  return p;
}

}  // namespace testing_support
