#include "util/dates.h"

// Placeholder until the date utilities land.
namespace pak {
int16_t StartYear = 0;
int16_t StartMonth = 0;
void StartDates() {}
int CompleteYear(int year) { return year; }
int32_t DayNumber(int, int, int) { return kNoDate; }
DateParts SplitDayNumber(int32_t) { return DateParts{}; }
int WeekDay(int32_t) { return 7; }
int32_t ParseDate(const Text&, const Text&) { return kNoDate; }
Text FormatDate(const Text& picture, int32_t) { return picture; }
int32_t Today() { return kNoDate; }
int32_t SecondsNow() { return 0; }
Text FormatToday(const Text& picture) { return picture; }
Text FormatTime(const Text& picture, int32_t) { return picture; }
Text FormatTimeNow(const Text& picture) { return picture; }
HMS ElapsedHMS(int32_t, int32_t) { return HMS{}; }
}  // namespace pak
