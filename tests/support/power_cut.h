#pragma once

// Power cuts, for tests. A kill leaves everything a program wrote; a power cut keeps only
// what reached the disk: file data that was flushed (fsync of the file) and directory entries
// that were flushed (fsync of the directory). PowerCut watches one directory through the
// host layer's operation hook and records both, so that at any operation it can give every
// state a power cut at that instant could leave: the unflushed data of each file dropped or
// kept, and each unflushed change of a name (a creation, rename, swap, link or removal)
// undone or kept, each on its own, in the order they were made.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/fault.h"

namespace testing_support {

// What a watched directory holds after a power cut: each name with the file it names (names
// of one file are hard links of each other), and each file's bytes.
struct PowerCutState {
  std::map<std::string, uint64_t> Names;
  std::map<uint64_t, std::string> Data;

  friend bool operator<(const PowerCutState& a, const PowerCutState& b) {
    return std::tie(a.Names, a.Data) < std::tie(b.Names, b.Data);
  }
};

// Writes a state into dir (which exists and is empty).
void Materialize(const PowerCutState& state, const std::string& dir);

class PowerCut {
 public:
  // Watches dir (a path the test can open) from now on; what it holds now counts as on the
  // disk.
  explicit PowerCut(const std::string& dir);

  // Takes note of what the operations since the last call changed (a flush among them), and
  // of a flush that op, about to be carried out, is to make. Called by the hook before each
  // operation, and once when the program has ended.
  void Before(const platform::FileOp& op);
  // Whether anything changed since States() was last asked: a new crash point.
  bool Changed() const { return changed_; }
  // Every state a power cut now could leave. At most 2^limit of them; *all is false when
  // there would be more (the first ones in order are given).
  std::vector<PowerCutState> States(bool* all, int limit = 14);

 private:
  using Listing = std::map<std::string, uint64_t>;
  // One change of names between two operations: each name with what it names afterwards
  // (0: nothing).
  using NameChange = std::vector<std::pair<std::string, uint64_t>>;

  Listing Look();

  std::string dir_;
  uint64_t dir_inode_ = 0;
  Listing flushed_names_;                 // the names as the last directory flush left them
  std::vector<NameChange> unflushed_;     // the changes of names since
  Listing names_;                         // the names now
  std::map<uint64_t, std::string> data_;  // each file's bytes as last seen
  std::map<uint64_t, std::string> flushed_data_;
  bool changed_ = true;
  int flush_descriptor_ = -1;     // the file the operation of the last call flushes
  bool flush_directory_ = false;  // the operation of the last call flushes the directory
};

}  // namespace testing_support
