#include "platform/directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/file.h"

namespace platform {
namespace {

unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 0x20 : c; }

bool Match(const char* name, const char* pattern) {
  // Iterative wildcard match with one backtrack point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               (*pattern && Fold(static_cast<unsigned char>(*pattern)) ==
                                Fold(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

uint8_t AttributesOf(const std::string& name, const struct stat& st) {
  uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= kAttrDirectory;
  } else if (!S_ISREG(st.st_mode)) {
    attributes |= kAttrSystem;
  }
  if (!name.empty() && name[0] == '.') attributes |= kAttrHidden;
  return attributes;
}

}  // namespace

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  if (pattern == "*.*") return true;
  return Match(name.c_str(), pattern.c_str());
}

std::vector<DirectoryEntry> SearchDirectory(const std::string& dir, const std::string& pattern,
                                            uint8_t search_attributes) {
  std::vector<DirectoryEntry> entries;
  const std::string host_dir = HostPath(dir);
  const std::string open_name = host_dir.empty() ? "." : host_dir;
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(open_name.c_str()), ::closedir);
  if (!handle) return entries;
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  while (const dirent* d = ::readdir(handle.get())) {
    std::string name = d->d_name;
    if (!MatchesPattern(name, pattern)) continue;
    std::string path = host_dir + name;
    struct stat st;
    DirectoryEntry entry;
    entry.Name = name;
    if (::stat(path.c_str(), &st) == 0) {
      entry.Attributes = AttributesOf(name, st);
      entry.Size = static_cast<uint64_t>(st.st_size);
      entry.ModifiedTime = st.st_mtime;
    } else {
      // A dangling link or an entry that vanished: nothing that can be read as a file.
      entry.Attributes = kAttrSystem | (name[0] == '.' ? kAttrHidden : 0);
    }
    uint8_t kinds = entry.Attributes & special;
    if ((kinds & ~search_attributes) != 0) continue;
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.Name < b.Name; });
  return entries;
}

}  // namespace platform
