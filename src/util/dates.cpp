#include "util/dates.h"

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "util/numbers.h"
#include "util/upper_case.h"

namespace pak {

int16_t StartYear = 0;
int16_t StartMonth = 0;

namespace {

// Only this many characters of a picture (and of a text read by it) count.
constexpr size_t kPictureLength = 40;

constexpr std::string_view kMonthNames[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};
constexpr std::string_view kDayNames[7] = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
};

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The length of a month of a year that is already completed; 0 for no month.
int MonthLength(int month, int year) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kLengths[month - 1];
}

bool IsValidDate(int day, int month, int year) {
  return year >= 1600 && year <= 3999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= MonthLength(month, year);
}

// Field letters are plain ASCII. UpperChar is not used to match them: it also folds
// accented letters onto plain capitals, which would turn them into fields.
bool IsLower(unsigned char c, char letter) {
  return c == static_cast<unsigned char>(letter);
}
bool IsUpper(unsigned char c, char letter) {
  return c == static_cast<unsigned char>(letter - 'a' + 'A');
}
bool IsLetter(unsigned char c, char letter) {
  return IsLower(c, letter) || IsUpper(c, letter);
}
bool IsCapital(char c) {
  return c >= 'A' && c <= 'Z';
}

// A field of a picture: the positions Start to Start + Width - 1 (from 1). Width 0 when
// the picture lacks the letter.
struct Run {
  size_t Start = 0;
  size_t Width = 0;
  bool Found() const { return Width > 0; }
};

Run RunFrom(std::string_view picture, char letter, size_t start) {
  Run run;
  if (start == 0) return run;
  run.Start = start;
  while (start + run.Width <= picture.size() &&
         IsLetter(static_cast<unsigned char>(picture[start + run.Width - 1]), letter)) {
    ++run.Width;
  }
  return run;
}

// A field read from a text starts at the first occurrence of its letter in either case.
Run ReadingRun(std::string_view picture, char letter) {
  for (size_t i = 0; i < picture.size(); ++i) {
    if (IsLetter(static_cast<unsigned char>(picture[i]), letter)) {
      return RunFrom(picture, letter, i + 1);
    }
  }
  return Run{};
}

// A field written into a picture starts at the first lower-case letter, and at the first
// upper-case one only when there is no lower-case one.
Run WritingRun(std::string_view picture, char letter) {
  size_t upper = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(picture[i]);
    if (IsLower(c, letter)) return RunFrom(picture, letter, i + 1);
    if (upper == 0 && IsUpper(c, letter)) upper = i + 1;
  }
  return RunFrom(picture, letter, upper);
}

// The characters of text under the run, blanks left out.
std::string Collect(std::string_view text, Run run) {
  std::string collected;
  for (size_t i = run.Start; i < run.Start + run.Width; ++i) {
    if (text[i - 1] != ' ') collected += text[i - 1];
  }
  return collected;
}

// A number field: false when it is blank or no number. Keeps the low 16 bits.
bool ReadNumberField(std::string_view text, Run run, int16_t& value) {
  std::string digits = Collect(text, run);
  if (digits.empty()) return false;
  NumberResult<uint32_t> number = ReadNumber(digits);
  if (!number.Ok) return false;
  value = static_cast<int16_t>(number.Value);
  return true;
}

// Cut or filled with blanks to width.
std::string Fit(std::string_view s, size_t width) {
  std::string fitted(s.substr(0, width));
  fitted.resize(width, ' ');
  return fitted;
}

// Whether a and b are equal once both are cut or filled with blanks to width.
bool EqualFitted(std::string_view a, std::string_view b, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    char ca = i < a.size() ? a[i] : ' ';
    char cb = i < b.size() ? b[i] : ' ';
    if (ca != cb) return false;
  }
  return true;
}

// A month name field: the number of the first month whose name, upper-cased and fitted
// to the run, equals the field's characters; 0 when none does or the field is blank.
int16_t ReadMonthName(std::string_view text, Run run) {
  std::string collected = Collect(text, run);
  if (collected.empty()) return 0;
  Text field = UpperText(Text(collected));
  for (int16_t month = 1; month <= 12; ++month) {
    // The names are plain ASCII, so their upper case never depends on the case table.
    std::string_view name = kMonthNames[month - 1];
    char upper[16];
    for (size_t i = 0; i < name.size(); ++i) upper[i] = AsciiUpper(name[i]);
    if (EqualFitted(field.View(), std::string_view(upper, name.size()), run.Width)) return month;
  }
  return 0;
}

