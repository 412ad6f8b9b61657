#pragma once

// ZIP bundles for tests, written and read with libarchive: entries with any name (also
// those that a zip program would never write, such as "../x.pkt" or "/x.pkt"), large
// entries made of zeros that take little room, links and directories.

#include <cstdint>
#include <string>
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

// The bytes of a ZIP archive of the entries, in order.
std::string ZipBytes(const std::vector<ZipEntry>& entries);
// The same from name/bytes pairs of regular files.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& files);

// The regular files of an archive (as libarchive reads it) with their bytes, in order; empty
// when it cannot be read. ok, when given, says whether the whole archive could be read.
std::vector<std::pair<std::string, std::string>> ZipFiles(const std::string& bytes,
                                                          bool* ok = nullptr);

}  // namespace testing_support
