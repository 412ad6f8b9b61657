#include "scanner/bundle_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "checks/path_repeats.h"
#include "platform/fault.h"
#include "support/bundle_builder.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/packet_builder.h"

namespace pak {
namespace {

using testing_support::ListDir;
using testing_support::Message;
using testing_support::PacketBuilder;
using Lines = std::vector<std::string>;

// A bundle one of whose messages cannot be judged whole (a PATH too long to search in
// memory, whose scratch file cannot be made) is not judged whole: it never reaches a tosser
// as it is, whatever its other packets hold, and is renamed whole.
TEST(BundleScan, AMessageThatCannotBeJudgedLeavesItsBundleUnjudged) {
  Message long_path;
  long_path.Text = "AREA:X\r" + testing_support::PathLines(FirstRepeat::kHeldAddresses + 1) + "\r";
  testing_support::TempDir dir;
  const std::string bundle = dir / "0000abcd.mo0";
  testing_support::WriteFile(
      bundle, testing_support::ZipOf(
                  {{"0000f001.pkt", PacketBuilder().Add(long_path).Terminator().Bytes()},
                   {"0000f002.pkt", PacketBuilder().Add(Message()).Terminator().Bytes()}}));
  for (bool scratch : {true, false}) {
    SCOPED_TRACE(scratch ? "with a scratch file" : "without one");
    std::string out, err;
    platform::TextOut out_stream(&out), err_stream(&err);
    Log log(out_stream, err_stream);
    Configuration config;
    ASSERT_EQ(ReadConfigurationText("CIRCULAR=ALL\nBUNDLES=x\n", config, log).Result,
              ConfigResult::kOk);
    out.clear();
    if (!scratch) {
      platform::SetFaultHook([](platform::Op op, const std::string& path) {
        return op == platform::Op::kOpen && path == "/tmp" ? ENOSPC : 0;
      });
    }
    PacketJob job(bundle, log);
    JudgeBundle(config, job, false);
    platform::SetFaultHook(nullptr);
    ASSERT_EQ(job.Locked, LockedPacket::kLocked);
    FinishBundle(config, log, job, false, nullptr);
    const Lines lines = testing_support::LogLines(out);
    const std::string cannot = "1 Bundle " + bundle +
                               " cannot be judged: entry 0000f001.pkt could not be judged to its "
                               "end";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), cannot), scratch ? 0 : 1);
    EXPECT_EQ(ListDir(dir.Path()), Lines{scratch ? "0000abcd.mo0" : "0000abcd.SFT"});
  }
}

}  // namespace
}  // namespace pak
