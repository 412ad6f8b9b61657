#pragma once

#include <cstdint>

namespace pak {

// The verdict a finding carries: the action that was current when the configuration
// line behind it was read. Levels combine by taking the maximum.
enum Action : int8_t {
  kNoAction = 0,
  kLogOnly = 1,      // reported only
  kStopPacket = 2,   // the packet is a candidate for renaming as a whole
  kStopMessage = 3,  // the message is a candidate for being moved out alone
};

}  // namespace pak
