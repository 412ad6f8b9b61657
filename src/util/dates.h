#pragma once

// Calendar dates as day numbers, dates and times to and from texts through pictures such
// as "dd nnn yy", and the time of day in seconds.
//
// A day number counts the days since 1 January 1600 (day 0) in the Gregorian calendar;
// valid dates run from 1 January 1600 to 31 December 3999 (876581). -1 stands for a
// missing or invalid date everywhere.
//
// A two-digit year (0 to 99) is completed wherever a year enters: 80 to 99 are 1980 to
// 1999, 0 to 79 are 2000 to 2079. So 05 is 2005 and 86 is 1986.

#include <cstdint>

#include "platform/clock.h"
#include "util/text.h"

namespace pak {

constexpr int32_t kNoDate = -1;
constexpr int32_t kNoTime = -1;

// The system date's year (four digits) and month, read once by StartDates() and used
// where a picture has no year or month.
extern int16_t StartYear;
extern int16_t StartMonth;

// Reads StartYear and StartMonth from the clock of the host layer. Called once at
// program start, before the main sequence.
void StartDates();

// 0 to 79 become 2000 to 2079, 80 to 99 become 1980 to 1999; other years stay.
int CompleteYear(int year);

// The day number of a date, or -1 when it is not valid (after year completion).
int32_t DayNumber(int day, int month, int year);

struct DateParts {
  int16_t Day = 0;
  int16_t Month = 0;
  int16_t Year = 0;
};
// The date of a day number; all zero for -1.
DateParts SplitDayNumber(int32_t day_number);

// 0 (Sunday) to 6 (Saturday); 7, which names no day, for -1.
int WeekDay(int32_t day_number);

// Reads text by picture: d day, m month number, n month name, y year (either case;
// each field is the first run of its letter). Gives the day number, or -1 when a field
// does not read, the date is not valid, or the text is not exactly as long as the
// picture (at most 40 characters of each count).
int32_t ParseDate(const Text& picture, const Text& text);

// Writes a day number by picture: d, m, y as numbers (zero-filled under lower-case
// letters, blank-filled under capitals), n month name and w weekday name (upper-cased
// under N and W). For -1 every d, m, n, y and w becomes a blank.
Text FormatDate(const Text& picture, int32_t day_number);

// Today's day number and the time of day in seconds (0 to 86399), from the host's clock.
int32_t Today();
int32_t SecondsNow();
// The same of one reading of the clock.
int32_t DayNumberOf(const platform::LocalTime& time);
int32_t SecondsOf(const platform::LocalTime& time);
Text FormatToday(const Text& picture);

// Writes a time of day by picture: h hours, m minutes, s seconds, t and e the a/p and m
// of an am/pm marker (lower case only, which turns the hours to the 12-hour clock).
// For -1 every h, m and s becomes a blank.
Text FormatTime(const Text& picture, int32_t seconds);
Text FormatTimeNow(const Text& picture);

struct HMS {
  uint8_t Hours = 0;
  uint8_t Minutes = 0;
  uint8_t Seconds = 0;
};
// Hours, minutes and seconds of the absolute difference of two times in seconds.
HMS ElapsedHMS(int32_t a, int32_t b);

}  // namespace pak
