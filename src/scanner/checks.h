#pragma once

// The structural checks of a message: its date, a second Origin line or PATH block, an
// MSGID from another system than the Origin line, the hops of its PATH, and echomail of
// a known user from another system than the user's own. Each check writes what it finds
// as a report (priority 2) or a warning (priority 3) of the message and gives the level
// configured for the fault, NoAction when it finds none. The checks only read the
// configuration, so that several threads can judge messages with one.

#include <cstdint>
#include <string_view>

#include "packet/packet_file.h"
#include "scanner/address.h"
#include "scanner/action.h"
#include "scanner/config.h"
#include "scanner/log.h"

namespace pak {

// What the scan holds for the message being judged.
struct CheckContext {
  uint32_t MessageNumber = 0;      // 1-based position in the packet
  PacketMessage* Message = nullptr;
  NetNode PacketOrigin;            // from the packet header
  NetNode MessageOrigin;           // from the Origin line; empty when unknown
};

// "Msg n:  text" at priority 2, for faults.
void ReportMessage(ScanReport& log, const CheckContext& context, std::string_view text);
// "Msg n warning:  text" at priority 3, for what is odd but gives no verdict.
void WarnMessage(ScanReport& log, const CheckContext& context, std::string_view text);

// Fills the message origin from the last word of the Origin line (zone, point and domain
// dropped); warns when there is no Origin line or its address does not read.
void ParseOrigin(CheckContext& context, ScanReport& log);

Action CheckDate(CheckContext& context, const Configuration& config, ScanReport& log);
Action CheckExtraOrigin(CheckContext& context, const Configuration& config, ScanReport& log);
Action CheckExtraPath(CheckContext& context, const Configuration& config, ScanReport& log);
Action CheckMsgId(CheckContext& context, const Configuration& config, ScanReport& log);
Action CheckPath(CheckContext& context, const Configuration& config, ScanReport& log);
Action CheckPacketOrigin(CheckContext& context, const Configuration& config, ScanReport& log);

}  // namespace pak
