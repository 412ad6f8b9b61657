#include "support/bundle_builder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "support/unzip_model.h"

namespace testing_support {
namespace {

void Put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, static_cast<uint16_t>(value & 0xFFFF));
  Put16(out, static_cast<uint16_t>(value >> 16));
}

// The raw deflate stream of bytes followed by zeros zero bytes, with the CRC-32 of both.
std::string DeflateWithZeros(std::string_view bytes, uint64_t zeros, uint32_t* crc) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  const std::string block(64 * 1024, '\0');
  std::string out;
  char buffer[64 * 1024];
  uLong sum = crc32(0, nullptr, 0);
  auto feed = [&](const char* data, size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(n);
    // (zlib's crc32 of no buffer is its initial value, not the sum so far.)
    if (n > 0) sum = crc32(sum, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  feed(bytes.data(), bytes.size(), Z_NO_FLUSH);
  for (uint64_t left = zeros; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    feed(block.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  *crc = static_cast<uint32_t>(sum);
  return out;
}

}  // namespace

std::string Deflated(std::string_view bytes) {
  uint32_t crc;
  return DeflateWithZeros(bytes, 0, &crc);
}

uint32_t Crc32(std::string_view bytes) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0),
                                     reinterpret_cast<const Bytef*>(bytes.data()),
                                     static_cast<uInt>(bytes.size())));
}

std::string DataDescriptor(uint32_t crc, uint32_t compressed, uint32_t size, bool signature) {
  std::string out;
  if (signature) Put32(out, 0x08074b50);
  Put32(out, crc);
  Put32(out, compressed);
  Put32(out, size);
  return out;
}

std::string ExtraField(uint16_t id, std::string_view data) {
  std::string out;
  Put16(out, id);
  Put16(out, static_cast<uint16_t>(data.size()));
  out += data;
  return out;
}

std::string UnicodePathField(std::string_view header_name, std::string_view path) {
  std::string data(1, '\1');
  Put32(data, Crc32(header_name));
  data += path;
  return ExtraField(0x7075, data);
}

std::string RawZip::Bytes() const {
  std::string out = Before;
  std::string directory;
  for (const RawZipEntry& e : Entries) {
    const uint32_t offset = e.Offset.value_or(static_cast<uint32_t>(out.size()));
    const std::string& local_name = e.LocalName.value_or(e.Name);
    Put32(out, 0x04034b50);
    Put16(out, e.Needed);
    Put16(out, e.LocalFlags.value_or(e.Flags));
    Put16(out, e.LocalMethod.value_or(e.Method));
    Put16(out, e.Time);
    Put16(out, e.Date);
    Put32(out, e.LocalCrc.value_or(e.Crc));
    Put32(out, e.LocalCompressedSize.value_or(e.CompressedSize));
    Put32(out, e.LocalSize.value_or(e.Size));
    Put16(out, static_cast<uint16_t>(local_name.size()));
    Put16(out, static_cast<uint16_t>(e.LocalExtra.size()));
    out += local_name + e.LocalExtra + e.Data + e.Descriptor;

    Put32(directory, 0x02014b50);
    Put16(directory, e.MadeBy);
    Put16(directory, e.Needed);
    Put16(directory, e.Flags);
    Put16(directory, e.Method);
    Put16(directory, e.Time);
    Put16(directory, e.Date);
    Put32(directory, e.Crc);
    Put32(directory, e.CompressedSize);
    Put32(directory, e.Size);
    Put16(directory, static_cast<uint16_t>(e.Name.size()));
    Put16(directory, static_cast<uint16_t>(e.Extra.size()));
    Put16(directory, static_cast<uint16_t>(e.Comment.size()));
    Put16(directory, e.Disk);
    Put16(directory, e.Internal);
    Put32(directory, e.External);
    Put32(directory, offset);
    directory += e.Name + e.Extra + e.Comment;
  }
  out += BeforeDirectory;
  const uint32_t directory_offset = static_cast<uint32_t>(out.size());
  out += directory + AfterDirectory;
  const auto count = static_cast<uint16_t>(Entries.size());
  Put32(out, 0x06054b50);
  Put16(out, Disk.value_or(0));
  Put16(out, DirectoryDisk.value_or(0));
  Put16(out, EntriesOnDisk.value_or(EntryCount.value_or(count)));
  Put16(out, EntryCount.value_or(count));
  Put32(out, DirectorySize.value_or(static_cast<uint32_t>(directory.size())));
  Put32(out, DirectoryOffset.value_or(directory_offset));
  Put16(out, CommentLength.value_or(static_cast<uint16_t>(Comment.size())));
  out += Comment + After;
  return out;
}

RawZip ZipLayout(const std::vector<ZipEntry>& entries) {
  RawZip zip;
  for (const ZipEntry& e : entries) {
    RawZipEntry raw;
    raw.Name = e.Name;
    switch (e.Type) {
      case ZipEntry::kFile:
        if (e.Stored) {
          raw.Method = 0;
          raw.Data = e.Bytes + std::string(e.Zeros, '\0');
          raw.Crc = Crc32(raw.Data);
        } else {
          raw.Data = DeflateWithZeros(e.Bytes, e.Zeros, &raw.Crc);
        }
        raw.Size = static_cast<uint32_t>(e.Bytes.size() + e.Zeros);
        break;
      case ZipEntry::kDirectory:
        if (!raw.Name.ends_with('/')) raw.Name += '/';
        raw.Method = 0;
        raw.External = 040755u << 16 | 0x10;
        break;
      case ZipEntry::kSymlink:
        raw.Method = 0;
        raw.Data = e.Bytes;
        raw.Crc = Crc32(raw.Data);
        raw.Size = static_cast<uint32_t>(raw.Data.size());
        raw.External = 0120777u << 16;
        break;
    }
    raw.CompressedSize = static_cast<uint32_t>(raw.Data.size());
    zip.Entries.push_back(std::move(raw));
  }
  return zip;
}

std::string ZipBytes(const std::vector<ZipEntry>& entries) {
  return ZipLayout(entries).Bytes();
}

std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<ZipEntry> entries;
  for (const auto& [name, bytes] : files) entries.push_back(ZipEntry{name, bytes});
  return ZipBytes(entries);
}

std::vector<std::pair<std::string, std::string>> ZipFiles(const std::string& bytes, bool* ok) {
  std::vector<std::pair<std::string, std::string>> files;
  bool whole = true;
  for (const Extracted& file : UnzipJ(bytes)) {
    whole = whole && file.Known;
    files.emplace_back(file.Name, file.Data);
  }
  if (ok) *ok = whole;
  return files;
}

}  // namespace testing_support
