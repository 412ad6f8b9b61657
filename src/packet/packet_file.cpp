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

// A file without a name for a long text read forward only: in directory (the current one
// when empty), or where that cannot be, in the directory of temporary files.
platform::Status OpenScratch(const std::string& directory, platform::File* file) {
  const platform::Status there =
      platform::File::Open(directory.empty() ? "." : directory, platform::OpenMode::kScratch, file);
  if (there.Ok() || platform::File::Open("/tmp", platform::OpenMode::kScratch, file).Ok()) {
    return platform::Status();
  }
  return there;
}

}  // namespace

size_t ReadNulField(BufferedStream& stream, size_t limit, std::string& out) {
  out.clear();
  bool nul = false;
  while (!nul && out.size() <= limit && !stream.Failed()) {
    std::span<const uint8_t> ready = stream.Buffered();
    if (!ready.empty()) {
      size_t k = std::min(limit + 1 - out.size(), ready.size());
      const void* hit = std::memchr(ready.data(), 0, k);
      size_t take =
          hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - ready.data()) + 1 : k;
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

HeaderAddresses ReadHeaderAddresses(const uint8_t* header) {
  auto word = [header](size_t offset) { return WordAt(header + offset); };
  HeaderAddresses a;
  a.Origin = PacketAddress{0, word(20), word(0), 0};
  a.Destination = PacketAddress{0, word(22), word(2), 0};
  if (word(18) != 2) return a;
  // Type 2+: the capability word and its copy with the bytes swapped agree, and it says 2+.
  const uint16_t capability = word(44);
  const uint16_t copy = word(40);
  const bool plus =
      (capability & 1) != 0 && capability == static_cast<uint16_t>((copy >> 8) | (copy << 8));
  // Type 2.2: sub-version 2, and zeros in the eight bytes that type 2 gives day and time.
  const bool two_two =
      word(16) == 2 && std::all_of(header + 8, header + 16, [](uint8_t b) { return b == 0; });
  if (plus == two_two) return a;  // neither, or both: no proof of either
  if (plus) {
    a.Kind = HeaderKind::kType2Plus;
    a.Origin.Zone = word(46) != 0 ? word(46) : word(34);
    a.Destination.Zone = word(48) != 0 ? word(48) : word(36);
    a.Origin.Point = word(50);
    a.Destination.Point = word(52);
    // A point that writes 0xFFFF in the net field puts its boss's net in the auxiliary one.
    if (a.Origin.Point != 0 && a.Origin.Net == 0xFFFF) a.Origin.Net = word(38);
  } else {
    a.Kind = HeaderKind::kType22;
    a.Origin.Zone = word(34);
    a.Destination.Zone = word(36);
    a.Origin.Point = word(4);
    a.Destination.Point = word(6);
  }
  return a;
}

std::string FormatPacketAddress(const PacketAddress& address, bool zone) {
  std::string text = zone && address.Zone != 0 ? std::to_string(address.Zone) + ":" : "";
  text += std::to_string(address.Net) + "/" + std::to_string(address.Node);
  if (address.Point != 0) text += "." + std::to_string(address.Point);
  return text;
}

bool PacketFile::Open() {
  if (!stream_.Read(header_, kPacketHeaderSize)) return false;
  addresses_ = ReadHeaderAddresses(header_);
  return true;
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
  const uint64_t start = stream_.Position();
  uint8_t type[2];
  if (!stream_.Read(type, 2)) {
    // The end of the file, right after the last message or inside it.
    end_ = PacketEnd{cut_ ? PacketEnd::kCutMessage : PacketEnd::kEndOfFile,
                     cut_ ? last_start_ : start, 0, stream_.ReadStatus()};
    return false;
  }
  if (WordAt(type) != kMessageType) {
    end_ = PacketEnd{WordAt(type) == 0 ? PacketEnd::kTerminator : PacketEnd::kUnknownType, start,
                     WordAt(type), platform::Status()};
    return false;
  }
  last_start_ = start;

  PacketMessage& m = into;
  uint8_t fixed[kFixedPartSize];
  stream_.Read(fixed, kFixedPartSize);
  m.OrigNode = WordAt(fixed + 0);
  m.DestNode = WordAt(fixed + 2);
  m.OrigNet = WordAt(fixed + 4);
  m.DestNet = WordAt(fixed + 6);
  m.Attribute = WordAt(fixed + 8);
  m.Cost = WordAt(fixed + 10);
  std::memcpy(m.DateTime, fixed + 12, sizeof m.DateTime);

  m.ToLength = ReadNameField(stream_, kMaxUserNameLength, m.ToName, scratch_);
  m.FromLength = ReadNameField(stream_, kMaxUserNameLength, m.FromName, scratch_);
  m.SubjectLength = ReadNameField(stream_, kMaxSubjectLength, m.Subject, scratch_);
  ReadText(m);
  cut_ = stream_.Failed();
  return true;
}

void PacketFile::ReadText(PacketMessage& m) {
  // The usual text, which the buffer holds whole, is copied once, or not at all.
  if (std::optional<std::string_view> text = BufferedField(stream_, options_.HeldText)) {
    if (options_.Borrow) {
      m.Body.Borrow(*text);
    } else {
      m.Body.Hold(*text);
    }
    m.TextLength = text->size();
    return;
  }
  // Otherwise the text is taken a buffer at a time up to its NUL (or the end of the file):
  // held while it is short enough, and beyond that left in the file where it lies, or, when
  // the stream reads forward only, copied into a scratch file.
  const uint64_t start = stream_.Position();
  std::string& held = m.Body.HeldBuffer();
  held.clear();
  platform::File* file = stream_.RandomAccessFile();
  std::shared_ptr<platform::File> scratch;
  platform::Status failed;
  uint64_t length = 0;
  bool is_long = false;
  auto append = [&](const void* bytes, size_t n) {
    if (!is_long && held.size() + n <= options_.HeldText) {
      // Grown by doubling, but never beyond the longest text held.
      if (held.size() + n > held.capacity()) {
        held.reserve(std::min(options_.HeldText, std::max(held.size() + n, 2 * held.capacity())));
      }
      held.append(static_cast<const char*>(bytes), n);
      length += n;
      return;
    }
    if (!is_long) {
      is_long = true;
      if (!file) {
        scratch = m.Body.Scratch();
        if (!scratch) {
          scratch = std::make_shared<platform::File>();
          failed = OpenScratch(options_.ScratchDirectory, scratch.get());
        } else {
          failed = scratch->Truncate(0);
        }
        if (failed.Ok()) failed = scratch->WriteAllAt(held.data(), held.size(), 0);
      }
      std::string().swap(held);
    }
    if (scratch && failed.Ok()) failed = scratch->WriteAllAt(bytes, n, length);
    length += n;
  };
  for (;;) {
    std::span<const uint8_t> ready = stream_.Buffered();
    if (ready.empty()) {
      uint8_t byte;  // refills the buffer; fails at the end of the file, which ends the text
      if (!stream_.Read(&byte, 1) || byte == 0) break;
      append(&byte, 1);
      continue;
    }
    const void* nul = std::memchr(ready.data(), 0, ready.size());
    const size_t n =
        nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - ready.data()) : ready.size();
    append(ready.data(), n);
    stream_.Consume(nul ? n + 1 : n);
    if (nul) break;
  }
  m.TextLength = length;
  if (!is_long) {
    m.Body.Adopt();
    return;
  }
  if (scratch) {
    m.Body.Place(scratch.get(), 0, length, options_.Window, scratch);
  } else {
    m.Body.Place(file, start, length, options_.Window);
  }
  if (!failed.Ok()) m.Body.Fail(failed);
}

uint64_t PacketFile::BytesNotRead() {
  stream_.Reset();
  uint64_t position = stream_.Position();
  uint64_t size = stream_.Size();
  return size > position ? size - position : 0;
}

}  // namespace pak
