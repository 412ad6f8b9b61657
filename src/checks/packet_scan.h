#pragma once

// The scan of one packet file: every message gets a verdict, the most severe level that
// the search criteria and the enabled checks give it; findings are reported, the first
// bad messages are listed in full, and the messages to move out are collected. A scan only
// reads: the packet, and the configuration, which many scans may share at once.

#include <cstdint>
#include <string>
#include <vector>

#include "checks/checks.h"
#include "config/config.h"
#include "config/log.h"
#include "inbound/packet_action.h"
#include "packet/buffered_stream.h"
#include "packet/packet_file.h"
#include "rules/action.h"
#include "util/text.h"

namespace pak {

// The 1-based numbers of the messages of one packet whose verdict is StopMessage, in
// reading order.
using MoveList = std::vector<uint32_t>;

struct PacketScanResult {
  Text OriginText;            // "net/node" of the packet header; empty when not opened
  double BadPercentage = 0;   // bad count * 100 / message count, unrounded
  uint32_t BadCount = 0;      // messages with verdict StopPacket or StopMessage
  uint32_t MessageCount = 0;  // messages read from the packet
  bool AnyFlagged = false;    // a message got a verdict of LogOnly or more
  bool Interrupted = false;   // the scan stopped early at an interrupt: no verdict
  bool Unreadable = false;    // the file could not be opened or read to its end: not judged whole
  MoveList Moves;             // the StopMessage messages
  std::vector<Finding> Findings;  // every finding, when the scan was asked to keep them
};

// The verdict of one message (context filled by the caller): the search criteria first,
// then every enabled check, all of them run so that every finding is reported.
Action JudgeMessage(const Configuration& config, ScanReport& log, CheckContext& context);

// Scans the packet that stream reads (from its start; path names it in the lines), keeping
// every finding in the result with keep_findings, its texts read as texts says. Stops
// between two messages when the run must stop.
PacketScanResult CheckPacket(const Configuration& config, ScanReport& log, BufferedStream& stream,
                             const std::string& path, bool keep_findings = false,
                             const TextOptions& texts = {});
// The same on the packet at path, opened here.
PacketScanResult CheckPacket(const Configuration& config, ScanReport& log, const std::string& path,
                             bool keep_findings = false);

// A packet is bad when its bad percentage beats percent or its bad count beats count. A
// bad packet is renamed when it holds a bad message that is not to be moved, or when
// every message would be moved; otherwise its moves are moved out.
PacketAction DecidePacketAction(const PacketScanResult& result, int16_t count, int16_t percent);

}  // namespace pak
