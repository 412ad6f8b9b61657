#pragma once

#include <cstdint>

namespace pak {

// The counters of one run of the scanner; they choose its exit code.
struct RunTotals {
  int32_t MessagesChecked = 0;
  int32_t PacketsChecked = 0;        // packet files handed to the scan, also unreadable ones
  int32_t BadMessagesFound = 0;      // verdict StopPacket or StopMessage
  int32_t RenamesAttempted = 0;      // packets handed to the rename
  int32_t PacketsMovedFrom = 0;      // packets whose bad messages were moved out
  int32_t MessagesMoved = 0;         // messages moved out
  int32_t RenameAttemptsFailed = 0;  // names that could not be used
  int32_t PacketsNotRenamed = 0;     // packets that could not be renamed under any name
  int32_t PacketsNotMoved = 0;       // packets whose bad messages are still in them
  int32_t FileSetsNotSearched = 0;   // file sets whose directory could not be read
  int32_t FilesNotJudged = 0;        // files in the tosser's reach not judged completely
  bool AnyMessageFlagged = false;    // any message got a verdict
};

}  // namespace pak
