#pragma once

// The one way packets are written: by copying byte ranges of an existing packet, message by
// message, never field by field.

#include <cstdint>
#include <functional>

#include "packet/buffered_stream.h"
#include "platform/status.h"

namespace pak {

// How a copy of a packet ended.
struct CopyOutcome {
  enum Kind {
    kDone,
    kNoPacket,     // the source is shorter than a packet header or cannot be read at all
    kReadFailed,   // reading the source failed midway
    kWriteFailed,  // writing one of the copies failed
    kStopped,      // stop() asked to end before the copy was complete
  };
  Kind Result = kDone;
  platform::Status Error;                  // the failure, for kReadFailed and kWriteFailed
  const BufferedStream* Failed = nullptr;  // the copy that could not be written
  uint32_t Messages = 0;                   // messages read from the source
};

// Copies the packet that source reads, from its start, into kept and moved: the 58-byte
// header into both, each message as the reader consumed it (from its type word to the NUL
// of its text) into moved when select(number) is true and into kept otherwise, and the tail
// (from the record that ended the packet to the end of the file: its terminator, or a
// damaged record and everything after it) into kept; moved ends with a terminator. Message
// numbers count from 1 in reading order. moved may be null: the selected messages are then
// left out. stop is asked before each message; when it says true the copy ends with
// kStopped. The copies are left open for the caller to flush and close.
CopyOutcome SplitPacket(BufferedStream& source, const std::function<bool(uint32_t)>& select,
                        BufferedStream& kept, BufferedStream* moved,
                        const std::function<bool()>& stop);

}  // namespace pak
