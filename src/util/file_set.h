#pragma once

// File sets: a path whose name part may hold the wildcards "*" and "?", such as
// /var/spool/fido/in/*.pkt. Both "/" and "\" separate directories ("\" is handed to the
// host as "/"), and a colon also ends the directory part.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/directory.h"

namespace pak {

// Called once for each accepted entry. prefix is the current directory as written in the
// set, with "\" turned into "/" (empty, or ending in "/"; a directory part that ends in a
// colon gets a "/" after it), so that prefix + entry.Name is the entry's path.
using FileSetVisitor =
    std::function<void(const std::string& prefix, const platform::DirectoryEntry& entry)>;

// True when name matches pattern: "*" matches any run of characters (none included), "?"
// exactly one, letters match without regard to ASCII case, and "*.*" also matches a name
// without a dot.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// The name patterns of ARCmail bundles, one for each day of the week, in any letter case:
// NAME.MO0 ... NAME.SU9 (and the letters some mailers use past 9).
inline constexpr const char* kArcmailPatterns[] = {"*.mo?", "*.tu?", "*.we?", "*.th?",
                                                   "*.fr?", "*.sa?", "*.su?"};

// Whether a set of bundles names a directory alone ("in/", "/var/spool/fido/inbound/"),
// which stands for every ARCmail bundle in it (kArcmailPatterns).
bool IsArcmailDirectory(const std::string& file_set);

// The directory a set walks, in the form the host takes it and the visitor gets as its
// prefix: empty for the current directory, otherwise ending in "/".
std::string FileSetDirectory(const std::string& file_set);

// The name pattern of a set: what follows its directory part (its last "/", "\" or ":").
std::string FileSetPattern(const std::string& file_set);

// Calls the visitor for every entry of the set's directory that matches the set's name
// pattern and whose attributes agree with search_attributes under mask ((entry AND mask)
// equals (search AND mask)), and with recurse also in every directory below it, depth
// first, the matching entries of a directory before those of its subdirectories. Fails,
// visiting nothing, when the set's own directory cannot be read (it does not exist, is no
// directory, or may not be read or searched); a subdirectory below it that cannot be read
// is passed over. A pattern that matches nothing is no failure.
platform::Status WalkFileSet(const std::string& file_set, uint8_t search_attributes, uint8_t mask,
                             bool recurse, const FileSetVisitor& visitor);

}  // namespace pak
