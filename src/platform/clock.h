#pragma once

#include <functional>

namespace platform {

// The host's local date and time of day, as the system clock gives it.
struct LocalTime {
  int Year = 0;       // four digits
  int Month = 0;      // 1 to 12
  int Day = 0;        // 1 to 31
  int Hour = 0;       // 0 to 23
  int Minute = 0;     // 0 to 59
  int Second = 0;     // 0 to 60
  int UtcOffset = 0;  // seconds east of UTC (3600 for UTC+01:00)
};

LocalTime Now();

// Replaces the system clock, for tests; an empty function restores it.
void SetClockForTesting(std::function<LocalTime()> clock);

}  // namespace platform
