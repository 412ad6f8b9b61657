#pragma once

// What a tosser gets out of a ZIP bundle: a model of how `unzip -j` (Info-ZIP's unzip,
// which crashmail and most Unix tossers run) extracts an archive, and one of a reader that
// follows the local headers as a stream. The tests and the differential fuzz target hold
// what paksift judged against it, so it is written apart from the programs' reader
// (bundle/zip_archive.h) and takes every leniency of the readers it models:
//
// `unzip -j`:
//  - the last end record, also in the last bytes of a file where it is cut short (then
//    nothing can be known);
//  - the central directory where the end record says, shifted by the bytes found before
//    it (data prepended to an archive), or unshifted when no record is there, and each
//    local header the same way; central records read on for as long as their signature is
//    found, whatever the end record counts;
//  - the central name (an empty one keeps the name before), or that of a Unicode path
//    field in the central record made for it, unless the name is flagged UTF-8 (with
//    several such fields the name counts as unknown); up to a NUL and without control
//    bytes; backslashes separators in a name without "/" that DOS made; a name outside
//    ASCII unknown, as unzip converts it between character sets;
//  - no directory but by a trailing "/";
//  - the data after the local header's own name and extra field, as long as the central
//    record says, inflated up to the end of its stream, written whatever the check sums
//    say; where the two headers disagree on the method, the flags or the compressed size,
//    which unzip takes from either, the bytes count as unknown.
//
// The streaming reader: the local headers from the start of the file, each with the name
// and sizes it gives itself (or, with a data descriptor, the data up to the end of its
// deflate stream), for as long as their signature is found.

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// One file that a reader makes of an entry.
struct Extracted {
  std::string Name;  // the last part of the entry's name, as -j leaves it
  std::string Data;
  // False when the model cannot tell what the file holds: a symbolic link (to any file),
  // an encrypted entry, a method it does not inflate, data that is damaged or cut short.
  bool Known = true;
};

// The files `unzip -j` makes of the archive, in order.
std::vector<Extracted> UnzipJ(std::string_view archive);
// The files a reader makes that follows the local headers from the start.
std::vector<Extracted> StreamingUnzip(std::string_view archive);

}  // namespace testing_support
