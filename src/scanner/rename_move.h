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
#include "scanner/totals.h"
#include "util/text.h"

namespace pak {

// Renames the packet and gives its new name. A name that is taken is logged and counted, and
// the next one tried; any other failure is logged with its reason and ends the attempts. A
// packet that kept its name counts as not renamed, and gives an empty name. A rename never
// replaces an existing file. With dry_run, says which name the packet would take ("Would
// rename X to Y") and renames nothing.
std::string RenamePacket(const LockedPacket& packet, const Text& extension, ScanReport& log,
                         RunTotals& totals, bool dry_run = false);

// Moves the numbered messages (from 1, ascending) of the packet into a new packet under the first
// free name, byte for byte with a copy of the header and the packet's tail, and rewrites the packet
// without them (inbound/rewrite.cpp describes how, so that no message is ever in two
// visible packets or in none). Gives the new packet's name when the move went through;
// otherwise an empty name: the packet is as it was, the reason is logged at priority 1, and
// the packet counts as not moved. A packet whose name is a symbolic link, or whose file has
// other names, is not changed. With dry_run, goes as far as finding the name and says what
// it would do ("Would move N bad messages from X to Y"); no file changes.
std::string MoveBadMessages(const LockedPacket& packet, const std::vector<uint32_t>& moves,
                            const Text& extension, ScanReport& log, RunTotals& totals,
                            bool dry_run = false);

}  // namespace pak
