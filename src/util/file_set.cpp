#include "util/file_set.h"

#include <vector>

#include "platform/file.h"
#include "util/upper_case.h"

namespace pak {
namespace {

using platform::DirectoryEntry;

// What every level of one walk shares.
struct FileSetWalk {
  const std::string& Pattern;
  uint8_t SearchAttributes;
  uint8_t Mask;
  const FileSetVisitor& Visitor;
};

// The directory part of a set (everything up to and including its last "/", "\" or ":")
// in the form the host takes it, which is also the prefix the visitor gets. Every "\"
// becomes "/". A part that ends in a colon names the directory of that name (the colon is
// an ordinary character on the host, so "X:" is the directory "X:" below the current
// one), and a "/" is added to it: the prefix of X:Y.PKT is "X:/", so that prefix + name is
// the path of the entry found inside that directory.
std::string HostDirectory(std::string_view part) {
  std::string directory = platform::HostPath(part);
  if (!directory.empty() && directory.back() == ':') directory += '/';
  return directory;
}

// Whether the search attributes and the mask accept an entry, as a directory search does.
bool Accepted(const FileSetWalk& walk, const DirectoryEntry& entry) {
  const uint8_t special = platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;
  return (entry.Attributes & special & ~walk.SearchAttributes) == 0 &&
         (entry.Attributes & walk.Mask) == (walk.SearchAttributes & walk.Mask);
}

platform::Status ScanDirectory(const FileSetWalk& walk, const std::string& directory) {
  // A name without wildcards is asked for by itself, which costs no listing of a directory
  // of thousands; only a name that is not there as written is looked for in the listing,
  // where letter case does not count.
  if (!walk.Pattern.empty() && walk.Pattern.find_first_of("*?") == std::string::npos) {
    DirectoryEntry named;
    if (platform::LookUpEntry(directory, walk.Pattern, &named).Ok()) {
      if (Accepted(walk, named)) walk.Visitor(directory, named);
      return platform::Status();
    }
  }
  std::vector<DirectoryEntry> entries;
  platform::Status searched = platform::SearchDirectory(
      directory, [&walk](const std::string& name) { return MatchesPattern(name, walk.Pattern); },
      walk.SearchAttributes, &entries);
  for (const DirectoryEntry& entry : entries) {
    if (Accepted(walk, entry)) walk.Visitor(directory, entry);
  }
  return searched;
}

// The matching entries of directory first, then every plain subdirectory in listing order,
// each walked whole before the next. The subdirectories are listed only after the visitor
// has seen this directory's entries. A directory carrying any other attribute (a hidden
// one) is not entered, and neither are "." and "..". Gives the failure to read directory
// itself; those of the subdirectories pass unreported.
platform::Status ScanTree(const FileSetWalk& walk, const std::string& directory) {
  if (platform::Status searched = ScanDirectory(walk, directory); !searched.Ok()) return searched;
  std::vector<DirectoryEntry> subdirectories;
  platform::SearchDirectory(directory, {}, platform::kAttrDirectory, &subdirectories)
      .Ignore();  // read a moment ago: one that went away since holds nothing to visit
  for (const DirectoryEntry& entry : subdirectories) {
    if (entry.Attributes != platform::kAttrDirectory) continue;
    if (entry.Name == "." || entry.Name == "..") continue;
    ScanTree(walk, directory + entry.Name + "/").Ignore();
  }
  return platform::Status();
}

// Where the directory part of a set ends: after its last "/", "\" or ":".
size_t DirectoryEnd(const std::string& file_set) {
  const std::string::size_type end = file_set.find_last_of("/\\:");
  return end == std::string::npos ? 0 : end + 1;
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") return true;
  // Names never hold a NUL: a pattern ends at its first one, as the host reads names.
  pattern = pattern.substr(0, pattern.find('\0'));
  // Iterative wildcard match with one backtrack point for the last "*".
  size_t n = 0, p = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsArcmailDirectory(const std::string& file_set) {
  return !file_set.empty() && DirectoryEnd(file_set) == file_set.size();
}

std::string FileSetDirectory(const std::string& file_set) {
  return HostDirectory(std::string_view(file_set).substr(0, DirectoryEnd(file_set)));
}

std::string FileSetPattern(const std::string& file_set) {
  return file_set.substr(DirectoryEnd(file_set));
}

platform::Status WalkFileSet(const std::string& file_set, uint8_t search_attributes, uint8_t mask,
                             bool recurse, const FileSetVisitor& visitor) {
  const std::string directory = FileSetDirectory(file_set);
  const std::string pattern = FileSetPattern(file_set);
  const FileSetWalk walk{pattern, search_attributes, mask, visitor};
  return recurse ? ScanTree(walk, directory) : ScanDirectory(walk, directory);
}

}  // namespace pak
