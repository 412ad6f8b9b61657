#include "util/dates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "platform/clock.h"

namespace pak {
namespace {

// Fixes StartYear and StartMonth for the defaults of ParseDate, offers a test clock set
// through now_, and puts back the real clock and the start values after each test.
class DatesTest : public ::testing::Test {
 protected:
  void UseTestClock(platform::LocalTime now) {
    now_ = now;
    platform::SetClockForTesting([this] { return now_; });
  }

  void SetUp() override {
    saved_year_ = StartYear;
    saved_month_ = StartMonth;
    StartYear = 1994;
    StartMonth = 7;
  }
  void TearDown() override {
    platform::SetClockForTesting(nullptr);
    StartYear = saved_year_;
    StartMonth = saved_month_;
  }

  platform::LocalTime now_;

 private:
  int16_t saved_year_ = 0;
  int16_t saved_month_ = 0;
};

class ParseDateTest : public DatesTest {};
class ClockTest : public DatesTest {};

platform::LocalTime At(int year, int month, int day, int hour, int minute, int second) {
  return platform::LocalTime{year, month, day, hour, minute, second};
}

TEST(CompleteYear, PutsTwoDigitYearsBetween1980And2079) {
  const struct {
    int year, completed;
  } cases[] = {
      {0, 2000},  {5, 2005},  {79, 2079},   {80, 1980},   {86, 1986},
      {99, 1999}, {100, 100}, {1600, 1600}, {1979, 1979}, {-1, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompleteYear(c.year), c.completed) << c.year;
}

struct DateCase {
  int day, month, year;
  int32_t number;
};

TEST(DayNumber, CountsDaysFromFirstJanuary1600) {
  const DateCase cases[] = {
      {1, 1, 1600, 0},        {31, 1, 1600, 30},    {1, 2, 1600, 31},       {29, 2, 1600, 59},
      {1, 3, 1600, 60},       {1, 1, 1980, 138792}, {31, 12, 3999, 876581}, {29, 2, 2000, 146156},
      {31, 12, 1999, 146096}, {1, 1, 2000, 146097}, {29, 2, 2400, 292253},  {5, 7, 1991, 142995},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(DayNumber(c.day, c.month, c.year), c.number)
        << c.day << "." << c.month << "." << c.year;
  }
}

TEST(DayNumber, RejectsInvalidDates) {
  const DateCase cases[] = {
      {29, 2, 1900, -1},  {29, 2, 1999, -1}, {29, 2, 2100, -1}, {31, 4, 1990, -1},
      {31, 6, 1990, -1},  {32, 1, 1990, -1}, {0, 1, 1990, -1},  {1, 0, 1990, -1},
      {1, 13, 1990, -1},  {-1, 1, 1990, -1}, {1, 1, 4000, -1},  {31, 12, 4000, -1},
      {31, 12, 1599, -1}, {1, 1, 100, -1},   {1, 1, -1, -1},    {29, 2, 99, -1},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(DayNumber(c.day, c.month, c.year), c.number)
        << c.day << "." << c.month << "." << c.year;
  }
}

TEST(DayNumber, CompletesTwoDigitYears) {
  const struct {
    int year, full_year;
  } cases[] = {{86, 1986}, {80, 1980}, {99, 1999}, {5, 2005}, {0, 2000}, {79, 2079}};
  for (const auto& c : cases) {
    EXPECT_EQ(DayNumber(1, 1, c.year), DayNumber(1, 1, c.full_year)) << c.year;
    EXPECT_NE(DayNumber(1, 1, c.year), kNoDate) << c.year;
  }
  EXPECT_EQ(DayNumber(1, 1, 80), 138792);
  EXPECT_EQ(DayNumber(29, 2, 0), DayNumber(29, 2, 2000)) << "2000 is a leap year";
  EXPECT_EQ(DayNumber(29, 2, 4), DayNumber(29, 2, 2004));
}

// Walks the calendar day by day with its own month lengths and checks every day number,
// its split into parts and its weekday against the walk.
TEST(DayNumber, AgreesWithACalendarWalkOverTheWholeRange) {
  auto month_length = [](int month, int year) {
    static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kLengths[month - 1];
  };
  int day = 1, month = 1, year = 1600;
  int weekday = 6;  // 1 January 1600 was a Saturday
  for (int32_t n = 0; n <= 876581; ++n) {
    ASSERT_EQ(DayNumber(day, month, year), n) << day << "." << month << "." << year;
    DateParts parts = SplitDayNumber(n);
    ASSERT_EQ(parts.Day, day) << n;
    ASSERT_EQ(parts.Month, month) << n;
    ASSERT_EQ(parts.Year, year) << n;
    ASSERT_EQ(WeekDay(n), weekday) << n;
    weekday = (weekday + 1) % 7;
    if (++day > month_length(month, year)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  EXPECT_EQ(year, 4000);
  EXPECT_EQ(DayNumber(day, month, year), kNoDate);
}

TEST(SplitDayNumber, GivesZerosForNoDate) {
  DateParts parts = SplitDayNumber(kNoDate);
  EXPECT_EQ(parts.Day, 0);
  EXPECT_EQ(parts.Month, 0);
  EXPECT_EQ(parts.Year, 0);
}

TEST(WeekDay, CountsFromSunday) {
  EXPECT_EQ(WeekDay(0), 6) << "1 January 1600 was a Saturday";
  EXPECT_EQ(WeekDay(138792), 2) << "1 January 1980 was a Tuesday";
  EXPECT_EQ(WeekDay(DayNumber(14, 12, 2026)), 1) << "a Monday";
  EXPECT_EQ(WeekDay(kNoDate), 7);
}

TEST(WeekDay, StaysInTheWeekBeforeDayZero) {
  EXPECT_EQ(WeekDay(-2), 4) << "30 December 1599, a Thursday";
  EXPECT_EQ(WeekDay(-8), 5) << "24 December 1599, a Friday";
}

struct ParseCase {
  const char* picture;
  std::string text;
  int32_t number;
};

void CheckParseCases(const ParseCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ParseCase& c = cases[i];
    EXPECT_EQ(ParseDate(Text(c.picture), Text(c.text)), c.number)
        << "picture \"" << c.picture << "\" text \"" << c.text << '"';
  }
}

TEST_F(ParseDateTest, ReadsDayMonthNameAndYear) {
  const int32_t jan_1_1986 = DayNumber(1, 1, 1986);
  const ParseCase cases[] = {
      {"dd nnn yy", "01 Jan 86", jan_1_1986},
      {"dd nnn yy", " 1 jan 86", jan_1_1986},
      {"dd nnn yy", "01 JAN 86", jan_1_1986},
      {"dd nnn yy", "1  Jan 86", jan_1_1986},  // blanks around the digits are left out
      {"DD NNN YY", "01 Jan 86", jan_1_1986},
      {"Dd nNn yY", "01 jAN 86", jan_1_1986},
      {"dd nnn yy", "01 Jan 05", DayNumber(1, 1, 2005)},
      {"dd nnn yy", "01 Jan 80", 138792},
      {"dd nnn yy", "31 Dec 79", DayNumber(31, 12, 2079)},
      {"dd nnn yy", "29 Feb 00", DayNumber(29, 2, 2000)},
      {"dd nnn yy", "29 Feb 04", DayNumber(29, 2, 2004)},
      {"dd nnn yy", "01 Jan  6", DayNumber(1, 1, 2006)},
      {"dd nnn yy", "15 Sep 86", DayNumber(15, 9, 1986)},
      {"d nnn yy ", "5 Jul 91 ", DayNumber(5, 7, 1991)},
      {"dd nnn yy", " 1 Jan 94", DayNumber(1, 1, 1994)},
      {"dd nnn yyyy", "01 Jan 1600", 0},
      {"dd nnn yyyy", "31 Dec 3999", 876581},
      {"dd nnnnnnnnn yy", "01 September 86", DayNumber(1, 9, 1986)},
      {"dd nnnnnnnnn yy", "01 May       86", DayNumber(1, 5, 1986)},
      {"d n yy", "1 J 86", jan_1_1986},  // the first name that fits wins
      {"d n yy", "1 M 86", DayNumber(1, 3, 1986)},
      {"dd/mm/yy", "05/07/91", DayNumber(5, 7, 1991)},
      {"mm-dd-yyyy", "12-31-1999", DayNumber(31, 12, 1999)},
      {"dd nnn mm yy", "05 Mar 07 91", DayNumber(5, 3, 1991)},  // the name wins
      {"dd dd nnn yy", "05 xx Mar 91", DayNumber(5, 3, 1991)},  // only the first run
      {"dd nnn yy", "$A Jan 86", DayNumber(10, 1, 1986)},
      {"dd nnn yy", "+1 Jan 86", jan_1_1986},
      {"dddddd nnn yy", "131073 Jan 86", jan_1_1986},  // the low 16 bits: 2 * 65536 + 1
      // A field is read from the first letter of either case.
      {"DD dd", "05 xx", DayNumber(5, 7, 1994)},
      {"NNN nnn", "Mar xxx", DayNumber(1, 3, 1994)},
  };
  CheckParseCases(cases, std::size(cases));
}

TEST_F(ParseDateTest, RejectsUnreadableFields) {
  const ParseCase cases[] = {
      {"dd nnn yy", "31 Feb 86", kNoDate},
      {"dd nnn yy", "29 Feb 05", kNoDate},
      {"dd nnn yy", "00 Jan 86", kNoDate},
      {"dd nnn yy", "01 Jax 86", kNoDate},
      {"dd nnn yy", "   Jan 86", kNoDate},
      {"dd nnn yy", "01     86", kNoDate},
      {"dd nnn yy", "01 Ja  86", kNoDate},
      {"dd nnn yy", "01 J n 86", kNoDate},
      {"dd nnn yy", "01 Jan   ", kNoDate},
      {"dd nnn yy", "01 Jan 8x", kNoDate},
      {"dd nnn yy", "-1 Jan 86", kNoDate},
      {"dd nnn yy", "1. Jan 86", kNoDate},
      {"dd nnn yy", std::string(9, '\0'), kNoDate},
      {"dd nnn yyyy", "01 Jan 4000", kNoDate},
      {"dd nnn yyyy", "31 Dec 1599", kNoDate},
      {"dd nnnnnnnnn yy", "01 Sept      86", kNoDate},
      {"dd/mm/yy", "05/13/91", kNoDate},
      {"dd/mm/yy", "05/00/91", kNoDate},
      {"dd/mm/yy", "05/  /91", kNoDate},
      // A date field that starts with a weekday: Mo is no day, 1 no month name.
      {"dd nnn yy", "Mon  1 Ja", kNoDate},
      {"d nnn yy ", "Mon  1 Ja", kNoDate},
  };
  CheckParseCases(cases, std::size(cases));
}

TEST_F(ParseDateTest, RejectsTextOfAnotherLength) {
  const ParseCase cases[] = {
      {"dd nnn yy", "01 Jan 86 ", kNoDate},
      {"dd nnn yy", "01 Jan 8", kNoDate},
      {"dd nnn yy", "01 Jan 1994", kNoDate},
      {"dd nnn yy", "", kNoDate},
      {"", "01 Jan 86", kNoDate},
      {"dd", "5", kNoDate},
  };
  CheckParseCases(cases, std::size(cases));
}

TEST_F(ParseDateTest, CountsFortyCharactersOfEach) {
  std::string picture = "dd" + std::string(39, ' ');  // 41 characters
  std::string text = "05" + std::string(43, 'x');     // 45 characters
  EXPECT_EQ(ParseDate(Text(picture), Text(text)), DayNumber(5, 7, 1994));
  EXPECT_EQ(ParseDate(Text(picture.substr(0, 39)), Text(text)), kNoDate);
}

TEST_F(ParseDateTest, TakesStartMonthAndYearForMissingFields) {
  const ParseCase cases[] = {
      {"dd", "15", DayNumber(15, 7, 1994)},
      {"dd nnn", "15 Mar", DayNumber(15, 3, 1994)},
      {"nnn yy", "Mar 91", DayNumber(1, 3, 1991)},
      {"yyyy", "2005", DayNumber(1, 7, 2005)},
      {"", "", DayNumber(1, 7, 1994)},
      {"xx", "ab", DayNumber(1, 7, 1994)},
      {"dd", "31", DayNumber(31, 7, 1994)},
  };
  CheckParseCases(cases, std::size(cases));
  StartMonth = 6;
  EXPECT_EQ(ParseDate("dd", "31"), kNoDate) << "there is no 31 June";
}

TEST(FormatDate, WritesFieldsByPicture) {
  const int32_t jan_1_1980 = 138792;  // a Tuesday
  const struct {
    const char* picture;
    int32_t number;
    const char* text;
  } cases[] = {
      {"dd nnn yy", jan_1_1980, "01 Jan 80"},
      {"DD NNN YY", jan_1_1980, " 1 JAN 80"},
      {" dd nnn ", DayNumber(5, 3, 2005), " 05 Mar "},
      {" dd nnn ", DayNumber(5, 3, 1601), " 05 Mar "},
      {"dd nnn yy", DayNumber(14, 12, 2026), "14 Dec 26"},
      {"dd nnn yyyy", DayNumber(29, 2, 2000), "29 Feb 2000"},
      {"dd nnn yyyy", 0, "01 Jan 1600"},
      {"dd nnn yyyy", 876581, "31 Dec 3999"},
      {"mm/dd/yy", DayNumber(5, 3, 2005), "03/05/05"},
      {"m/d/y", DayNumber(5, 3, 2005), "3/5/5"},
      {"MM/DD/YYYYYY", DayNumber(5, 3, 2005), " 3/ 5/  2005"},
      {"yyyyyy", jan_1_1980, "001980"},
      {"dD", DayNumber(5, 3, 2005), "05"},
      {"dDD", DayNumber(5, 3, 2005), "0 5"},
      // A field is written from its first lower-case letter when there is one.
      {"DD dd", DayNumber(5, 3, 2005), "DD 05"},
      {"Dd", DayNumber(5, 3, 2005), "D5"},
      {"Nnn", jan_1_1980, "NJa"},
      {"dd-dd", DayNumber(5, 3, 2005), "05-dd"},  // only the first run is a field
      {"nnn NNN", jan_1_1980, "Jan NNN"},
      {"NNN nnn", jan_1_1980, "NNN Jan"},
      {"NNN", jan_1_1980, "JAN"},
      {"NNNNNNNNNN", DayNumber(1, 9, 1980), "SEPTEMBER "},
      {"nnnnnnnnnn", DayNumber(1, 9, 1980), "September "},
      {"nNN", jan_1_1980, "JAN"},
      {"nnN", jan_1_1980, "JaN"},
      {"www dd nnn yy", jan_1_1980, "Tue 01 Jan 80"},
      {"WWWWWWWWWW", jan_1_1980, "TUESDAY   "},
      {"www", DayNumber(5, 3, 2005), "Sat"},
      // Names hold field letters; they must not become fields themselves.
      {"nnnnnnnn mm", DayNumber(1, 11, 1980), "November 11"},
      {"nnnnnnn dd yy", DayNumber(2, 1, 1980), "January 02 80"},
      {"wwwwwwwww dd", DayNumber(2, 1, 1980), "Wednesday 02"},
      {"(dd) x: yy!", jan_1_1980, "(01) x: 80!"},
      {"", jan_1_1980, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(Text(c.picture), c.number), c.text)
        << "picture \"" << c.picture << "\" day " << c.number;
  }
}

TEST(FormatDate, BlanksEveryFieldLetterForNoDate) {
  const struct {
    const char* picture;
    const char* text;
  } cases[] = {
      {"dd nnn yy", "         "}, {"DD NNN YY", "         "},
      {" dd nnn ", "        "},   {"dd/mm/yyyy (www)", "  /  /     (   )"},
      {"dd-dd Dd", "  -     "},   {"hh:ss x", "hh:ss x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(Text(c.picture), kNoDate), c.text) << '"' << c.picture << '"';
  }
}

TEST(FormatDate, KeepsFortyCharactersOfThePicture) {
  Text text = FormatDate(Text("dd" + std::string(50, '.')), 138792);
  EXPECT_EQ(text, "01" + std::string(38, '.'));
  EXPECT_EQ(FormatDate(Text(std::string(39, ' ') + "dd"), 138792), std::string(39, ' ') + "1");
}

TEST(FormatDate, ReadsBackThroughParseDate) {
  for (int32_t n = DayNumber(1, 1, 1980); n <= DayNumber(31, 12, 2079); ++n) {
    ASSERT_EQ(ParseDate("dd nnn yy", FormatDate("dd nnn yy", n)), n) << n;
  }
  for (int32_t n = 0; n <= 876581; n += 37) {
    ASSERT_EQ(ParseDate("dd/mm/yyyy", FormatDate("dd/mm/yyyy", n)), n) << n;
  }
}

struct TimeCase {
  const char* picture;
  int32_t seconds;
  const char* text;
};

void CheckTimeCases(const TimeCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const TimeCase& c = cases[i];
    EXPECT_EQ(FormatTime(Text(c.picture), c.seconds), c.text)
        << "picture \"" << c.picture << "\" seconds " << c.seconds;
  }
}

TEST(FormatTime, WritesHoursMinutesAndSeconds) {
  const TimeCase cases[] = {
      {"hh:mm:ss", 3723, "01:02:03"},
      {"hh:mm:ss", 0, "00:00:00"},
      {"hh:mm:ss", 86399, "23:59:59"},
      {"hh:mm:ss", kNoTime, "  :  :  "},
      {"HH:MM:SS", 3723, " 1: 2: 3"},
      {"HH:MM:SS", kNoTime, "  :  :  "},
      {"h:m:s", 3723, "1:2:3"},
      {"hhh.mmm", 3723, "001.002"},
      {"mm", 3723, "02"},
      {"hh dd yy", 3723, "01 dd yy"},  // date letters are no time fields
      {"hh:hh", 3723, "01:hh"},
      {"", 3723, ""},
  };
  CheckTimeCases(cases, std::size(cases));
}

TEST(FormatTime, WritesTheAmPmMarker) {
  const TimeCase cases[] = {
      {"hh:mm te", 0, "12:00 am"},
      {"hh:mm te", 3723, "01:02 am"},
      {"hh:mm te", 11 * 3600 + 59 * 60, "11:59 am"},
      {"hh:mm te", 12 * 3600, "12:00 pm"},
      {"hh:mm te", 13 * 3600 + 5 * 60, "01:05 pm"},
      {"hh:mm te", 86399, "11:59 pm"},
      {"HH:MM te", 13 * 3600 + 5 * 60, " 1: 5 pm"},
      {"hh:mm:ss t", 13 * 3600, "01:00:00 p"},
      {"hh:mm te", kNoTime, "  :   am"},
      // Only lower-case t and e are markers; an e without a t is just a letter.
      {"hh:mm TE", 13 * 3600, "13:00 TE"},
      {"hh e", 13 * 3600, "13 e"},
      {"hh tet", 13 * 3600, "01 pmt"},
  };
  CheckTimeCases(cases, std::size(cases));
}

TEST(FormatTime, KeepsFortyCharactersOfThePicture) {
  EXPECT_EQ(FormatTime(Text("hh" + std::string(50, '-')), 3723), "01" + std::string(38, '-'));
}

TEST(ElapsedHMS, SplitsTheAbsoluteDifference) {
  const struct {
    int32_t a, b;
    int hours, minutes, seconds;
  } cases[] = {
      {86405, 86400, 0, 0, 5}, {86400, 86405, 0, 0, 5}, {3723, 0, 1, 2, 3},
      {0, 3723, 1, 2, 3},      {500, 500, 0, 0, 0},     {86399 + 86400, 0, 47, 59, 59},
      {360000, 0, 100, 0, 0},
  };
  for (const auto& c : cases) {
    HMS hms = ElapsedHMS(c.a, c.b);
    EXPECT_EQ(hms.Hours, c.hours) << c.a << " - " << c.b;
    EXPECT_EQ(hms.Minutes, c.minutes) << c.a << " - " << c.b;
    EXPECT_EQ(hms.Seconds, c.seconds) << c.a << " - " << c.b;
  }
}

TEST_F(ClockTest, FunctionsReadTheHostClock) {
  UseTestClock(At(2026, 12, 14, 9, 12, 34));
  EXPECT_EQ(Today(), DayNumber(14, 12, 2026));
  EXPECT_EQ(SecondsNow(), 9 * 3600 + 12 * 60 + 34);
  EXPECT_EQ(FormatToday(" dd nnn "), " 14 Dec ");
  EXPECT_EQ(FormatToday("www dd nnn yyyy"), "Mon 14 Dec 2026");
  EXPECT_EQ(FormatTimeNow("hh:mm:ss"), "09:12:34");
  StartDates();
  EXPECT_EQ(StartYear, 2026);
  EXPECT_EQ(StartMonth, 12);
  EXPECT_EQ(ParseDate("dd", "05"), DayNumber(5, 12, 2026));
}

TEST_F(ClockTest, StartDatesKeepsItsValuesPastMidnight) {
  UseTestClock(At(2025, 12, 31, 23, 59, 59));
  StartDates();
  EXPECT_EQ(Today(), DayNumber(31, 12, 2025));
  EXPECT_EQ(SecondsNow(), 86399);
  now_ = At(2026, 1, 1, 0, 0, 1);
  EXPECT_EQ(Today(), DayNumber(1, 1, 2026)) << "Today reads the clock at each call";
  EXPECT_EQ(SecondsNow(), 1);
  EXPECT_EQ(StartYear, 2025);
  EXPECT_EQ(StartMonth, 12);
}

TEST_F(ClockTest, SecondsNowStaysWithinTheDay) {
  UseTestClock(At(2016, 12, 31, 23, 59, 60));
  EXPECT_EQ(SecondsNow(), 0) << "a leap second wraps to midnight";
  UseTestClock(At(2016, 2, 30, 0, 0, 0));
  EXPECT_EQ(Today(), kNoDate) << "a clock date that is no date";
  EXPECT_EQ(FormatToday("dd nnn yy"), "         ");
}

}  // namespace
}  // namespace pak
