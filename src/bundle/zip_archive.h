#pragma once

// The structure of a ZIP archive, read strictly from its raw bytes: the end record first,
// then the central directory, then the local header of every entry. Archives come from
// strangers, and ZIP readers differ in what they make of an archive that is not plain:
// unzip goes by the central directory, prefers a Unicode path field to the name, shifts
// every offset by data found before the archive; a streaming reader follows the local
// headers; attributes make an entry a directory or a link for one reader and a file for
// another. So an archive is taken only when every such reading gives the same entries, and
// refused with the first reason found otherwise:
//
//  - the end record is the last one in the file (as unzip searches for it), its comment
//    runs exactly to the end of the file, and nothing in it names ZIP64 or several disks;
//  - the central directory lies right before the end record, holds exactly the entries
//    the end record counts in exactly the bytes it gives, and is within the limits;
//  - the entries' data covers the file from its first byte to the central directory
//    without a gap or an overlap, in the order of the central directory;
//  - each local header agrees with its central record: name, flags, method, and the check
//    sum and sizes (or zeros before a data descriptor, which must agree in turn);
//  - every entry is a regular file by its name, its Unix mode and its DOS attributes, has
//    a name of plain ASCII without a backslash, and a Unicode path field, when it has
//    one, that names it the same;
//  - no entry is encrypted, is larger than ZIP's 32-bit fields, or is compressed other
//    than stored or deflated, which are the only methods whose data is judged.
//
// Reading the structure reads no entry's data: zip_inflate.h decodes it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace pak {

constexpr uint16_t kZipStored = 0;
constexpr uint16_t kZipDeflated = 8;

// One entry of an archive as its central directory and its local header agree on it.
struct ZipMember {
  std::string Name;  // the raw bytes of its name
  uint16_t Method = kZipStored;
  uint32_t Crc = 0;  // the CRC-32 of its data once decoded
  uint64_t CompressedSize = 0;
  uint64_t Size = 0;        // of its data once decoded
  uint64_t DataOffset = 0;  // in the file, of its compressed data
};

// What an archive may claim before anything more of it is read.
struct ZipLimits {
  uint32_t MaxEntries = 0;
  uint64_t MaxDirectory = 0;  // bytes of the central directory
  uint64_t MaxTotalSize = 0;  // the decoded sizes of all entries together
};

// The entries of an archive in the order of the central directory (which is also the order
// of their data in the file), or why the file is not one plain ZIP archive.
struct ZipArchive {
  std::vector<ZipMember> Members;
  std::string Refusal;       // empty when Members is the archive
  bool NoEndRecord = false;  // no ZIP archive at all, or one cut short
};

// Reads the structure of the archive that the first size bytes of file hold. Memory stays
// within a small window of the file and the list of members, whatever the archive claims.
ZipArchive ReadZipArchive(platform::File& file, uint64_t size, const ZipLimits& limits);

}  // namespace pak
