#include "packet/bundle.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace pak {
namespace {

constexpr size_t kMaxPlainBase = 64;
constexpr std::string_view kPlainMarks = "_-~!#%&@^+=$";

bool PlainCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kPlainMarks.find(c) != std::string_view::npos;
}

// The last part of an entry's name: archives from DOS write "\" between the parts.
std::string_view LastPart(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool HasPacketExtension(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view end = name.substr(name.size() - 4);
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return end[0] == '.' && upper(end[1]) == 'P' && upper(end[2]) == 'K' && upper(end[3]) == 'T';
}

std::string PlainPacketName(std::string_view entry_name) {
  std::string_view last = LastPart(entry_name);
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

// libarchive's ways into the file: reads at the reader's own offset, seeks and skips.
struct BundleReader::Callbacks {
  static la_ssize_t Read(archive* a, void* data, const void** block) {
    BundleReader& self = *static_cast<BundleReader*>(data);
    size_t got = 0;
    platform::Status status =
        self.file_.ReadAt(self.buffer_.get(), self.capacity_, self.offset_, &got);
    if (!status.Ok()) {
      archive_set_error(a, status.Error(), "%s", status.Reason().c_str());
      return -1;
    }
    self.offset_ += got;
    *block = self.buffer_.get();
    return static_cast<la_ssize_t>(got);
  }

  static la_int64_t Seek(archive* a, void* data, la_int64_t offset, int whence) {
    BundleReader& self = *static_cast<BundleReader*>(data);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(self.offset_);
    if (whence == SEEK_END) {
      uint64_t size = 0;
      platform::Status status = self.file_.Size(&size);
      if (!status.Ok()) {
        archive_set_error(a, status.Error(), "%s", status.Reason().c_str());
        return ARCHIVE_FATAL;
      }
      base = static_cast<int64_t>(size);
    }
    if (base + offset < 0) return ARCHIVE_FATAL;
    self.offset_ = static_cast<uint64_t>(base + offset);
    return static_cast<la_int64_t>(self.offset_);
  }

  static la_int64_t Skip(archive*, void* data, la_int64_t request) {
    BundleReader& self = *static_cast<BundleReader*>(data);
    if (request <= 0) return 0;
    self.offset_ += static_cast<uint64_t>(request);
    return request;
  }
};

// The data of the current entry as a stream source: read forward from where it stands.
class BundleReader::EntrySource : public StreamSource {
 public:
  explicit EntrySource(BundleReader& reader) : reader_(reader) {}

  platform::Status ReadAt(void* dst, size_t n, uint64_t offset, size_t* got) override {
    *got = 0;
    if (offset < reader_.entry_read_) return platform::Status::Error(ESPIPE);
    // Bytes before offset (a stream that seeks forward) are read and dropped.
    uint8_t scratch[4096];
    while (reader_.entry_read_ < offset) {
      size_t skipped = 0;
      size_t want =
          static_cast<size_t>(std::min<uint64_t>(sizeof scratch, offset - reader_.entry_read_));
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
    if (reader_.current_.SizeKnown) {
      *size = reader_.current_.Size;
      return platform::Status();
    }
    // Unknown: read on to the end.
    uint8_t scratch[4096];
    for (;;) {
      size_t part = 0;
      if (!reader_.ReadData(scratch, sizeof scratch, &part)) return platform::Status::Error(EIO);
      if (part == 0) break;
    }
    reader_.current_.SizeKnown = true;
    reader_.current_.Size = reader_.entry_read_;
    *size = reader_.entry_read_;
    return platform::Status();
  }

 private:
  BundleReader& reader_;
};

BundleReader::BundleReader() = default;

BundleReader::~BundleReader() {
  if (archive_) archive_read_free(archive_);
}

void BundleReader::Fail(std::string_view what) {
  if (!error_.empty()) return;
  const char* words = archive_ ? archive_error_string(archive_) : nullptr;
  error_ = words && *words ? words : std::string(what);
}

bool BundleReader::Open(const platform::File& file, size_t buffer_size) {
  if (platform::Status copied = file.Duplicate(&file_); !copied.Ok()) {
    error_ = copied.Reason();
    return false;
  }
  capacity_ = std::max<size_t>(buffer_size, 512);
  buffer_ = std::make_unique<uint8_t[]>(capacity_);
  archive_ = archive_read_new();
  if (!archive_) {
    error_ = "out of memory";
    return false;
  }
  // ZIP only: the format of ARCmail today, read with little memory.
  archive_read_support_format_zip(archive_);
  archive_read_set_read_callback(archive_, Callbacks::Read);
  archive_read_set_seek_callback(archive_, Callbacks::Seek);
  archive_read_set_skip_callback(archive_, Callbacks::Skip);
  archive_read_set_callback_data(archive_, this);
  if (archive_read_open1(archive_) != ARCHIVE_OK) {
    Fail("not an archive");
    return false;
  }
  return true;
}

bool BundleReader::Next(BundleEntry* entry) {
  if (!archive_ || !error_.empty()) return false;
  archive_entry* header = nullptr;
  int r = archive_read_next_header(archive_, &header);
  if (r == ARCHIVE_EOF) return false;
  if (r < ARCHIVE_WARN) {
    Fail("damaged archive");
    return false;
  }
  if (started_) ++index_;
  started_ = true;
  entry_read_ = 0;
  BundleEntry e;
  const char* name = archive_entry_pathname(header);
  if (!name) name = archive_entry_pathname_utf8(header);
  e.Name = name ? name : "";
  e.SizeKnown = archive_entry_size_is_set(header) != 0;
  e.Size =
      e.SizeKnown ? static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(header), 0)) : 0;
  const mode_t type = archive_entry_filetype(header);
  if (type == AE_IFDIR) {
    e.Type = BundleEntry::kDirectory;
  } else if (type != AE_IFREG || archive_entry_hardlink(header) != nullptr) {
    e.Type = BundleEntry::kNotFile;
  } else if (HasPacketExtension(LastPart(e.Name))) {
    e.PacketName = PlainPacketName(e.Name);
    e.Type = e.PacketName.empty() ? BundleEntry::kRefused : BundleEntry::kPacket;
  } else {
    e.Type = BundleEntry::kOther;
  }
  current_ = e;
  *entry = std::move(e);
  return true;
}

bool BundleReader::SkipTo(uint32_t index, BundleEntry* entry) {
  if (started_ && index_ > index) return false;
  if (started_ && index_ == index) {
    *entry = current_;
    return entry_read_ == 0;
  }
  while (Next(entry)) {
    if (index_ == index) return true;
  }
  return false;
}

bool BundleReader::ReadData(void* dst, size_t n, size_t* got) {
  *got = 0;
  if (!archive_ || !error_.empty() || !started_) return false;
  la_ssize_t r = archive_read_data(archive_, dst, n);
  if (r < 0) {
    Fail("damaged archive");
    return false;
  }
  *got = static_cast<size_t>(r);
  entry_read_ += *got;
  return true;
}

std::unique_ptr<BufferedStream> BundleReader::EntryStream(const std::string& name,
                                                          size_t buffer_size) {
  return std::make_unique<BufferedStream>(std::make_unique<EntrySource>(*this), name, buffer_size);
}

bool BundleReader::AtEndOfEntry() {
  uint8_t byte;
  size_t got = 0;
  if (!ReadData(&byte, 1, &got)) return false;
  if (got == 0) return true;
  error_ = "entry " + current_.Name + " holds more than was read";
  return false;
}

TextOptions BundleTexts(const std::string& path) {
  TextOptions options;
  options.ScratchDirectory = std::string(platform::DirectoryPart(path));
  return options;
}

bool LooksLikeBundle(const std::string& path) {
  platform::File file;
  if (!platform::File::Open(path, platform::OpenMode::kReadPacket, &file).Ok()) return false;
  BundleReader reader;
  return reader.Open(file, 4096);
}

}  // namespace pak
