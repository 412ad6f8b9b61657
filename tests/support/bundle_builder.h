#pragma once

// ZIP bundles for tests, written byte by byte: entries with any name (also those that a
// zip program would never write, such as "../x.pkt" or "/x.pkt"), large entries made of
// zeros that take little room, links and directories; and, through RawZip, archives with
// any field of any record set as an attacker would set it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct ZipEntry {
  std::string Name;
  std::string Bytes;
  uint64_t Zeros = 0;  // zero bytes written after Bytes
  enum Kind { kFile, kDirectory, kSymlink } Type = kFile;
  bool Stored = false;  // without compression
};

// Every field of one entry: its local header, its data with what follows it, and its record
// in the central directory. The local header repeats the central record where its fields
// are not set.
struct RawZipEntry {
  uint16_t MadeBy = 0x031E;  // Unix, version 3.0
  uint16_t Needed = 20;
  uint16_t Flags = 0;
  uint16_t Method = 8;
  uint16_t Time = 0;
  uint16_t Date = 0x2821;  // 1 Jan 2000
  uint32_t Crc = 0;
  uint32_t CompressedSize = 0;
  uint32_t Size = 0;
  std::string Name;
  std::string Extra;
  std::string Comment;
  uint16_t Disk = 0;
  uint16_t Internal = 0;
  uint32_t External = 0100644u << 16;  // a regular file, rw-r--r--
  std::optional<uint32_t> Offset;      // of the local header; where it is written when unset

  std::optional<uint16_t> LocalFlags, LocalMethod;
  std::optional<uint32_t> LocalCrc, LocalCompressedSize, LocalSize;
  std::optional<std::string> LocalName;
  std::string LocalExtra;

  std::string Data;        // as it is stored: compressed or not
  std::string Descriptor;  // written right after the data
};

// An archive as its records lie in the file. The fields of the end record are those of
// the entries and the central directory as written, unless set.
struct RawZip {
  std::string Before;  // before the first entry
  std::vector<RawZipEntry> Entries;
  std::string BeforeDirectory;  // between the last entry and the central directory
  std::string AfterDirectory;   // between the central directory and the end record
  std::optional<uint16_t> Disk, DirectoryDisk, EntriesOnDisk, EntryCount;
  std::optional<uint32_t> DirectorySize, DirectoryOffset;
  std::optional<uint16_t> CommentLength;
  std::string Comment;
  std::string After;  // after the comment

  std::string Bytes() const;
};

// The entries as ZipBytes writes them, to be changed before RawZip::Bytes().
RawZip ZipLayout(const std::vector<ZipEntry>& entries);
// The bytes of a ZIP archive of the entries, in order.
std::string ZipBytes(const std::vector<ZipEntry>& entries);
// The same from name/bytes pairs of regular files.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& files);

// Pieces of records: the raw deflate stream of bytes, their CRC-32, a data descriptor, one
// extra field, and an Info-ZIP Unicode path field (0x7075) for a header named header_name.
std::string Deflated(std::string_view bytes);
uint32_t Crc32(std::string_view bytes);
std::string DataDescriptor(uint32_t crc, uint32_t compressed, uint32_t size, bool signature = true);
std::string ExtraField(uint16_t id, std::string_view data);
std::string UnicodePathField(std::string_view header_name, std::string_view path);

// The files `unzip -j` makes of an archive, with their bytes, in order (support/unzip_model.h);
// ok, when given, says whether every one of them could be read whole.
std::vector<std::pair<std::string, std::string>> ZipFiles(const std::string& bytes,
                                                          bool* ok = nullptr);

}  // namespace testing_support
