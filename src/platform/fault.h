#pragma once

#include <functional>
#include <string>

namespace platform {

// The file operations of the host layer that a test can watch and make fail. Every call
// of one of them first asks the fault hook, with the operation and the path it works on;
// a non-zero answer is taken as the errno of a failure and the operation is not carried
// out. A hook may also record the order of the operations, or end the process to leave
// the file system as a crash at that point would.
enum class Op {
  kOpen,  // open or create a file
  kRead,
  kWrite,
  kSeek,
  kSize,
  kTruncate,
  kSync,  // flush a file, or a directory (its path), to the disk
  kClose,
  kRename,    // a rename, replacing or not
  kExchange,  // two names swapped in one step
  kLink,      // a second name for a file
  kErase,
  kLock,  // an exclusive lock on an open file
  kStat,  // the identity of a file by its name or descriptor
};

// The operation's name as tests print it: "open", "rename", ...
const char* OpName(Op op);

// Returns the errno to inject for this call on the file at path, or 0 to let it run.
using FaultHook = std::function<int(Op, const std::string& path)>;

// Installs the hook (an empty one removes it). For tests only: programs never set one.
void SetFaultHook(FaultHook hook);

// The errno the hook asks for, or 0 when there is no hook or it lets the call run.
int InjectedFault(Op op, const std::string& path);

// Sets errno to the injected fault and gives true when the call must fail.
bool FailInjected(Op op, const std::string& path);

}  // namespace platform
