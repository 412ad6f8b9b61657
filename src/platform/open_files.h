#pragma once

// The table of a process's open files, sized before threads start.

#include <cstddef>

namespace platform {

// How many files the process may have open at once (its soft limit); 0 when it has no limit.
size_t OpenFilesAllowed();

// Makes room in the table of open files for count of them at once (at most what the process
// is allowed), before any thread starts. The kernel grows the table as files are opened, and
// once the process has threads every growth waits for all of them to pass a quiet point:
// milliseconds each, during which no file of the process can be opened.
void ReserveOpenFiles(size_t count);

}  // namespace platform
