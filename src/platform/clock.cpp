#include "platform/clock.h"

#include <ctime>
#include <utility>

namespace platform {
namespace {
std::function<LocalTime()>& TestClock() {
  static std::function<LocalTime()> clock;
  return clock;
}
}  // namespace

LocalTime Now() {
  if (TestClock()) return TestClock()();
  // Lines are stamped many times a second: the local time of a second is worked out once.
  thread_local std::time_t last = -1;
  thread_local LocalTime local;
  const std::time_t now = std::time(nullptr);
  if (now != last) {
    std::tm parts{};
    localtime_r(&now, &parts);
    local = LocalTime{parts.tm_year + 1900,
                      parts.tm_mon + 1,
                      parts.tm_mday,
                      parts.tm_hour,
                      parts.tm_min,
                      parts.tm_sec,
                      static_cast<int>(parts.tm_gmtoff)};
    last = now;
  }
  return local;
}

void SetClockForTesting(std::function<LocalTime()> clock) {
  TestClock() = std::move(clock);
}

}  // namespace platform
