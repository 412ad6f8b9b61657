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

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

int InjectedFault(Op op) {
  const FaultHook& hook = Hook();
  return hook ? hook(op) : 0;
}

bool FailInjected(Op op) {
  int error = InjectedFault(op);
  if (error == 0) return false;
  errno = error;
  return true;
}

}  // namespace platform
