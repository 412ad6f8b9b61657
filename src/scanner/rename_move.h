#pragma once

// Carrying out the verdict on a bad packet: renaming it as a whole to the configured
// extension, or moving its StopMessage messages into a new packet of that extension and
// rewriting the packet without them. Both look for a free name the same way: the
// extension first, then numbered variants of it (SF1 ... SF9, S10 ... S99, 100 ... 998),
// at most 999 names in all.

#include <cstdint>
#include <string>

#include "scanner/packet_scan.h"
#include "util/text.h"

namespace pak {

// The extension tried after the n-th failed name: the digits of n after the first
// (3 - digits) characters of the extension, the whole cut to 3 characters.
Text NextExtension(int n, const Text& extension);

// Renames the packet; each failed name is logged and counted, and a packet for which
// every name failed counts as not renamed. A rename never replaces an existing file.
void RenamePacket(ScanRun& run, const std::string& path);

// Moves the numbered messages of the packet into a new packet under the first free name,
// byte for byte with a copy of the header and the packet's tail, and rewrites the packet
// without them. No message is lost on any failure: the new packet is flushed to disk and
// closed before the packet is replaced, in one step, by a complete rewritten copy; when
// anything fails before that, the new packet is removed and the packet stays as it was.
void MoveBadMessages(ScanRun& run, const std::string& path, const MoveList& moves);

}  // namespace pak
