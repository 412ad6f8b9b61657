#pragma once

// Builds packet files byte by byte for tests, so that each test can show exactly the
// bytes a fault lies in.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// One packed message. Names, subject and text are written as given and followed by a NUL
// unless the matching Unterminated flag is set.
struct Message {
  uint16_t OrigNode = 12;
  uint16_t DestNode = 1;
  uint16_t OrigNet = 250;
  uint16_t DestNet = 250;
  uint16_t Attribute = 0;
  uint16_t Cost = 0;
  std::string DateTime = "01 Jan 94  12:00:00";  // cut or filled with NULs to 20 bytes
  std::string To = "All";
  std::string From = "Joe";
  std::string Subject = "Hello";
  std::string Text = "Hello world\r";
  uint16_t Type = 2;
};

// A message with the subject "FREE MONEY", which the tests' configurations look for.
inline Message Spam() {
  Message m;
  m.Subject = "FREE MONEY";
  return m;
}

// The bytes of one packed message, type word included.
std::string MessageBytes(const Message& message);

// A 58-byte packet header with the given origin; every other byte is zero except the
// packet type word, which holds 2.
std::string HeaderBytes(uint16_t orig_node = 12, uint16_t orig_net = 250);

// The header of a type 2+ packet (FSC-0039) from zone:net/node.point to 2:250/1: the
// capability word and its byte-swapped copy say 2+, and a point's net stands in the net
// field (fsc0048: 0xFFFF there and the net in the auxiliary field).
std::string Type2PlusHeader(uint16_t zone, uint16_t net, uint16_t node, uint16_t point,
                            bool fsc0048 = false);
// The header of a type 2.2 packet (FSC-0045) from zone:net/node.point to 2:250/1.
std::string Type22Header(uint16_t zone, uint16_t net, uint16_t node, uint16_t point);

class PacketBuilder {
 public:
  explicit PacketBuilder(uint16_t orig_node = 12, uint16_t orig_net = 250)
      : bytes_(HeaderBytes(orig_node, orig_net)) {}
  // A packet with a header of 58 bytes of its own.
  explicit PacketBuilder(const std::string& header) : bytes_(header) {}

  PacketBuilder& Add(const Message& message);
  // Messages that differ by their text: "Message 1\r", "Message 2\r", ...
  PacketBuilder& AddNumbered(int count);
  PacketBuilder& Raw(const std::string& bytes);
  PacketBuilder& Terminator() { return Raw(std::string(2, '\0')); }

  const std::string& Bytes() const { return bytes_; }
  // Where each message begins in Bytes(), in order.
  const std::vector<size_t>& Offsets() const { return offsets_; }

  // The packet with only the given messages (numbered from 1, in the order given): the
  // header, those messages, and everything added after the last message.
  std::string Only(const std::vector<int>& numbers) const;
  // The packet that those messages moved out of this one make: the header, the messages
  // and a terminator of its own (the rest stays in the packet they were in).
  std::string MovedOut(const std::vector<int>& numbers) const;

 private:
  // The header and the given messages.
  std::string HeaderAnd(const std::vector<int>& numbers) const;

  std::string bytes_;
  std::vector<size_t> offsets_;
  size_t messages_end_ = 58;
};

// A packet of two good messages and a spam one between them.
inline std::string PacketWithSpam() {
  return PacketBuilder().Add(Message()).Add(Spam()).Add(Message()).Terminator().Bytes();
}

// PATH kludge lines of twenty addresses each that name `different` addresses once each
// (1/1, 1/2 ... 1/60000, 2/1 ...), without the CR of the last line, so that more hops can
// follow on it.
std::string PathLines(size_t different);

// A 16-bit little-endian word.
std::string Word(uint16_t value);

// The messages of a well-formed packet, each as its bytes from its type word to the NUL of
// its text, in order: a plain reader for tests, independent of the one under test. Fields
// must end with a NUL within the limits of the format.
std::vector<std::string> MessagesOf(const std::string& packet);

// Every message of every visible packet (a file whose name does not begin with ".") in a
// directory, by its bytes, with the number of times it occurs; names for which skip is true
// are left out. A file shorter than a packet header counts as an empty packet.
std::map<std::string, int> MessagesInDirectory(
    const std::string& dir, const std::function<bool(const std::string& name)>& skip = {});

}  // namespace testing_support
