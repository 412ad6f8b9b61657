#include "bundle/bundle.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "util/upper_case.h"

namespace pak {
namespace {

constexpr size_t kMaxPlainBase = 64;
constexpr std::string_view kPlainMarks = "_-~!#%&@^+=$";

bool PlainCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kPlainMarks.find(c) != std::string_view::npos;
}

}  // namespace

bool HasPacketExtension(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view end = name.substr(name.size() - 4);
  return end[0] == '.' && AsciiUpper(end[1]) == 'P' && AsciiUpper(end[2]) == 'K' &&
         AsciiUpper(end[3]) == 'T';
}

std::string PlainPacketName(std::string_view entry_name) {
  // The last part of the name: archives from DOS write "\" between the parts.
  std::string_view last = platform::NamePart(entry_name);
  if (!HasPacketExtension(last)) return {};
  std::string_view base = last.substr(0, last.size() - 4);
  if (base.empty() || base.size() > kMaxPlainBase ||
      !std::all_of(base.begin(), base.end(), PlainCharacter)) {
    return {};
  }
  return std::string(last);
}

std::string EntryShown(std::string_view bundle, std::string_view entry) {
  return std::string(bundle) + ":" + std::string(entry);
}

bool BundleReader::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
  return false;
}

// The data of the current entry as a stream source. A read before what was read last
// starts the entry again; one after it reads on and drops what lies between.
class BundleReader::EntrySource : public StreamSource {
 public:
  explicit EntrySource(BundleReader& reader) : reader_(reader) {}

  platform::Status ReadAt(void* dst, size_t n, uint64_t offset, size_t* got) override {
    *got = 0;
    if (offset < reader_.EntryRead()) reader_.data_->Rewind();
    uint8_t scratch[4096];
    while (reader_.EntryRead() < offset) {
      size_t skipped = 0;
      size_t want =
          static_cast<size_t>(std::min<uint64_t>(sizeof scratch, offset - reader_.EntryRead()));
      if (!reader_.ReadData(scratch, want, &skipped)) return platform::Status::Error(EIO);
      if (skipped == 0) return platform::Status();
    }
    uint8_t* out = static_cast<uint8_t*>(dst);
    while (*got < n) {
      size_t part = 0;
      if (!reader_.ReadData(out + *got, n - *got, &part)) return platform::Status::Error(EIO);
      if (part == 0) break;
      *got += part;
    }
    return platform::Status();
  }

  platform::Status Size(uint64_t* size) override {
    *size = reader_.Entries()[reader_.index_].Size;
    return platform::Status();
  }

 private:
  BundleReader& reader_;
};

bool BundleReader::Open(const platform::File& file, size_t buffer_size) {
  if (platform::Status copied = file.Duplicate(&file_); !copied.Ok()) {
    return Fail("reading it" + copied.Because());
  }
  uint64_t size = 0;
  if (platform::Status sized = file_.Size(&size); !sized.Ok()) {
    return Fail("reading it" + sized.Because());
  }
  if (size == 0) {
    empty_ = true;
    return Fail("it is empty");
  }
  ZipLimits limits;
  limits.MaxEntries = kMaxBundleEntries;
  limits.MaxDirectory = kMaxBundleDirectory;
  limits.MaxTotalSize = kMaxUnpackedBundle;
  ZipArchive archive = ReadZipArchive(file_, size, limits);
  if (!archive.Refusal.empty()) return Fail(archive.Refusal);
  auto contents = std::make_shared<Contents>();
  contents->Members = std::move(archive.Members);
  for (const ZipMember& member : contents->Members) {
    BundleEntry entry;
    entry.Name = member.Name;
    entry.Size = member.Size;
    if (HasPacketExtension(platform::NamePart(entry.Name))) {
      entry.PacketName = PlainPacketName(entry.Name);
      entry.Type = entry.PacketName.empty() ? BundleEntry::kRefused : BundleEntry::kPacket;
    }
    contents->Entries.push_back(std::move(entry));
  }
  contents_ = std::move(contents);
  data_ = std::make_unique<ZipMemberReader>(buffer_size);
  return true;
}

bool BundleReader::Share(const BundleReader& other, size_t buffer_size) {
  if (platform::Status copied = other.file_.Duplicate(&file_); !copied.Ok()) {
    return Fail("reading it" + copied.Because());
  }
  contents_ = other.contents_;
  data_ = std::make_unique<ZipMemberReader>(buffer_size);
  return true;
}

bool BundleReader::Next(BundleEntry* entry) {
  const uint32_t next = started_ ? index_ + 1 : 0;
  return next < Entries().size() && SkipTo(next, entry);
}

bool BundleReader::SkipTo(uint32_t index, BundleEntry* entry) {
  if (!error_.empty() || index >= Entries().size()) return false;
  index_ = index;
  started_ = true;
  data_->Start(file_, contents_->Members[index]);
  *entry = Entries()[index];
  return true;
}

bool BundleReader::ReadData(void* dst, size_t n, size_t* got) {
  *got = 0;
  if (!started_ || !error_.empty()) return false;
  if (!data_->Read(dst, n, got))
    return Fail("entry " + Entries()[index_].Name + " " + data_->Error());
  return true;
}

std::unique_ptr<BufferedStream> BundleReader::EntryStream(const std::string& name,
                                                          size_t buffer_size) {
  return std::make_unique<BufferedStream>(std::make_unique<EntrySource>(*this), name, buffer_size);
}

bool BundleReader::AtEndOfEntry() {
  uint8_t scratch[16 * 1024];
  for (;;) {
    size_t got = 0;
    if (!ReadData(scratch, sizeof scratch, &got)) return false;
    if (got == 0) return true;
  }
}

TextOptions BundleTexts(const std::string& path) {
  TextOptions options;
  options.ScratchDirectory = std::string(platform::DirectoryPart(path));
  return options;
}

bool LooksLikeBundle(const std::string& path) {
  platform::File file;
  if (!platform::File::Open(path, platform::OpenMode::kReadPacket, &file).Ok()) return false;
  char start[4];
  size_t got = 0;
  if (!file.ReadAt(start, sizeof start, 0, &got).Ok() || got < sizeof start) return false;
  // A local header, or the end record of an archive of no entries.
  const std::string_view magic(start, sizeof start);
  return magic == std::string_view("PK\x03\x04", 4) || magic == std::string_view("PK\x05\x06", 4);
}

}  // namespace pak