// Writes n right-aligned into the run: only its last digits when it is too wide, and
// the positions left of it "0" under a lower-case letter, blank under a capital.
void WriteNumber(std::string& out, std::string_view picture, Run run, long n) {
  std::string digits = std::to_string(n);
  size_t pos = run.Start + run.Width;  // one past the run, from 1
  for (size_t i = 0; i < run.Width; ++i) {
    --pos;
    if (i < digits.size()) {
      out[pos - 1] = digits[digits.size() - 1 - i];
    } else {
      out[pos - 1] = IsCapital(picture[pos - 1]) ? ' ' : '0';
    }
  }
}

// Writes name fitted to the run, upper-cased under a capital letter.
void WriteName(std::string& out, std::string_view picture, Run run, std::string_view name) {
  std::string fitted = Fit(name, run.Width);
  for (size_t i = 0; i < run.Width; ++i) {
    size_t pos = run.Start + i;
    unsigned char c = static_cast<unsigned char>(fitted[i]);
    out[pos - 1] = static_cast<char>(IsCapital(picture[pos - 1]) ? UpperChar(c) : c);
  }
}

// Every occurrence of the letters, in either case, becomes a blank.
void BlankLetters(std::string& out, std::string_view letters) {
  for (char& c : out) {
    for (char letter : letters) {
      if (IsLetter(static_cast<unsigned char>(c), letter)) c = ' ';
    }
  }
}

std::string CutPicture(const Text& picture) {
  return std::string(picture.View().substr(0, kPictureLength));
}

}  // namespace

void StartDates() {
  platform::LocalTime now = platform::Now();
  StartYear = static_cast<int16_t>(now.Year);
  StartMonth = static_cast<int16_t>(now.Month);
}

int CompleteYear(int year) {
  if (year >= 0 && year <= 79) return year + 2000;
  if (year >= 80 && year <= 99) return year + 1900;
  return year;
}

int32_t DayNumber(int day, int month, int year) {
  year = CompleteYear(year);
  if (!IsValidDate(day, month, year)) return kNoDate;
  if (year == 1600 && month == 1) return day - 1;
  if (year == 1600 && month == 2) return day + 30;
  // Years are counted from March on, so that the leap day ends a year.
  if (month > 2) {
    month -= 3;
  } else {
    month += 9;
    year -= 1;
  }
  year -= 1600;
  return ((year % 100) * 1461) / 4 + ((year / 100) * 146097) / 4 + (153 * month + 2) / 5 + day + 59;
}

DateParts SplitDayNumber(int32_t day_number) {
  DateParts parts;
  if (day_number == kNoDate) return parts;
  if (day_number <= 59) {
    parts.Year = 1600;
    if (day_number <= 30) {
      parts.Month = 1;
      parts.Day = static_cast<int16_t>(day_number + 1);
    } else {
      parts.Month = 2;
      parts.Day = static_cast<int16_t>(day_number - 30);
    }
    return parts;
  }
  // 64 bits, so that no day number can overflow the intermediate values.
  int64_t i = 4 * (static_cast<int64_t>(day_number) - 59) - 1;
  int64_t j = 4 * ((i % 146097) / 4) + 3;
  int64_t year = 100 * (i / 146097) + j / 1461;
  int64_t d = ((j % 1461) + 4) / 4;
  int64_t k = 5 * d - 3;
  int64_t month = k / 153;
  parts.Day = static_cast<int16_t>(((k % 153) + 5) / 5);
  if (month < 10) {
    month += 3;
  } else {
    month -= 9;
    year += 1;
  }
  parts.Month = static_cast<int16_t>(month);
  parts.Year = static_cast<int16_t>(year + 1600);
  return parts;
}

int WeekDay(int32_t day_number) {
  if (day_number == kNoDate) return 7;
  int64_t day = (static_cast<int64_t>(day_number) + 6) % 7;
  return static_cast<int>(day < 0 ? day + 7 : day);
}

