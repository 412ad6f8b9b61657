#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// Attribute bits of a directory entry, as file sets filter them.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;  // the name begins with "."
constexpr uint8_t kAttrSystem = 0x04;  // neither a regular file nor a directory, or a name
                                       // that holds a "\" (see SearchDirectory)
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

struct DirectoryEntry {
  std::string Name;
  uint8_t Attributes = 0;
};

// Which names of a directory a search wants; an empty one wants every name.
using NameFilter = std::function<bool(const std::string& name)>;

// Searches directory dir ("" for the current one, otherwise ending in "/") for the entries
// whose names wanted accepts and that match the search attributes: entries without hidden,
// system or directory attribute always qualify, the others only when each of those bits they
// carry is in search_attributes. The listing is read whole and sorted by name (byte order)
// into *entries, so that files renamed or created by the caller during a walk are not seen. An
// entry whose name holds a "\" is a system entry: in a path of the programs a "\" is a
// separator, so dir + name would not name it (and could name a file elsewhere).
// Fails, with *entries empty, when the directory cannot be opened, read or searched (a
// directory that may be read but not searched would hand out names of files that cannot
// be opened); an entry that vanished meanwhile is no failure.
Status SearchDirectory(const std::string& dir, const NameFilter& wanted, uint8_t search_attributes,
                       std::vector<DirectoryEntry>* entries);

// The entry of directory dir (as SearchDirectory takes it) whose name is exactly name, into
// *entry, by asking the system for that name alone: no listing is read. Its attributes
// are those SearchDirectory gives (a link counts as what it leads to). Fails with the
// system's reason (ENOENT when no entry has that name).
Status LookUpEntry(const std::string& dir, const std::string& name, DirectoryEntry* entry);

// The directory dir (as SearchDirectory takes it) named from the root: a relative one led
// by the current directory, "./" at its start dropped; "" gives the current directory with
// a "/" after it. Names a directory of a log line and is never opened: should the current
// directory be unknown, dir is given as it is.
std::string AbsoluteDirectory(const std::string& dir);

}  // namespace platform
