#pragma once

// Reading FidoNet type 2 packets (FTS-0001): a 58-byte packet header, packed messages one
// after another, and a terminator word.
//
// Each packed message is a type word (2), a 32-byte fixed part (addresses, attributes,
// cost and a 20-byte date field) and four NUL-terminated fields: to-name (at most 36
// characters), from-name (36), subject (72) and text. A field that reaches its limit
// without a NUL keeps its first characters, and the next byte begins the next field.
//
// Packets are never written field by field: a new or shortened packet is made of byte
// ranges copied from an existing one (header, whole messages as the reader consumed them,
// and the tail from the record that ended the packet to the end of the file).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packet/buffered_stream.h"
#include "packet/message.h"
#include "util/text.h"

namespace pak {

constexpr size_t kPacketHeaderSize = 58;
constexpr size_t kFixedPartSize = 32;
constexpr uint16_t kMessageType = 2;

// One open packet, reading from a stream that its caller owns.
class PacketFile {
 public:
  explicit PacketFile(BufferedStream& stream) : stream_(stream) {}

  // Reads the 58-byte header; false when the file cannot be read that far, which makes
  // it no packet.
  bool Open();
  // After Open() failed, why, as a failure line ends: the system's reason when the file
  // could not be opened or read ("Permission denied"), otherwise "shorter than a packet
  // header (N bytes)". *unreadable, when given, tells the first kind from the second.
  std::string WhyNotOpened(bool* unreadable = nullptr);

  uint16_t OrigNode() const { return Word(0); }
  uint16_t OrigNet() const { return Word(20); }
  const uint8_t* Header() const { return header_; }

  // The next message, or null when the packet has ended: the type word is not 2, or the
  // file ends inside it. A message cut off by the end of the file is handed out as far as
  // it was read; the next call then gives null.
  std::unique_ptr<PacketMessage> NextMessage();
  // The same into a message that is read again and again, keeping the room of its text and
  // line index: false when the packet has ended (into is then cleared).
  bool ReadMessage(PacketMessage& into);

  // After the packet has ended: the bytes from where reading stopped to the end of the
  // file. 0 for a well-formed packet. Clears the stream's error state.
  uint64_t BytesNotRead();

  BufferedStream& Stream() { return stream_; }

 private:
  uint16_t Word(size_t offset) const {
    return static_cast<uint16_t>(header_[offset] | (header_[offset + 1] << 8));
  }

  BufferedStream& stream_;
  uint8_t header_[kPacketHeaderSize] = {};
  std::string scratch_;  // reused for every text field
};

// Why a file of size bytes is no packet: "shorter than a packet header (N bytes)".
std::string ShorterThanAHeader(uint64_t size);

// Reads a NUL-terminated field of at most limit characters into out, without its NUL,
// and gives the number of characters. A field that reaches the limit without a NUL gives
// its first limit characters back and leaves the next byte unread. A stream already in
// its error state gives an empty field.
size_t ReadNulField(BufferedStream& stream, size_t limit, std::string& out);
// The same, asking long_field once, before the field grows past kLongText bytes, whether to go
// on; when it says no, gives kStopped at once, and the stream stands somewhere in the field.
constexpr size_t kStopped = SIZE_MAX;
size_t ReadNulField(BufferedStream& stream, size_t limit, std::string& out,
                    const std::function<bool()>& long_field);

}  // namespace pak
