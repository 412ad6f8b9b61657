#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/text_out.h"

namespace platform {
namespace {

// Atomic, so that the threads of a run read it safely; lock-free, so that the handler may
// write it.
std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt(int signal) {
  if (interrupt_signal != 0) _exit(128 + signal);
  interrupt_signal = signal;
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void IgnoreFileSizeLimit() {
  ::signal(SIGXFSZ, SIG_IGN);
}

int InterruptSignal() {
  return interrupt_signal;
}

bool StopRequested() {
  return interrupt_signal != 0 || OutputFailure() != 0;
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "signal " + std::to_string(signal);
}

}  // namespace platform
