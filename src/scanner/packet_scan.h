#pragma once

// The scan of one packet file: every message gets a verdict, the most severe level that
// the search criteria and the enabled checks give it; findings are reported, the first
// bad messages are listed in full, and the messages to move out are collected.

#include <cstdint>
#include <string>
#include <vector>

#include "packet/buffered_stream.h"
#include "scanner/checks.h"
#include "scanner/level_lists.h"
#include "scanner/log.h"
#include "scanner/settings.h"
#include "scanner/totals.h"
#include "util/text.h"

namespace pak {

// The 1-based numbers of the messages of one packet whose verdict is StopMessage, in
// reading order.
using MoveList = std::vector<uint32_t>;

struct PacketScanResult {
  Text OriginText;           // "net/node" of the packet header; empty when not opened
  double BadPercentage = 0;  // bad count * 100 / message count, unrounded
  uint32_t BadCount = 0;     // messages with verdict StopPacket or StopMessage
  uint32_t MessageCount = 0; // messages read from the packet
  bool Interrupted = false;  // the scan stopped early at an interrupt: no verdict
};

// What the scan works with: the configuration, the log and the run's totals.
struct ScanRun {
  Configuration& Config;
  Log& Logger;
  RunTotals& Totals;
};

// Whether the run must stop at the next point where no file is half changed: it was
// interrupted by a signal, or an output stream cannot be written.
bool RunMustStop();

// The verdict of one message (context filled by the caller): the search criteria first,
// then every enabled check, all of them run so that every finding is reported.
Action JudgeMessage(ScanRun& run, CheckContext& context);

// Scans the packet that stream reads (from its start; path names it in the log), appending
// its StopMessage messages to moves, and adds its figures to the run's totals. Stops
// between two messages when the program is interrupted.
PacketScanResult CheckPacket(ScanRun& run, BufferedStream& stream, const std::string& path,
                             MoveList& moves);
// The same on the packet at path, opened here.
PacketScanResult CheckPacket(ScanRun& run, const std::string& path, MoveList& moves);

enum class PacketAction { Keep, Rename, MoveOut };

// A packet is bad when its bad percentage beats percent or its bad count beats count. A
// bad packet is renamed when it holds a bad message that is not to be moved, or when
// every message would be moved; otherwise its moves are moved out.
PacketAction DecidePacketAction(const PacketScanResult& result, size_t moves, int16_t count,
                                int16_t percent);

}  // namespace pak
