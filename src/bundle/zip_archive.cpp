#include "bundle/zip_archive.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "util/numbers.h"

namespace pak {
namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;

constexpr size_t kEndRecord = 22;
constexpr size_t kCentralRecord = 46;
constexpr size_t kLocalRecord = 30;
constexpr size_t kZip64Locator = 20;
constexpr size_t kMaxComment = 0xFFFF;
// No file name of the host is longer, so no entry with a longer name can be one plain file.
constexpr size_t kLongestName = platform::kMaxFileNameLength;

// Flags: bit 0 and bit 6 encrypt the data, bit 13 the central directory; bits 1 and 2 only
// tell how hard the deflater worked, bit 3 puts the CRC-32 and the sizes into a data
// descriptor after the data, bit 11 says the name is UTF-8 (which a plain ASCII name is).
constexpr uint16_t kEncryptedFlags = 0x0001 | 0x0040 | 0x2000;
constexpr uint16_t kDescriptorFlag = 0x0008;
constexpr uint16_t kKnownFlags = 0x0002 | 0x0004 | kDescriptorFlag | 0x0800;

constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kStrongEncryptionExtra = 0x0017;
constexpr uint16_t kUnicodePathExtra = 0x7075;

// External attributes: a Unix mode in the upper half, DOS attributes in the lower. Of the
// DOS ones, read-only, hidden, system, archive and the Windows marks for a normal,
// temporary, compressed or unindexed file leave an entry a plain file; a directory, a
// volume label, a device, a reparse point (a Windows link) or anything else do not.
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixRegular = 0100000;
constexpr uint32_t kUnixDirectory = 0040000;
constexpr uint32_t kUnixLink = 0120000;
constexpr uint32_t kDosDirectory = 0x10;
constexpr uint32_t kDosPlainFile = 0x01 | 0x02 | 0x04 | 0x20 | 0x80 | 0x100 | 0x800 | 0x2000;

uint16_t Le16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}

uint32_t Le32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(Le16(bytes, at)) | static_cast<uint32_t>(Le16(bytes, at + 2)) << 16;
}

std::string Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 15];
  return text;
}

// What keeps a name from being that of one plain file in every reading, as the end of
// "entry NAME ..."; empty when nothing does.
std::string CheckName(std::string_view name) {
  for (char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte >= 0x7F) return "has a byte outside plain ASCII in its name";
    // Some unzip programs take it for a separator, others for a part of the name.
    if (c == '\\')
      return "has a backslash in its name, which unzip programs read in different ways";
  }
  if (name.ends_with('/')) return "is a directory";
  return {};
}

// What keeps the attributes from being those of a regular file, in the same form.
std::string CheckAttributes(uint32_t external) {
  const uint32_t type = (external >> 16) & kUnixTypeMask;
  if (type == kUnixDirectory) return "is a directory";
  if (type == kUnixLink) return "is a symbolic link";
  if (type != 0 && type != kUnixRegular)
    return "is no regular file (Unix mode " + Hex(external >> 16, 4) + ")";
  const uint32_t dos = external & 0xFFFF;
  if (dos & kDosDirectory) return "is a directory";
  if (dos & ~kDosPlainFile) return "is no regular file (DOS attributes " + Hex(dos, 4) + ")";
  return {};
}

// What in the extra fields of an entry named name another reader could take otherwise, in
// the same form.
std::string CheckExtra(std::string_view extra, std::string_view name) {
  while (!extra.empty()) {
    if (extra.size() < 4 || extra.size() - 4 < Le16(extra, 2)) return "has a damaged extra field";
    const uint16_t id = Le16(extra, 0);
    const std::string_view data = extra.substr(4, Le16(extra, 2));
    if (id == kZip64Extra) return "has ZIP64 fields, which this program does not read";
    if (id == kStrongEncryptionExtra) return "is encrypted";
    // A version, the CRC-32 of the name it stands for, and the name that unzip then uses.
    if (id == kUnicodePathExtra) {
      if (data.size() < 5) return "has a damaged extra field";
      if (data.substr(5) != name) {
        return "has a Unicode path field that names it " +
               std::string(data.substr(5, std::min<size_t>(data.size() - 5, kLongestName)));
      }
    }
    extra.remove_prefix(4 + data.size());
  }
  return {};
}

// A window of the file, through which the structure is read in few system calls.
class Window {
 public:
  Window(platform::File& file, uint64_t size)
      : file_(file), size_(size), buffer_(std::make_unique<char[]>(kCapacity)) {}

