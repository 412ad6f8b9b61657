#pragma once

// Turns a test message into the PacketMessage the reader would make of it, for unit tests
// of code that judges or lists messages. Fields must be within their limits.

#include <cstdlib>
#include <string>

#include "packet/packet_file.h"
#include "platform/file.h"
#include "support/files.h"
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
  m.To.copy(p.ToName, pak::kMaxUserNameLength);
  p.ToLength = static_cast<uint16_t>(m.To.size());
  m.From.copy(p.FromName, pak::kMaxUserNameLength);
  p.FromLength = static_cast<uint16_t>(m.From.size());
  m.Subject.copy(p.Subject, pak::kMaxSubjectLength);
  p.SubjectLength = static_cast<uint16_t>(m.Subject.size());
  p.SetText(m.Text);
  return p;
}

// A text kept in a file, after some bytes of its own, to be given to a message as a long
// text, read a window of window bytes at a time (0: the smallest window there is), as a text
// too long to hold is read. Keep it while the messages it was given to live.
class TextInFile {
 public:
  explicit TextInFile(const std::string& text, size_t window = 0)
      : size_(text.size()), window_(window) {
    WriteFile(dir_ / "text", std::string(kBefore, '#') + text + '\0');
    if (!platform::File::Open(dir_ / "text", platform::OpenMode::kRead, &file_).Ok()) std::abort();
  }
  void GiveTo(pak::PacketMessage& m) {
    m.Body.Place(&file_, kBefore, size_, window_);
    m.TextLength = size_;
  }

 private:
  static constexpr size_t kBefore = 37;
  TempDir dir_;
  platform::File file_;
  uint64_t size_;
  size_t window_;
};

// The message as ToPacketMessage makes it, with its text read from text as a long one.
inline pak::PacketMessage ToLongMessage(const Message& m, TextInFile& text) {
  pak::PacketMessage p = ToPacketMessage(m);
  text.GiveTo(p);
  return p;
}

}  // namespace testing_support
