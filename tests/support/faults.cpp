#include "support/faults.h"

namespace testing_support {

int FailEachOperationInTurn(const std::function<void()>& prepare, const std::function<void()>& run,
                            const std::function<void(const InjectedFailure&)>& check, int error) {
  for (int k = 1;; ++k) {
    if (prepare) prepare();
    int calls = 0;
    InjectedFailure failure;
    failure.K = k;
    platform::SetFaultHook([&](platform::Op op, const std::string&) {
      if (++calls != k) return 0;
      failure.Op = op;
      failure.Happened = true;
      return error;
    });
    run();
    platform::SetFaultHook(nullptr);
    check(failure);
    if (!failure.Happened) return k - 1;
  }
}

}  // namespace testing_support