int32_t ParseDate(const Text& picture, const Text& text) {
  std::string_view p = picture.View().substr(0, kPictureLength);
  std::string_view t = text.View().substr(0, kPictureLength);
  if (p.size() != t.size()) return kNoDate;

  int16_t month = StartMonth;
  Run name = ReadingRun(p, 'n');
  if (name.Found()) {
    month = ReadMonthName(t, name);
    if (month == 0) return kNoDate;
  } else if (Run run = ReadingRun(p, 'm'); run.Found() && !ReadNumberField(t, run, month)) {
    return kNoDate;
  }
  int16_t day = 1;
  if (Run run = ReadingRun(p, 'd'); run.Found() && !ReadNumberField(t, run, day)) {
    return kNoDate;
  }
  int16_t year = StartYear;
  if (Run run = ReadingRun(p, 'y'); run.Found() && !ReadNumberField(t, run, year)) {
    return kNoDate;
  }
  return DayNumber(day, month, year);
}

Text FormatDate(const Text& picture, int32_t day_number) {
  std::string p = CutPicture(picture);
  std::string out = p;
  if (day_number == kNoDate) {
    BlankLetters(out, "dmnyw");
    return Text(out);
  }
  DateParts parts = SplitDayNumber(day_number);
  // The fields never overlap, as each run holds only its own letter; every run is found
  // in the picture, not in what has been written already.
  if (Run run = WritingRun(p, 'm'); run.Found()) WriteNumber(out, p, run, parts.Month);
  if (Run run = WritingRun(p, 'd'); run.Found()) WriteNumber(out, p, run, parts.Day);
  if (Run run = WritingRun(p, 'y'); run.Found()) WriteNumber(out, p, run, parts.Year);
  if (Run run = WritingRun(p, 'n'); run.Found()) {
    WriteName(out, p, run, kMonthNames[parts.Month - 1]);
  }
  if (Run run = WritingRun(p, 'w'); run.Found()) {
    WriteName(out, p, run, kDayNames[WeekDay(day_number)]);
  }
  return Text(out);
}

int32_t DayNumberOf(const platform::LocalTime& time) {
  return DayNumber(time.Day, time.Month, time.Year);
}

int32_t SecondsOf(const platform::LocalTime& time) {
  int64_t seconds = static_cast<int64_t>(time.Hour % 24) * 3600 +
                    static_cast<int64_t>(time.Minute) * 60 + time.Second;
  return static_cast<int32_t>(seconds % 86400);
}

int32_t Today() {
  return DayNumberOf(platform::Now());
}

int32_t SecondsNow() {
  return SecondsOf(platform::Now());
}

Text FormatToday(const Text& picture) {
  return FormatDate(picture, Today());
}

Text FormatTime(const Text& picture, int32_t seconds) {
  std::string p = CutPicture(picture);
  std::string out = p;
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t secs = 0;
  if (seconds != kNoTime) {
    hours = static_cast<uint8_t>(seconds / 3600);
    minutes = static_cast<uint8_t>(seconds % 3600 / 60);
    secs = static_cast<uint8_t>(seconds % 60);
  }

  // A lower-case t and e mark the a/p and the m of an am/pm marker. The m is put in
  // last, so that it is not taken for the minutes field.
  size_t marker_m = std::string::npos;
  if (size_t marker_a = p.find('t'); marker_a != std::string::npos) {
    out[marker_a] = hours < 12 ? 'a' : 'p';
    marker_m = p.find('e');
    if (hours == 0) {
      hours = 12;
    } else if (hours >= 13 && hours <= 23) {
      hours = static_cast<uint8_t>(hours - 12);
    }
  }

  if (seconds == kNoTime) {
    BlankLetters(out, "hms");
  } else {
    if (Run run = WritingRun(p, 'h'); run.Found()) WriteNumber(out, p, run, hours);
    if (Run run = WritingRun(p, 'm'); run.Found()) WriteNumber(out, p, run, minutes);
    if (Run run = WritingRun(p, 's'); run.Found()) WriteNumber(out, p, run, secs);
  }
  if (marker_m != std::string::npos) out[marker_m] = 'm';
  return Text(out);
}

Text FormatTimeNow(const Text& picture) {
  return FormatTime(picture, SecondsNow());
}

HMS ElapsedHMS(int32_t a, int32_t b) {
  // The difference of any two 32-bit numbers fits in 32 unsigned bits.
  uint32_t d = a >= b ? static_cast<uint32_t>(a) - static_cast<uint32_t>(b)
                      : static_cast<uint32_t>(b) - static_cast<uint32_t>(a);
  return HMS{static_cast<uint8_t>(d / 3600), static_cast<uint8_t>(d % 3600 / 60),
             static_cast<uint8_t>(d % 60)};
}

}  // namespace pak