  // The n bytes at offset (n at most kCapacity) into *bytes; false when they lie past the
  // end of the file or cannot be read (Failure() then says why).
  bool Get(uint64_t offset, size_t n, std::string_view* bytes) {
    if (offset > size_ || size_ - offset < n) return false;
    if (offset < base_ || offset + n > base_ + length_) {
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(std::max(n, kReadAhead), size_ - offset));
      size_t got = 0;
      platform::Status read = file_.ReadAt(buffer_.get(), want, offset, &got);
      base_ = offset;
      length_ = read.Ok() ? got : 0;
      if (!read.Ok()) failure_ = read.Reason();
      if (length_ < n) {
        if (failure_.empty()) failure_ = "the file is shorter than it was";
        return false;
      }
    }
    *bytes = std::string_view(buffer_.get() + (offset - base_), n);
    return true;
  }

  const std::string& Failure() const { return failure_; }

  static constexpr size_t kCapacity = kEndRecord + kMaxComment;

 private:
  static constexpr size_t kReadAhead = 16 * 1024;
  platform::File& file_;
  const uint64_t size_;
  std::unique_ptr<char[]> buffer_;
  uint64_t base_ = 0;
  size_t length_ = 0;
  std::string failure_;
};

// One entry as its central record gives it, with what the local header must repeat.
struct CentralEntry {
  ZipMember Member;
  uint16_t Flags = 0;
  uint64_t HeaderOffset = 0;
};

class Reader {
 public:
  Reader(platform::File& file, uint64_t size, const ZipLimits& limits)
      : window_(file, size), size_(size), limits_(limits) {}

  ZipArchive Read() {
    if (FindEnd() && ReadCentralDirectory() && ReadLocalHeaders()) {
      for (CentralEntry& entry : entries_) archive_.Members.push_back(std::move(entry.Member));
    }
    return std::move(archive_);
  }

 private:
  bool Refuse(std::string why) {
    archive_.Refusal = std::move(why);
    return false;
  }
  bool RefuseEntry(const std::string& name, const std::string& why) {
    return Refuse("entry " + name + " " + why);
  }
  // The n bytes at offset, which the structure says are there; false (refused with why, or
  // with the failure of the read) when they are not.
  bool Bytes(uint64_t offset, size_t n, std::string_view* bytes, const std::string& why) {
    if (window_.Get(offset, n, bytes)) return true;
    return Refuse(window_.Failure().empty() ? why : "reading it: " + window_.Failure());
  }

  bool FindEnd();
  bool ReadCentralDirectory();
  bool ReadCentralRecord(uint32_t number, uint64_t* at);
  bool ReadLocalHeaders();
  bool ReadLocalHeader(size_t i, uint64_t* end);

  Window window_;
  const uint64_t size_;
  const ZipLimits& limits_;
  ZipArchive archive_;
  std::vector<CentralEntry> entries_;
  uint32_t count_ = 0;
  uint64_t directory_ = 0;  // offset of the central directory
  uint64_t end_ = 0;        // offset of the end record
};

// unzip takes the last end record that has room for its fixed part before the end of the
// file. Any other reading of the same file must find that one too: its comment runs to the
// end of the file, and nothing after it looks like another.
bool Reader::FindEnd() {
  const uint64_t tail = std::min<uint64_t>(size_, Window::kCapacity);
  std::string_view bytes;
  if (tail < kEndRecord) {
    archive_.NoEndRecord = true;
    return Refuse("no end record: it is no ZIP archive, or one cut short");
  }
  if (!Bytes(size_ - tail, static_cast<size_t>(tail), &bytes, "it is shorter than it was"))
    return false;
  size_t at = bytes.size() - kEndRecord + 1;
  while (at-- > 0 && Le32(bytes, at) != kEndSignature) {
  }
  if (at == static_cast<size_t>(-1)) {
    archive_.NoEndRecord = true;
    return Refuse("no end record: it is no ZIP archive, or one cut short");
  }
  for (size_t later = at + 1; later + 4 <= bytes.size(); ++later) {
    if (Le32(bytes, later) == kEndSignature) return Refuse("a second end record in its last bytes");
  }
  end_ = size_ - tail + at;
  const std::string_view record = bytes.substr(at, kEndRecord);
  const uint64_t comment_end = end_ + kEndRecord + Le16(record, 20);
  if (comment_end < size_)
    return Refuse(std::to_string(size_ - comment_end) + " bytes after its end record");
  if (comment_end > size_) return Refuse("its end record's comment runs past the end of the file");

  const uint16_t disk = Le16(record, 4), directory_disk = Le16(record, 6);
  const uint16_t on_disk = Le16(record, 8);
  count_ = Le16(record, 10);
  const uint32_t directory_size = Le32(record, 12);
  directory_ = Le32(record, 16);
  std::string_view locator;
  if ((end_ >= kZip64Locator && window_.Get(end_ - kZip64Locator, 4, &locator) &&
       Le32(locator, 0) == kZip64LocatorSignature) ||
      disk == 0xFFFF || directory_disk == 0xFFFF || on_disk == 0xFFFF || count_ == 0xFFFF ||
      directory_size == 0xFFFFFFFF || directory_ == 0xFFFFFFFF) {
    return Refuse("it has ZIP64 records, which this program does not read");
  }
  if (disk != 0 || directory_disk != 0 || on_disk != count_)
    return Refuse("it spans several disks");
  if (count_ > limits_.MaxEntries) {
    return Refuse("its end record counts " + std::to_string(count_) + " entries, more than " +
                  std::to_string(limits_.MaxEntries));
  }
  if (directory_size > limits_.MaxDirectory) {
    return Refuse("its central directory of " + std::to_string(directory_size) +
                  " bytes is larger than " + AmountText(limits_.MaxDirectory));
  }
  if (directory_ + directory_size < end_) {
    return Refuse(std::to_string(end_ - directory_ - directory_size) +
                  " bytes between its central directory and its end record");
  }
  if (directory_ + directory_size > end_) {
    return Refuse("its end record gives a central directory that runs past it");
  }
  return true;
}

