#pragma once

#include <functional>
#include <string>

namespace platform {

// The file operations of the host layer that a test can make fail. Every call of one of
// them first asks the fault hook; a non-zero answer is taken as the errno of a failure
// and the operation is not carried out.
enum class Op { kOpen, kRead, kWrite, kSeek, kSize, kTruncate, kSync, kClose, kRename, kErase };

// Returns the errno to inject for this call on the file at path, or 0 to let it run.
using FaultHook = std::function<int(Op, const std::string& path)>;

// Installs the hook (an empty one removes it). For tests only: programs never set one.
void SetFaultHook(FaultHook hook);

// The errno the hook asks for, or 0 when there is no hook or it lets the call run.
int InjectedFault(Op op, const std::string& path);

// Sets errno to the injected fault and gives true when the call must fail.
bool FailInjected(Op op, const std::string& path);

}  // namespace platform
