#include "platform/fault.h"

#include <cerrno>
#include <utility>

namespace platform {
namespace {
FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}
}  // namespace

const char* OpName(Op op) {
  static const char* const kNames[] = {"open",     "read",  "write", "seek",   "size",
                                       "truncate", "sync",  "close", "rename", "exchange",
                                       "link",     "erase", "lock",  "stat"};
  return kNames[static_cast<int>(op)];
}

void SetFaultHook(FaultHook hook) {
  Hook() = std::move(hook);
}

int InjectedFault(Op op, const std::string& path) {
  const FaultHook& hook = Hook();
  return hook ? hook(op, path) : 0;
}

bool FailInjected(Op op, const std::string& path) {
  int error = InjectedFault(op, path);
  if (error == 0) return false;
  errno = error;
  return true;
}

}  // namespace platform
