#include "scanner/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/log.h"
#include "platform/clock.h"
#include "support/files.h"
#include "support/log_lines.h"
#include "util/dates.h"

namespace pak {
namespace {

using testing_support::LogLines;
using Lines = std::vector<std::string>;

// The run-time line of a run that starts at one time of day and ends at another: the
// first reading of the clock is the start, every later one the end.
std::string RunTime(platform::LocalTime start, platform::LocalTime end) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "t.cfg", "DATE=BAD\nPACKETS=" + dir / "*.pkt\n");
  int readings = 0;
  platform::SetClockForTesting([&] { return readings++ == 0 ? start : end; });
  std::string out, err;
  platform::TextOut out_stream(&out), err_stream(&err);
  int code = RunSift({dir / "t.cfg"}, out_stream, err_stream);
  platform::SetClockForTesting(nullptr);
  EXPECT_EQ(code, 0);
  Lines lines = LogLines(out);
  return lines.size() >= 2 ? lines[lines.size() - 2] : "";
}

TEST(RunSift, RunTime) {
  struct {
    platform::LocalTime start, end;
    const char* line;
  } cases[] = {
      {{2026, 12, 22, 23, 59, 50}, {2026, 12, 23, 0, 0, 5}, "2 Run time: 15 sec"},
      {{2026, 12, 22, 10, 0, 0}, {2026, 12, 22, 11, 0, 5}, "2 Run time: 1 hr 5 sec"},
      {{2026, 12, 22, 10, 0, 0}, {2026, 12, 22, 10, 0, 0}, "2 Run time: 0 sec"},
      {{2026, 12, 22, 10, 0, 0}, {2026, 12, 22, 12, 3, 4}, "2 Run time: 2 hr 3 min 4 sec"},
      {{2026, 12, 22, 10, 0, 0}, {2026, 12, 22, 10, 1, 0}, "2 Run time: 1 min 0 sec"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunTime(c.start, c.end), c.line);
}

TEST(LogStamp, DateAndTimeFromOneReading) {
  // Readings one second apart across midnight: the stamp takes both from the first.
  int readings = 0;
  platform::SetClockForTesting([&] {
    return readings++ == 0 ? platform::LocalTime{2026, 3, 5, 23, 59, 59}
                           : platform::LocalTime{2026, 3, 6, 0, 0, 0};
  });
  std::string out, err;
  platform::TextOut out_stream(&out), err_stream(&err);
  Log log(out_stream, err_stream);
  EXPECT_EQ(log.LogStamp(1), "! 05 Mar 23:59:59 SIFT ");
  platform::SetClockForTesting(nullptr);
}

}  // namespace
}  // namespace pak
