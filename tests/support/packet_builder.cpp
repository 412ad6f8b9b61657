#include "support/packet_builder.h"

namespace testing_support {

std::string Word(uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string HeaderBytes(uint16_t orig_node, uint16_t orig_net) {
  std::string header(58, '\0');
  header.replace(0, 2, Word(orig_node));
  header.replace(18, 2, Word(2));
  header.replace(20, 2, Word(orig_net));
  return header;
}

std::string MessageBytes(const Message& m) {
  std::string bytes = Word(m.Type) + Word(m.OrigNode) + Word(m.DestNode) + Word(m.OrigNet) +
                      Word(m.DestNet) + Word(m.Attribute) + Word(m.Cost);
  std::string date = m.DateTime.substr(0, 20);
  date.resize(20, '\0');
  bytes += date;
  for (const std::string* field : {&m.To, &m.From, &m.Subject, &m.Text}) {
    bytes += *field;
    bytes += '\0';
  }
  return bytes;
}

PacketBuilder& PacketBuilder::Add(const Message& message) {
  offsets_.push_back(bytes_.size());
  bytes_ += MessageBytes(message);
  messages_end_ = bytes_.size();
  return *this;
}

std::string PacketBuilder::Only(const std::vector<int>& numbers) const {
  std::string packet = bytes_.substr(0, 58);
  for (int n : numbers) {
    size_t begin = offsets_[n - 1];
    size_t end = static_cast<size_t>(n) < offsets_.size() ? offsets_[n] : messages_end_;
    packet += bytes_.substr(begin, end - begin);
  }
  return packet + bytes_.substr(messages_end_);
}

PacketBuilder& PacketBuilder::AddNumbered(int count) {
  for (int i = 1; i <= count; ++i) {
    Message m;
    m.Text = "Message " + std::to_string(i) + "\r";
    Add(m);
  }
  return *this;
}

PacketBuilder& PacketBuilder::Raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

}  // namespace testing_support
