#pragma once

// The exit codes of the three programs, which the scripts around them read (README, the
// manual pages). A failed output stream, and paktrim's failures, end a program with the
// system's error number instead (errno: 28 for a full disk); an interrupt with 128 + the
// signal's number.
namespace pak {

enum ExitCode : int {
  kExitOk = 0,
  // paksift; of the first six, the highest that applies.
  kExitFlagged = 1,      // a message got a verdict, but no packet was changed
  kExitMoved = 2,        // bad messages were moved out of a packet
  kExitRenamed = 3,      // a packet was renamed as a whole
  kExitNameFailed = 4,   // a new name was taken or failed
  kExitBadMailLeft = 5,  // a rename or a move did not go through
  kExitIncomplete = 6,   // the scan was not complete: a file set's directory could not
                         // be read, or a file in the tosser's reach was not judged
  // pakview
  kExitNotListed = 2,  // a file set named nothing that could be listed
  // paktrim
  kExitNoSuchMessage = 1,  // the selection names no message of the packet, or it is no packet
  // all three
  kExitRejected = 99,  // the command line or the configuration was rejected
  kExitSignal = 128,   // + the number of the signal that interrupted the program
};

}  // namespace pak