bool Reader::ReadCentralDirectory() {
  entries_.reserve(count_);
  uint64_t at = directory_;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!ReadCentralRecord(i, &at)) return false;
  }
  if (at != end_) {
    return Refuse("its central directory holds more than the " + std::to_string(count_) +
                  " entries its end record counts");
  }
  uint64_t total = 0;
  for (const CentralEntry& entry : entries_) total += entry.Member.Size;
  if (total > limits_.MaxTotalSize) {
    return Refuse("its entries add up to more than " + AmountText(limits_.MaxTotalSize));
  }
  return true;
}

bool Reader::ReadCentralRecord(uint32_t number, uint64_t* at) {
  const std::string fewer = "its central directory does not hold the " + std::to_string(count_) +
                            " entries its end record counts";
  std::string_view record;
  if (end_ - *at < kCentralRecord) return Refuse(fewer);
  if (!Bytes(*at, kCentralRecord, &record, fewer)) return false;
  if (Le32(record, 0) != kCentralSignature) return Refuse(fewer);
  const uint16_t flags = Le16(record, 8), method = Le16(record, 10);
  const uint16_t name_length = Le16(record, 28), extra_length = Le16(record, 30);
  const uint16_t comment_length = Le16(record, 32), start_disk = Le16(record, 34);
  const uint32_t external = Le32(record, 38);
  CentralEntry entry;
  entry.Flags = flags;
  entry.HeaderOffset = Le32(record, 42);
  ZipMember& member = entry.Member;
  member.Method = method;
  member.Crc = Le32(record, 16);
  member.CompressedSize = Le32(record, 20);
  member.Size = Le32(record, 24);
  const uint64_t next = *at + kCentralRecord + name_length + extra_length + comment_length;
  if (next > end_) return Refuse(fewer);
  if (name_length == 0) return Refuse("entry " + std::to_string(number + 1) + " has no name");
  if (name_length > kLongestName) {
    return Refuse("entry " + std::to_string(number + 1) + " has a name of " +
                  std::to_string(name_length) + " bytes, longer than any file name");
  }
  std::string_view bytes;
  if (!Bytes(*at + kCentralRecord, name_length, &bytes, fewer)) return false;
  member.Name = std::string(bytes);
  const std::string& name = member.Name;
  if (std::string why = CheckName(name); !why.empty()) return RefuseEntry(name, why);
  if (std::string why = CheckAttributes(external); !why.empty()) return RefuseEntry(name, why);
  if (flags & kEncryptedFlags) return RefuseEntry(name, "is encrypted");
  if (flags & ~kKnownFlags) {
    return RefuseEntry(name, "has flags " + Hex(flags, 4) + " that this program does not read");
  }
  if (method != kZipStored && method != kZipDeflated) {
    return RefuseEntry(name, "is compressed by method " + std::to_string(method) +
                                 ", which this program does not read");
  }
  if (member.CompressedSize == 0xFFFFFFFF || member.Size == 0xFFFFFFFF ||
      entry.HeaderOffset == 0xFFFFFFFF || start_disk == 0xFFFF) {
    return RefuseEntry(name, "has ZIP64 fields, which this program does not read");
  }
  if (start_disk != 0) return Refuse("it spans several disks");
  if (!Bytes(*at + kCentralRecord + name_length, extra_length, &bytes, fewer)) return false;
  if (std::string why = CheckExtra(bytes, name); !why.empty()) return RefuseEntry(name, why);
  if (method == kZipStored && (flags & kDescriptorFlag)) {
    // Only the central directory would say where its data ends.
    return RefuseEntry(name,
                       "is stored with a data descriptor, which a streaming reader cannot delimit");
  }
  if (method == kZipStored && member.CompressedSize != member.Size) {
    return RefuseEntry(name, "is stored, but its two sizes differ");
  }
  entries_.push_back(std::move(entry));
  *at = next;
  return true;
}

