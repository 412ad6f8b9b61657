#pragma once

#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/text_out.h"

namespace pak {

// Lists one packet file: a line of "=", "Packet " and the path (for a point's packet, " from "
// and its origin, NET/NODE.POINT), then each message with its number, header
// and whole text; for a file that is no packet, the line "Packet " and the path, a line with
// the reason ("Unable to read P: shorter than a packet header (5 bytes)") and "Problem
// reading file.". Gives false when the file could not be read at all (its reason is the
// system's). A packet whose reading stopped at a damaged record, a message cut off by the
// end of the file, bytes after its end or a read error gets a last line "Stopped at offset
// N: WHY", also on err as "pakview: PATH: stopped at offset N: WHY". A file whose name does
// not end in ".PKT" and that begins as a ZIP archive is a bundle: each of its packets is
// listed so, named "BUNDLE:ENTRY", and a bundle that is no plain ZIP archive, or a damage
// that stops the reading, gets a line of "=" and "Problem reading bundle BUNDLE: REASON".
bool DumpPacketFile(platform::TextOut& out, platform::TextOut& err, const std::string& path);

// The whole program (--help and --version alone print the syntax screen or the version
// on out and give 0): args are the options --raw and --utf8 (how out shows message bytes)
// and the file sets, each walked in order. A file set without wildcards that names no file
// or a directory, or a file set whose directory does not exist, gets a line on err
// ("pakview: NAME: REASON") and the others are still listed; so does a hidden file named
// exactly, which is not listed. Gives the exit code: 0; 2 after such a line or a file that
// could not be read; 99 after the syntax line when there is no file set or an unknown
// option.
int RunView(const std::vector<std::string>& args, platform::TextOut& out, platform::TextOut& err);

}  // namespace pak
