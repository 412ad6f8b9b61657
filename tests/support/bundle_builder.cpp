#include "support/bundle_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <stdexcept>

namespace testing_support {
namespace {

la_ssize_t Append(archive*, void* data, const void* block, size_t n) {
  static_cast<std::string*>(data)->append(static_cast<const char*>(block), n);
  return static_cast<la_ssize_t>(n);
}

}  // namespace

std::string ZipBytes(const std::vector<ZipEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_open(a, &out, nullptr, Append, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error("archive_write_open failed");
  }
  const std::string zeros(64 * 1024, '\0');
  for (const ZipEntry& e : entries) {
    if (e.Stored) {
      archive_write_zip_set_compression_store(a);
    } else {
      archive_write_zip_set_compression_deflate(a);
    }
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.Name.c_str());
    archive_entry_set_mtime(entry, 757382400, 0);
    if (e.Type == ZipEntry::kDirectory) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else if (e.Type == ZipEntry::kSymlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_perm(entry, 0777);
      archive_entry_set_symlink(entry, e.Bytes.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.Bytes.size() + e.Zeros));
    }
    if (archive_write_header(a, entry) != ARCHIVE_OK) {
      throw std::runtime_error(std::string("archive_write_header: ") + archive_error_string(a));
    }
    if (e.Type == ZipEntry::kFile) {
      archive_write_data(a, e.Bytes.data(), e.Bytes.size());
      for (uint64_t left = e.Zeros; left > 0;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        archive_write_data(a, zeros.data(), n);
        left -= n;
      }
    }
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<ZipEntry> entries;
  for (const auto& [name, bytes] : files) entries.push_back(ZipEntry{name, bytes});
  return ZipBytes(entries);
}

std::vector<std::pair<std::string, std::string>> ZipFiles(const std::string& bytes, bool* ok) {
  std::vector<std::pair<std::string, std::string>> files;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  bool whole = archive_read_open_memory(a, bytes.data(), bytes.size()) == ARCHIVE_OK;
  archive_entry* entry;
  int r = ARCHIVE_OK;
  while (whole && (r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    std::string data;
    char block[65536];
    la_ssize_t n;
    while ((n = archive_read_data(a, block, sizeof block)) > 0)
      data.append(block, static_cast<size_t>(n));
    if (n < 0) whole = false;
    files.emplace_back(archive_entry_pathname(entry), data);
  }
  if (r != ARCHIVE_EOF) whole = false;
  archive_read_free(a);
  if (ok) *ok = whole;
  return files;
}

}  // namespace testing_support