bool Reader::ReadLocalHeaders() {
  uint64_t expected = 0;  // where the next entry must begin
  for (size_t i = 0; i < entries_.size(); ++i) {
    const CentralEntry& entry = entries_[i];
    const std::string& name = entry.Member.Name;
    if (entry.HeaderOffset > expected) {
      const std::string gap = std::to_string(entry.HeaderOffset - expected) + " bytes ";
      return Refuse(i == 0
                        ? gap + "before its first entry"
                        : gap + "between entries " + entries_[i - 1].Member.Name + " and " + name);
    }
    if (entry.HeaderOffset < expected) {
      return Refuse(i == 0 ? "entry " + name + " is not where the central directory says"
                           : "entry " + name + " overlaps entry " + entries_[i - 1].Member.Name);
    }
    if (!ReadLocalHeader(i, &expected)) return false;
  }
  if (expected < directory_) {
    return Refuse(std::to_string(directory_ - expected) +
                  (entries_.empty() ? " bytes before its central directory"
                                    : " bytes between its last entry and its central directory"));
  }
  return true;
}

bool Reader::ReadLocalHeader(size_t i, uint64_t* end) {
  CentralEntry& entry = entries_[i];
  ZipMember& member = entry.Member;
  const std::string& name = member.Name;
  const std::string into = "entry " + name + " runs into the central directory";
  const uint64_t at = entry.HeaderOffset;
  std::string_view header;
  if (directory_ - at < kLocalRecord) return Refuse(into);
  if (!Bytes(at, kLocalRecord, &header, into)) return false;
  if (Le32(header, 0) != kLocalSignature) {
    return RefuseEntry(name, "has no local header where the central directory says");
  }
  const uint16_t flags = Le16(header, 6), method = Le16(header, 8);
  const uint32_t crc = Le32(header, 14), compressed = Le32(header, 18), size = Le32(header, 22);
  const uint16_t name_length = Le16(header, 26), extra_length = Le16(header, 28);
  const std::string disagrees = "has a local header that disagrees with the central directory on ";
  if (flags != entry.Flags) return RefuseEntry(name, disagrees + "its flags");
  if (method != member.Method) return RefuseEntry(name, disagrees + "its method");
  // Before a data descriptor the local header may leave the check sum and sizes as zeros.
  auto agrees = [&entry](uint32_t local, uint64_t central) {
    return local == central || (local == 0 && (entry.Flags & kDescriptorFlag));
  };
  if (!agrees(crc, member.Crc) || !agrees(compressed, member.CompressedSize) ||
      !agrees(size, member.Size)) {
    return RefuseEntry(name, disagrees + "its CRC-32 or its sizes");
  }
  const uint64_t data = at + kLocalRecord + name_length + extra_length;
  if (data > directory_ || directory_ - data < member.CompressedSize) return Refuse(into);
  std::string_view bytes;
  if (!Bytes(at + kLocalRecord, name_length, &bytes, into)) return false;
  if (bytes != name) {
    return RefuseEntry(name,
                       "has a local header that names it " +
                           std::string(bytes.substr(0, std::min(bytes.size(), kLongestName))));
  }
  if (!Bytes(at + kLocalRecord + name_length, extra_length, &bytes, into)) return false;
  if (std::string why = CheckExtra(bytes, name); !why.empty()) return RefuseEntry(name, why);
  member.DataOffset = data;
  *end = data + member.CompressedSize;
  if (!(entry.Flags & kDescriptorFlag)) return true;

  // The descriptor: CRC-32, compressed size and size, with or without a signature before
  // them; the next entry or the central directory follows right after it.
  const std::string wrong = "has a data descriptor that disagrees with the central directory";
  const size_t room = static_cast<size_t>(std::min<uint64_t>(16, directory_ - *end));
  if (room < 12) return RefuseEntry(name, wrong);
  if (!Bytes(*end, room, &bytes, wrong)) return false;
  auto matches = [&member](std::string_view fields) {
    return Le32(fields, 0) == member.Crc && Le32(fields, 4) == member.CompressedSize &&
           Le32(fields, 8) == member.Size;
  };
  if (room == 16 && Le32(bytes, 0) == kDescriptorSignature && matches(bytes.substr(4))) {
    *end += 16;
  } else if (Le32(bytes, 0) != kDescriptorSignature && matches(bytes)) {
    // (A signature where the check sum stands would make a streaming reader skip four
    // bytes more.)
    *end += 12;
  } else {
    return RefuseEntry(name, wrong);
  }
  return true;
}

}  // namespace

ZipArchive ReadZipArchive(platform::File& file, uint64_t size, const ZipLimits& limits) {
  return Reader(file, size, limits).Read();
}

}  // namespace pak
