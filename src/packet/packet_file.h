#pragma once

// Reading FidoNet type 2 packets (FTS-0001): a 58-byte packet header, packed messages one
// after another, and a terminator word.
//
// The header's origin and destination are read in full where the header proves its kind:
// type 2+ (a capability word that matches its byte-swapped copy, FSC-0039; with the
// auxiliary net of a point whose net field holds 0xFFFF, FSC-0048) and type 2.2 (sub-version
// 2 and zeros where type 2 keeps its date, FSC-0045) give zones and points; any other header
// is read as plain type 2, whose zone is not known and whose point is 0.
//
// Each packed message is a type word (2), a 32-byte fixed part (addresses, attributes,
// cost and a 20-byte date field) and four NUL-terminated fields: to-name (at most 36
// characters), from-name (36), subject (72) and text. A name or subject that reaches its
// limit without a NUL keeps its first characters, and the next byte begins the next field.
// A text runs to its NUL however long it is (long_texts.h holds a long one).
//
// Packets are never written field by field: a new or shortened packet is made of byte
// ranges copied from an existing one (header, whole messages as the reader consumed them,
// and the tail from the record that ended the packet to the end of the file).

#include <cstddef>
#include <cstdint>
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

// A system as a packet header names it: zone 0 when the header names no zone, point 0 for
// a node itself.
struct PacketAddress {
  uint16_t Zone = 0;
  uint16_t Net = 0;
  uint16_t Node = 0;
  uint16_t Point = 0;
  friend bool operator==(const PacketAddress&, const PacketAddress&) = default;
};

// The kinds of header that are told apart.
enum class HeaderKind : uint8_t {
  kType2,      // FTS-0001, or any header that proves no other kind
  kType2Plus,  // FSC-0039, and FSC-0048 with its auxiliary net
  kType22,     // FSC-0045
};

// The kind, origin and destination of the 58 bytes of a packet header.
struct HeaderAddresses {
  HeaderKind Kind = HeaderKind::kType2;
  PacketAddress Origin;
  PacketAddress Destination;
};
HeaderAddresses ReadHeaderAddresses(const uint8_t* header);

// "net/node", or "net/node.point" for a point; with zone, "zone:" before it when known.
std::string FormatPacketAddress(const PacketAddress& address, bool zone = false);

// How a PacketFile reads message texts: the longest it holds in memory, the window through
// which a longer one is read, and the directory of the scratch file that a longer text of
// a stream read forward only (a bundle's entry) is copied to (empty: the current one; the
// host's directory of temporary files where that cannot be). With Borrow, a text that the
// stream's buffer holds whole is left there, not copied: it is good only until the next read
// of the stream, for a reader that is done with each message before it reads the next.
struct TextOptions {
  size_t HeldText = kHeldText;
  size_t Window = kTextWindow;
  std::string ScratchDirectory;
  bool Borrow = false;
};

// Why reading a packet stopped, once it has.
struct PacketEnd {
  enum Kind : uint8_t {
    kTerminator,   // a zero type word
    kEndOfFile,    // the file ends where a record would begin (or after half a type word)
    kCutMessage,   // the file ends inside the last message
    kUnknownType,  // a type word other than 0 and 2
  };
  Kind Why = kTerminator;
  uint64_t Offset = 0;     // where the record that ended the packet (or the cut message) begins
  uint16_t Type = 0;       // kUnknownType: the type word
  platform::Status Error;  // a read error that ended it, if one did
};

// One open packet, reading from a stream that its caller owns.
class PacketFile {
 public:
  explicit PacketFile(BufferedStream& stream, TextOptions options = {})
      : stream_(stream), options_(std::move(options)) {}

  // Reads the 58-byte header; false when the file cannot be read that far, which makes
  // it no packet.
  bool Open();
  // After Open() failed, why, as a failure line ends: the system's reason when the file
  // could not be opened or read ("Permission denied"), otherwise "shorter than a packet
  // header (N bytes)". *unreadable, when given, tells the first kind from the second.
  std::string WhyNotOpened(bool* unreadable = nullptr);

  uint16_t OrigNode() const { return Word(0); }
  uint16_t OrigNet() const { return Word(20); }
  // The header's kind, origin and destination (ReadHeaderAddresses).
  const HeaderAddresses& Addresses() const { return addresses_; }

  // The next message, or null when the packet has ended: the type word is not 2, or the
  // file ends inside it. A message cut off by the end of the file is handed out as far as
  // it was read; the next call then gives null. A long text is read through the stream's
  // file, or a scratch file: the message must not outlive this PacketFile and its stream.
  std::unique_ptr<PacketMessage> NextMessage();
  // The same into a message that is read again and again, keeping the room of its text and
  // line index: false when the packet has ended (into is then cleared).
  bool ReadMessage(PacketMessage& into);
  // Once the packet has ended: why, and where.
  const PacketEnd& End() const { return end_; }

  // After the packet has ended: the bytes from where reading stopped to the end of the
  // file. 0 for a well-formed packet. Clears the stream's error state.
  uint64_t BytesNotRead();

  BufferedStream& Stream() { return stream_; }

 private:
  uint16_t Word(size_t offset) const {
    return static_cast<uint16_t>(header_[offset] | (header_[offset + 1] << 8));
  }
  // Reads the text of a message from where the stream stands, to its NUL.
  void ReadText(PacketMessage& m);

  BufferedStream& stream_;
  TextOptions options_;
  uint8_t header_[kPacketHeaderSize] = {};
  HeaderAddresses addresses_;
  PacketEnd end_;
  uint64_t last_start_ = 0;  // where the message handed out last begins
  bool cut_ = false;         // and whether it ran into the end of the file
  std::string scratch_;      // reused for every name field
};

// Why a file of size bytes is no packet: "shorter than a packet header (N bytes)".
std::string ShorterThanAHeader(uint64_t size);

// Reads a NUL-terminated field of at most limit characters into out, without its NUL,
// and gives the number of characters. A field that reaches the limit without a NUL gives
// its first limit characters back and leaves the next byte unread. A stream already in
// its error state gives an empty field.
size_t ReadNulField(BufferedStream& stream, size_t limit, std::string& out);

}  // namespace pak
