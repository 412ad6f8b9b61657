#include "support/power_cut.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/files.h"

namespace testing_support {
namespace {

// The bytes of an open file, read at offsets (its own offset stays where it is).
std::string ReadAll(int fd) {
  std::string bytes;
  char block[16 * 1024];
  for (off_t at = 0;;) {
    ssize_t got = ::pread(fd, block, sizeof block, at);
    if (got <= 0) return bytes;
    bytes.append(block, static_cast<size_t>(got));
    at += got;
  }
}

uint64_t InodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

}  // namespace

void Materialize(const PowerCutState& state, const std::string& dir) {
  std::map<uint64_t, std::string> first;  // the first name of each file
  for (const auto& [name, inode] : state.Names) {
    const std::string path = dir + "/" + name;
    auto [at, fresh] = first.emplace(inode, path);
    if (!fresh) {
      ::link(at->second.c_str(), path.c_str());
      continue;
    }
    auto data = state.Data.find(inode);
    WriteFile(path, data == state.Data.end() ? std::string() : data->second);
  }
}

PowerCut::PowerCut(const std::string& dir) : dir_(dir), dir_inode_(InodeOf(dir)) {
  names_ = Look();
  flushed_names_ = names_;
  flushed_data_ = data_;
}

PowerCut::Listing PowerCut::Look() {
  Listing listing;
  DIR* handle = ::opendir(dir_.c_str());
  if (!handle) return listing;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir_ + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const uint64_t inode = static_cast<uint64_t>(st.st_ino);
    listing[name] = inode;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
      data_[inode] = ReadAll(fd);
      ::close(fd);
    }
  }
  ::closedir(handle);
  return listing;
}

void PowerCut::Before(const platform::FileOp& op) {
  const std::map<uint64_t, std::string> data_before = data_;
  const Listing now = Look();
  if (now != names_) {
    NameChange change;
    for (const auto& [name, inode] : now) {
      auto was = names_.find(name);
      if (was == names_.end() || was->second != inode) change.emplace_back(name, inode);
    }
    for (const auto& [name, inode] : names_) {
      if (now.count(name) == 0) change.emplace_back(name, 0);
    }
    unflushed_.push_back(std::move(change));
    names_ = now;
    changed_ = true;
  }
  if (data_ != data_before) changed_ = true;
  // A flush asked for at the call before has been made since.
  if (flush_descriptor_ >= 0) {
    // A file's data reached the disk as it is now. The descriptor may be open for writing
    // only: the file is read through another open.
    struct stat st;
    int fd = ::open(("/proc/self/fd/" + std::to_string(flush_descriptor_)).c_str(), O_RDONLY);
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
      const uint64_t inode = static_cast<uint64_t>(st.st_ino);
      data_[inode] = ReadAll(fd);
      if (flushed_data_[inode] != data_[inode]) changed_ = true;
      flushed_data_[inode] = data_[inode];
    }
    if (fd >= 0) ::close(fd);
  } else if (flush_directory_ && !unflushed_.empty()) {
    // The directory's names reached the disk as they are now.
    flushed_names_ = names_;
    unflushed_.clear();
    changed_ = true;
  }
  flush_descriptor_ = -1;
  flush_directory_ = false;
  if (op.Kind != platform::Op::kSync) return;
  if (op.Descriptor >= 0) {
    flush_descriptor_ = op.Descriptor;
  } else {
    flush_directory_ = InodeOf(op.Path) == dir_inode_;
  }
}

std::vector<PowerCutState> PowerCut::States(bool* all, int limit) {
  changed_ = false;
  *all = true;
  std::set<PowerCutState> states;
  const size_t changes = unflushed_.size();
  for (uint64_t kept = 0; kept < (uint64_t{1} << changes); ++kept) {
    Listing names = flushed_names_;
    for (size_t i = 0; i < changes; ++i) {
      if ((kept >> i & 1) == 0) continue;
      for (const auto& [name, inode] : unflushed_[i]) {
        if (inode == 0) {
          names.erase(name);
        } else {
          names[name] = inode;
        }
      }
    }
    // The files of these names whose data has not all reached the disk.
    std::vector<uint64_t> unflushed_files;
    std::set<uint64_t> seen;
    for (const auto& [name, inode] : names) {
      if (seen.insert(inode).second && data_[inode] != flushed_data_[inode]) {
        unflushed_files.push_back(inode);
      }
    }
    if (changes + unflushed_files.size() > static_cast<size_t>(limit)) {
      *all = false;
      break;
    }
    for (uint64_t dropped = 0; dropped < (uint64_t{1} << unflushed_files.size()); ++dropped) {
      PowerCutState state;
      state.Names = names;
      for (uint64_t inode : seen) state.Data[inode] = data_[inode];
      for (size_t i = 0; i < unflushed_files.size(); ++i) {
        if (dropped >> i & 1) state.Data[unflushed_files[i]] = flushed_data_[unflushed_files[i]];
      }
      states.insert(std::move(state));
    }
  }
  return std::vector<PowerCutState>(states.begin(), states.end());
}

}  // namespace testing_support
