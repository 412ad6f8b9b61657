#pragma once

// Carrying out the verdict on a bad packet: renaming it as a whole to the configured
// extension, or moving its StopMessage messages into a new packet of that extension and
// rewriting the packet without them. Both look for a free name the same way
// (CandidateName: the extension first, then numbered variants of it, 999 names at most),
// and both work on a packet that the caller holds locked since it was read.

#include <cstdint>
#include <string>
#include <vector>

#include "config/log.h"
#include "inbound/packet_lock.h"
#include "util/text.h"

namespace pak {

// What became of the rename of a packet (or of a bundle as a whole), as the run counts it
// (totals.h).
struct RenameOutcome {
  std::string Name;         // the packet's new name; empty when it kept its own
  int32_t FailedNames = 0;  // names that could not be used, each told in a line
};

// Renames the packet. A name that is taken is logged, and the next one tried; any other
// failure is logged with its reason and ends the attempts. A rename never replaces an
// existing file. With dry_run, says which name the packet would take ("Would rename X to
// Y") and renames nothing.
RenameOutcome RenamePacket(const LockedPacket& packet, const Text& extension, ScanReport& log,
                           bool dry_run = false);

// What became of a move of bad messages out of a packet, as the run counts it.
struct MoveOutcome {
  std::string Name;         // the new packet's name once the move went through; else empty
  uint32_t Messages = 0;    // the messages moved, once the move went through
  int32_t FailedNames = 0;  // names that could not be used, each told in a line
  bool NoFreeName = false;  // every name was taken: the packet could not be renamed either
};

// Moves the numbered messages (from 1, ascending) of the packet into a new packet under the first
// free name, byte for byte with a copy of the header and the packet's tail, and rewrites the packet
// without them (inbound/rewrite.cpp describes how, so that no message is ever in two
// visible packets or in none). When the move does not go through, the packet is as it was
// and the reason is logged at priority 1. A packet whose name is a symbolic link, or whose
// file has other names, is not changed. With dry_run, goes as far as finding the name and
// says what it would do ("Would move N bad messages from X to Y"); no file changes.
MoveOutcome MoveBadMessages(const LockedPacket& packet, const std::vector<uint32_t>& moves,
                            const Text& extension, ScanReport& log, bool dry_run = false);

}  // namespace pak
