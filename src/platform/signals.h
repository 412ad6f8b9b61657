#pragma once

// Interrupts of a run. SIGINT, SIGTERM and SIGHUP are caught: the first one only sets a
// flag, which the programs look at between steps, so that they stop where no file is half
// changed; a second one ends the process at once with 128 + its number (what is on disk is
// then left for the next run to finish or undo).

#include <string>

namespace platform {

// Installs the handlers.
void CatchInterrupts();

// Ignores SIGXFSZ, so that a write past a file-size limit is an ordinary failed write
// (EFBIG) instead of the end of the process.
void IgnoreFileSizeLimit();

// The signal that interrupted the program, 0 while none has.
int InterruptSignal();

// Whether the program must stop at the next point where no file is half changed: it was
// interrupted, or an output stream could not be written (text_out.h).
bool StopRequested();

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string SignalName(int signal);

}  // namespace platform
