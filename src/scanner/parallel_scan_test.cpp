#include "scanner/parallel_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fault.h"
#include "platform/text_out.h"

namespace pak {
namespace {

// One call on a report: a line of a priority, or (priority 0) a listing.
struct Call {
  uint8_t Priority;
  std::string Text;
  uint32_t Entry = 0;
  uint64_t Offset = 0;
};

// What a log writes for the calls, a listing as a line of its own.
std::string Written(const std::vector<Call>& calls, BufferedReport* buffered) {
  std::string out, screen;
  platform::TextOut out_stream(&out), screen_stream(&screen);
  Log log(out_stream, screen_stream);
  log.LogLevel = 6;
  auto list = [&log](uint32_t entry, uint64_t offset) {
    log.WriteLog(2, "list " + std::to_string(entry) + " at " + std::to_string(offset));
  };
  for (const Call& call : calls) {
    if (!buffered) {
      if (call.Priority == 0) {
        list(call.Entry, call.Offset);
      } else {
        log.WriteLog(call.Priority, call.Text);
      }
    } else if (call.Priority == 0) {
      buffered->SetEntry(call.Entry);
      PacketMessage unused;
      buffered->ListBadMessage(unused, call.Offset);
    } else {
      buffered->WriteLog(call.Priority, call.Text);
    }
  }
  if (buffered) buffered->WriteTo(log, list);
  out_stream.Flush();
  return out;
}

// Lines of every length up to beyond what a log line keeps, listings between them.
std::vector<Call> Calls(size_t lines) {
  std::vector<Call> calls;
  for (size_t n = 0; n < lines; ++n) {
    calls.push_back({static_cast<uint8_t>(n % 6 + 1), std::string(n % 300, 'a' + n % 26)});
    if (n % 7 == 3) calls.push_back({0, "", static_cast<uint32_t>(n % 3), n * 1000003});
  }
  return calls;
}

class BufferedReportTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockForTesting([] { return platform::LocalTime{2026, 12, 21, 12, 0, 0}; });
  }
  void TearDown() override {
    platform::SetFaultHook(nullptr);
    platform::SetClockForTesting(nullptr);
  }
};

// Whatever their number, the lines held in memory and those in the scratch file come out as
// the log would have written them at once, in their order.
TEST_F(BufferedReportTest, WritesWhatTheLogWouldHaveWritten) {
  for (size_t lines : {0, 1, 30, 60, 2000}) {
    const std::vector<Call> calls = Calls(lines);
    std::string dummy_out, dummy_screen;
    platform::TextOut a(&dummy_out), b(&dummy_screen);
    Log levels(a, b);
    levels.LogLevel = 6;
    BufferedReport report(levels);
    EXPECT_EQ(Written(calls, &report), Written(calls, nullptr)) << lines << " lines";
  }
}

// Without a scratch file, or when writing to it fails midway, the lines are kept in memory:
// nothing is lost or written twice.
TEST_F(BufferedReportTest, KeepsEveryLineWhenTheScratchFileFails) {
  struct Case {
    const char* Name;
    platform::Op Fails;
    int After;  // calls of the operation that succeed first
  } cases[] = {
      {"no scratch file", platform::Op::kOpen, 0},
      {"first write fails", platform::Op::kWrite, 0},
      {"third write fails", platform::Op::kWrite, 2},
      {"reading back fails", platform::Op::kRead, 0},
  };
  const std::vector<Call> calls = Calls(2000);
  const std::string expected = Written(calls, nullptr);
  for (const Case& c : cases) {
    int seen = 0;
    platform::SetFaultHook([&c, &seen](platform::Op op, const std::string& path) {
      if (op != c.Fails || path.rfind("/tmp", 0) != 0) return 0;
      return seen++ >= c.After ? EIO : 0;
    });
    std::string dummy_out, dummy_screen;
    platform::TextOut a(&dummy_out), b(&dummy_screen);
    Log levels(a, b);
    levels.LogLevel = 6;
    BufferedReport report(levels);
    const std::string written = Written(calls, &report);
    platform::SetFaultHook(nullptr);
    if (c.Fails == platform::Op::kRead) {
      // What was in the scratch file cannot be had back: that is said, and what was held
      // still follows.
      EXPECT_NE(written.find("Unable to read back "), std::string::npos) << c.Name;
      EXPECT_EQ(expected.substr(expected.size() - 1000), written.substr(written.size() - 1000))
          << c.Name;
    } else {
      EXPECT_EQ(written, expected) << c.Name;
    }
  }
}

}  // namespace
}  // namespace pak
