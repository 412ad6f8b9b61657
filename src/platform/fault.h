#pragma once

#include <functional>
#include <string>

namespace platform {

// The file operations of the host layer that a test can watch, make fail, or use to stage
// what another process does at that moment. Every call of one of them first asks the hook,
// with the operation and the names it works on; a non-zero answer is taken as the errno of
// a failure and the operation is not carried out. A hook may also record the order of the
// operations, change files itself before it answers (another program replacing, appending
// to or renaming a packet, taking its lock), or end the process to leave the file system as
// a crash at that point would.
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
  kLock,   // an exclusive lock on an open file
  kStat,   // the identity of a file by its name or descriptor, or whether a name exists
  kChmod,  // a file given the permission bits of another
};

// The operation's name as tests print it: "open", "rename", ...
const char* OpName(Op op);

// One call of a file operation as the hook sees it.
struct FileOp {
  Op Kind;
  const std::string& Path;   // the file, or the first name of a rename, swap or link
  const std::string& Other;  // the second name of a rename, swap or link; empty otherwise
  int Descriptor;            // the open file a call on a descriptor works on; -1 otherwise
};

// Returns the errno to inject for this call, or 0 to let it run.
using OperationHook = std::function<int(const FileOp& op)>;
// The same with the operation and its first name only.
using FaultHook = std::function<int(Op, const std::string& path)>;

// Installs the hook (an empty one removes it). For tests only: programs never set one.
void SetOperationHook(OperationHook hook);
void SetFaultHook(FaultHook hook);

// The errno the hook asks for, or 0 when there is no hook or it lets the call run.
int InjectedFault(Op op, const std::string& path, const std::string& other = {},
                  int descriptor = -1);

// Sets errno to the injected fault and gives true when the call must fail.
bool FailInjected(Op op, const std::string& path, const std::string& other = {},
                  int descriptor = -1);

// What the file systems of the host can do, narrowed by tests so that the ways the programs
// take on other file systems run on any: NoRenameFlags refuses the flags of renameat2 (no
// rename that never replaces, no swap of two names), as NFS and many FUSE file systems do;
// NoHardLinks refuses hard links, as FAT and exFAT do. For tests only: programs never
// narrow them.
struct HostLimits {
  bool NoRenameFlags = false;
  bool NoHardLinks = false;
};
void SetHostLimits(HostLimits limits);
const HostLimits& CurrentHostLimits();

}  // namespace platform
