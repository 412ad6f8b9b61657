#pragma once

// Finishing or undoing the changes of packets that a kill or a crash cut short, so that
// every message is in exactly one visible packet again (rewrite.cpp describes the states).
// Both programs that change packets run this before they read any: paksift for the
// directories of its file sets, paktrim for the directory of its packet.

#include <functional>
#include <string>

namespace pak {

// Receives one line for each change that was finished or undone, and for each that could
// not be (a failure names its reason).
using RecoveryReport = std::function<void(const std::string& line)>;

// Resolves every interrupted move of messages out of a packet in directory (empty for the
// current one, or ending in a separator): a move that passed its commit point is finished
// (the moved messages get a visible name), one that did not is undone (its copies are
// removed). Also removes the hidden work files that earlier versions of the move left
// (".NAME.XXXXXX" beside a packet NAME). The files of a change that a live process holds
// are left alone. With dry_run, only says what it would do ("Would recover ...").
void RecoverMoves(const std::string& directory, const RecoveryReport& report, bool dry_run = false);

// Resolves paktrim's own leftovers for the packet at path: its work file path.$$$ (removed;
// when the trim had passed its commit point it is the old packet's second name) and a
// second name path.BAK of the packet itself (removed). A packet that exists only as its
// backup beside a work file (a trim cut short between two renames) gets its name back.
void RecoverTrim(const std::string& path, const RecoveryReport& report);

}  // namespace pak
