#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/fault.h"
#include "platform/file.h"

namespace platform {
namespace {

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

Status SearchDirectory(const std::string& dir, const NameFilter& wanted, uint8_t search_attributes,
                       std::vector<DirectoryEntry>* entries) {
  entries->clear();
  const std::string host_dir = HostPath(dir);
  const std::string open_name = host_dir.empty() ? "." : host_dir;
  if (FailInjected(Op::kOpen, open_name)) return Status::FromErrno(dir);
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(open_name.c_str()), ::closedir);
  if (!handle) return Status::FromErrno(dir);
  // Reading a directory needs read permission, looking at its entries search permission:
  // "dir/." can be looked at only with both.
  struct stat st;
  if (::stat((host_dir.empty() ? std::string("./.") : host_dir + ".").c_str(), &st) != 0) {
    return Status::FromErrno(dir);
  }
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(handle.get());
    if (!d) {
      if (errno == 0) break;
      Status failed = Status::FromErrno(dir);
      entries->clear();
      return failed;
    }
    std::string name = d->d_name;
    if (wanted && !wanted(name)) continue;
    DirectoryEntry entry;
    entry.Name = name;
    if (name.find('\\') != std::string::npos) {
      // A path of the programs takes a "\" for a separator (HostPath): prefix + name would
      // lead elsewhere, as "tmp\..\x" leads out of the directory. Such a name is not one
      // that can be opened.
      entry.Attributes = kAttrSystem | (name[0] == '.' ? kAttrHidden : 0);
    } else if (d->d_type == DT_REG || d->d_type == DT_DIR) {
      // The listing names the kind: no need to look the entry up.
      entry.Attributes = d->d_type == DT_DIR ? kAttrDirectory : 0;
      if (name[0] == '.') entry.Attributes |= kAttrHidden;
    } else if (::fstatat(::dirfd(handle.get()), name.c_str(), &st, 0) == 0) {
      // A link, or a file system that does not say: looked up in the open directory.
      entry.Attributes = AttributesOf(name, st);
    } else {
      // A dangling link or an entry that vanished: nothing that can be read as a file.
      entry.Attributes = kAttrSystem | (name[0] == '.' ? kAttrHidden : 0);
    }
    uint8_t kinds = entry.Attributes & special;
    if ((kinds & ~search_attributes) != 0) continue;
    entries->push_back(std::move(entry));
  }
  std::sort(entries->begin(), entries->end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.Name < b.Name; });
  return Status();
}

Status LookUpEntry(const std::string& dir, const std::string& name, DirectoryEntry* entry) {
  const std::string path = HostPath(dir) + name;
  if (FailInjected(Op::kStat, path)) return Status::FromErrno(dir + name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Status::FromErrno(dir + name);
  entry->Name = name;
  entry->Attributes = AttributesOf(name, st);
  return Status();
}

std::string AbsoluteDirectory(const std::string& dir) {
  std::string path = HostPath(dir);
  if (!path.empty() && path[0] == '/') return path;
  while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
  std::unique_ptr<char, void (*)(void*)> here(::getcwd(nullptr, 0), ::free);
  if (!here) return dir;
  std::string absolute = here.get();
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  return absolute + path;
}

}  // namespace platform
