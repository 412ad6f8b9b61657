#pragma once

// Makes each file operation of a piece of code fail in turn, through the host layer's fault
// hook: the first operation on the first run, the second on the second, and so on, until a
// run in which no operation failed.

#include <functional>
#include <string>

#include "platform/fault.h"

namespace testing_support {

// What failed on one run.
struct InjectedFailure {
  int K = 0;                              // the run, and the operation that failed on it
  platform::Op Op = platform::Op::kOpen;  // that operation
  bool Happened = false;                  // false on the last run: it had fewer operations
  std::string Label() const {
    return Happened ? "failure " + std::to_string(K) + " (" + platform::OpName(Op) + ")"
                    : "the run without a failure";
  }
};

// Calls prepare (when given) and then run with the hook in place, then check without it,
// for k = 1, 2, ... until a run in which no operation failed (which check sees too). Gives
// the number of operations of a whole run. error is the errno every failure has.
int FailEachOperationInTurn(const std::function<void()>& prepare, const std::function<void()>& run,
                            const std::function<void(const InjectedFailure&)>& check,
                            int error = 5 /* EIO */);

}  // namespace testing_support
