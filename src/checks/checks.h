#pragma once

// The structural checks of a message: its date, a second Origin line or PATH block, an
// MSGID from another system than the Origin line, the hops of its PATH, and echomail of
// a known user from another system than the user's own. Each check writes what it finds
// as a report (priority 2) or a warning (priority 3) of the message and gives the level
// configured for the fault, NoAction when it finds none. The checks only read the
// configuration, so that several threads can judge messages with one.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/log.h"
#include "packet/packet_file.h"
#include "rules/action.h"
#include "rules/address.h"

namespace pak {

class Charset;

// What a finding rests on: the configuration line behind it, the check that made it (empty
// for a search criterion), the part of the message it is about, and its level.
struct FindingSource {
  const ConfigLine* Line = nullptr;
  const char* Check = "";
  const char* Part = "";
  Action Level = kNoAction;
};

// One finding of a message, kept for the report of findings when the run writes one.
struct Finding {
  uint32_t MessageNumber = 0;
  uint64_t Offset = 0;                   // where the message begins in its packet
  std::string From, To, Subject;         // the bytes of the message's fields
  std::shared_ptr<const Charset> Chars;  // the character set the message names
  FindingSource Source;
  std::string Text;  // what the log line says after "Msg n:  "
};

// What the scan holds for the message being judged.
struct CheckContext {
  uint32_t MessageNumber = 0;  // 1-based position in the packet
  uint64_t Offset = 0;         // where the message begins in its packet
  PacketMessage* Message = nullptr;
  PacketAddress PacketOrigin;                // from the packet header
  NetNode MessageOrigin;                     // from the Origin line; empty when unknown
  std::vector<Finding>* Findings = nullptr;  // where findings are kept, when they are
};

// "Msg n:  text" at priority 2, for faults; kept as a finding when the context keeps them.
void ReportMessage(ScanReport& log, const CheckContext& context, std::string_view text,
                   const FindingSource& source);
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
