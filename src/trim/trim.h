#pragma once

#include <string>
#include <vector>

#include "platform/text_out.h"
#include "trim/delete_set.h"

namespace pak {

// How a copy of a packet without the selected messages ended.
struct CopyResult {
  enum Kind {
    kComplete,      // the work file holds the whole copy and was closed without an error
    kNoPacket,      // the packet cannot be opened or is shorter than its header
    kCannotCreate,  // the work file cannot be created
    kWriteFailed,   // reading the packet or writing the work file failed midway
  };
  Kind Result = kComplete;
  int Error = 0;  // the errno of the failure; 0 when the system gave none
};

// Writes the packet at path to work, byte for byte, leaving out the messages in deleted:
// the header, every kept message as the reader consumed it, and the tail from the record
// that ended the packet to the end of the file. A work file that is not complete is
// removed again. The work file gets the packet's permissions.
CopyResult CopyPacket(const std::string& path, const std::string& work, const DeleteSet& deleted);

// The whole program (--help and --version alone print the syntax screen or the version
// on out and give 0): args are the command-line arguments after the program name. Gives
// the exit code: 0 after both renames, 99 for a rejected command line, otherwise the
// errno of the failure (1 when there is none). The packet is left as it was unless its
// copy was complete and both renames succeeded.
int RunTrim(const std::vector<std::string>& args, platform::TextOut& out, platform::TextOut& err);

}  // namespace pak
