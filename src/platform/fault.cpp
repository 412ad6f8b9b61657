#include "platform/fault.h"

#include <cerrno>
#include <utility>

namespace platform {
namespace {

OperationHook& Hook() {
  static OperationHook hook;
  return hook;
}

HostLimits& Limits() {
  static HostLimits limits;
  return limits;
}

}  // namespace

const char* OpName(Op op) {
  static const char* const kNames[] = {"open",     "read",  "write", "seek",   "size",
                                       "truncate", "sync",  "close", "rename", "exchange",
                                       "link",     "erase", "lock",  "stat",   "chmod"};
  return kNames[static_cast<int>(op)];
}

void SetOperationHook(OperationHook hook) {
  Hook() = std::move(hook);
}

void SetFaultHook(FaultHook hook) {
  if (!hook) {
    Hook() = nullptr;
    return;
  }
  Hook() = [hook = std::move(hook)](const FileOp& op) { return hook(op.Kind, op.Path); };
}

int InjectedFault(Op op, const std::string& path, const std::string& other, int descriptor) {
  const OperationHook& hook = Hook();
  return hook ? hook(FileOp{op, path, other, descriptor}) : 0;
}

bool FailInjected(Op op, const std::string& path, const std::string& other, int descriptor) {
  int error = InjectedFault(op, path, other, descriptor);
  if (error == 0) return false;
  errno = error;
  return true;
}

void SetHostLimits(HostLimits limits) {
  Limits() = limits;
}

const HostLimits& CurrentHostLimits() {
  return Limits();
}

}  // namespace platform
