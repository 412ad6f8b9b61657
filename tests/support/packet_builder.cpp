#include "support/packet_builder.h"

#include "support/files.h"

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

std::string Type2PlusHeader(uint16_t zone, uint16_t net, uint16_t node, uint16_t point,
                            bool fsc0048) {
  std::string header = HeaderBytes(node, fsc0048 && point != 0 ? 0xFFFF : net);
  header.replace(2, 2, Word(1));
  header.replace(22, 2, Word(250));
  header.replace(8, 2, Word(17));  // the day of the month
  for (const auto& [offset, value] : {std::pair<size_t, uint16_t>{34, zone},
                                      {36, 2},
                                      {38, fsc0048 ? net : 0},
                                      {40, 0x0100},
                                      {44, 0x0001},
                                      {46, zone},
                                      {48, 2},
                                      {50, point},
                                      {52, 0}}) {
    header.replace(offset, 2, Word(value));
  }
  return header;
}

std::string Type22Header(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  std::string header = HeaderBytes(node, net);
  header.replace(2, 2, Word(1));
  header.replace(22, 2, Word(250));
  for (const auto& [offset, value] :
       {std::pair<size_t, uint16_t>{4, point}, {6, 0}, {16, 2}, {34, zone}, {36, 2}}) {
    header.replace(offset, 2, Word(value));
  }
  header.replace(38, 8, std::string("fidonet\0", 8));
  header.replace(46, 8, std::string("fidonet\0", 8));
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

std::string PacketBuilder::HeaderAnd(const std::vector<int>& numbers) const {
  std::string packet = bytes_.substr(0, 58);
  for (int n : numbers) {
    size_t begin = offsets_[n - 1];
    size_t end = static_cast<size_t>(n) < offsets_.size() ? offsets_[n] : messages_end_;
    packet += bytes_.substr(begin, end - begin);
  }
  return packet;
}

std::string PacketBuilder::Only(const std::vector<int>& numbers) const {
  return HeaderAnd(numbers) + bytes_.substr(messages_end_);
}

std::string PacketBuilder::MovedOut(const std::vector<int>& numbers) const {
  return HeaderAnd(numbers) + std::string(2, '\0');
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

std::string PathLines(size_t different) {
  std::string path = "\x01PATH:";
  for (size_t k = 0; k < different; ++k) {
    path += " " + std::to_string(k / 60000 + 1) + "/" + std::to_string(k % 60000 + 1);
    if (k % 20 == 19) path += "\r\x01PATH:";
  }
  return path;
}

std::vector<std::string> MessagesOf(const std::string& packet) {
  std::vector<std::string> messages;
  size_t at = 58;
  while (at + 2 + 32 <= packet.size()) {
    uint16_t type = static_cast<uint16_t>(static_cast<unsigned char>(packet[at]) |
                                          (static_cast<unsigned char>(packet[at + 1]) << 8));
    if (type != 2) break;
    size_t end = at + 2 + 32;
    for (int field = 0; field < 4 && end < packet.size(); ++field) {
      size_t nul = packet.find('\0', end);
      end = nul == std::string::npos ? packet.size() : nul + 1;
    }
    messages.push_back(packet.substr(at, end - at));
    at = end;
  }
  return messages;
}

std::map<std::string, int> MessagesInDirectory(
    const std::string& dir, const std::function<bool(const std::string& name)>& skip) {
  std::map<std::string, int> found;
  for (const std::string& name : ListDir(dir)) {
    if (name[0] == '.' || (skip && skip(name))) continue;
    for (const std::string& message : MessagesOf(ReadFile(dir + "/" + name))) ++found[message];
  }
  return found;
}

}  // namespace testing_support
