#include "packet/packet_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace pak {
namespace {

uint16_t WordAt(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The usual case of ReadNulField, without a copy: when the stream's buffer holds the whole
// field and its NUL within limit + 1 bytes, consumes them and gives the field's bytes, which
// stay in the buffer until the next read. Otherwise consumes nothing and gives nullopt.
std::optional<std::string_view> BufferedField(BufferedStream& stream, size_t limit) {
  std::span<const uint8_t> ready = stream.Buffered();
  if (ready.empty()) return std::nullopt;
  const void* nul = std::memchr(ready.data(), 0, std::min(limit + 1, ready.size()));
  if (nul == nullptr) return std::nullopt;
  const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - ready.data());
  stream.Consume(n + 1);
  return std::string_view(reinterpret_cast<const char*>(ready.data()), n);
}

// Reads a field into a fixed array of limit + 1 bytes and gives its length.
uint16_t ReadNameField(BufferedStream& stream, size_t limit, char* dst, std::string& scratch) {
  std::optional<std::string_view> field = BufferedField(stream, limit);
  if (!field) {
    scratch.resize(ReadNulField(stream, limit, scratch));
    field = scratch;
  }
  std::memcpy(dst, field->data(), field->size());
  dst[field->size()] = '\0';
  return static_cast<uint16_t>(field->size());
}

}  // namespace

size_t ReadNulField(BufferedStream& stream, size_t limit, std::string& out) {
  return ReadNulField(stream, limit, out, nullptr);
}

size_t ReadNulField(BufferedStream& stream, size_t limit, std::string& out,
                    const std::function<bool()>& long_field) {
  out.clear();
  bool long_told = !long_field;
  bool nul = false;
  while (!nul && out.size() <= limit && !stream.Failed()) {
    std::span<const uint8_t> ready = stream.Buffered();
    if (!ready.empty()) {
      size_t k = std::min(limit + 1 - out.size(), ready.size());
      const void* hit = std::memchr(ready.data(), 0, k);
      size_t take =
          hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - ready.data()) + 1 : k;
      if (!long_told && out.size() + take > kLongText) {
        long_told = true;
        if (!long_field()) return kStopped;
      }
      out.append(reinterpret_cast<const char*>(ready.data()), take);
      stream.Consume(take);
      nul = hit != nullptr;
    } else {
      uint8_t byte = stream.ReadByte();  // refills the buffer; 0 at the end of the file
      out.push_back(static_cast<char>(byte));
      nul = byte == 0;
    }
  }
  if (out.empty()) return 0;
  if (nul) {
    out.pop_back();
    return out.size();
  }
  // limit + 1 bytes without a NUL: the last one begins the next field.
  out.pop_back();
  stream.GiveBack();
  return limit;
}

bool PacketFile::Open() {
  return stream_.Read(header_, kPacketHeaderSize);
}

std::string PacketFile::WhyNotOpened(bool* unreadable) {
  stream_.Reset();
  const uint64_t size = stream_.IsOpen() ? stream_.Size() : 0;
  const platform::Status& why =
      stream_.OpenStatus().Ok() ? stream_.ReadStatus() : stream_.OpenStatus();
  if (unreadable) *unreadable = !why.Ok();
  if (!why.Ok()) return why.Reason();
  return ShorterThanAHeader(size);
}

std::string ShorterThanAHeader(uint64_t size) {
  return "shorter than a packet header (" + std::to_string(size) +
         (size == 1 ? " byte)" : " bytes)");
}

std::unique_ptr<PacketMessage> PacketFile::NextMessage() {
  auto message = std::make_unique<PacketMessage>();
  if (!ReadMessage(*message)) return nullptr;
  return message;
}

bool PacketFile::ReadMessage(PacketMessage& into) {
  into.Clear();
  uint8_t type[2];
  if (!stream_.Read(type, 2) || WordAt(type) != kMessageType) return false;

  PacketMessage* message = &into;
  uint8_t fixed[kFixedPartSize];
  stream_.Read(fixed, kFixedPartSize);
  message->OrigNode = WordAt(fixed + 0);
  message->DestNode = WordAt(fixed + 2);
  message->OrigNet = WordAt(fixed + 4);
  message->DestNet = WordAt(fixed + 6);
  message->Attribute = WordAt(fixed + 8);
  message->Cost = WordAt(fixed + 10);
  std::memcpy(message->DateTime, fixed + 12, sizeof message->DateTime);

  message->ToLength = ReadNameField(stream_, kMaxNameLength, message->ToName, scratch_);
  message->FromLength = ReadNameField(stream_, kMaxNameLength, message->FromName, scratch_);
  message->SubjectLength = ReadNameField(stream_, kMaxSubjectLength, message->Subject, scratch_);

  // A text the buffer holds whole is copied once; a longer one is read straight into the
  // message, so that no second buffer of its size is kept. When readers share their turns
  // for long texts, a text that proves longer than kLongText is let go, and read again from
  // its start once the reader has its turn: a reader that waits holds no text meanwhile.
  PacketMessage& m = *message;
  const uint64_t text_start = stream_.Position();
  if (std::optional<std::string_view> text = BufferedField(stream_, kMaxTextLength)) {
    m.SetText(*text);
  } else if (!LongTextTurn::Shared()) {
    auto take_room = [&m] {
      m.Text.reserve(kMaxTextLength + 1);  // once, rather than doubling up to twice the text
      return true;
    };
    m.Text.resize(ReadNulField(stream_, kMaxTextLength, m.Text, take_room));
  } else if (size_t n = ReadNulField(stream_, kMaxTextLength, m.Text, [] { return false; });
             n != kStopped) {
    m.Text.resize(n);
  } else {
    std::string().swap(m.Text);
    m.Turn = LongTextTurn::Take();
    m.Text.reserve(kMaxTextLength + 1);
    stream_.Seek(text_start);
    m.Text.resize(ReadNulField(stream_, kMaxTextLength, m.Text));
  }
  m.TextLength = static_cast<uint32_t>(m.Text.size());
  return true;
}

uint64_t PacketFile::BytesNotRead() {
  stream_.Reset();
  uint64_t position = stream_.Position();
  uint64_t size = stream_.Size();
  return size > position ? size - position : 0;
}

}  // namespace pak
