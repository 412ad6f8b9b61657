#include "trim/trim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "packet/recovery.h"
#include "platform/fault.h"
#include "support/files.h"
#include "support/packet_builder.h"

namespace pak {
namespace {

using testing_support::Exists;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Every file operation of a run fails in turn, the k-th of them on the k-th run. Whatever
// fails, the packet is never missing, shortened or replaced by something incomplete, and
// a run that did not rewrite it says so by its exit code.
TEST(RunTrim, NoFailureOfTheHostLosesAMessage) {
  PacketBuilder b;
  b.AddNumbered(3).Terminator().Raw("tail");
  const std::string original = b.Bytes();
  const std::string trimmed =
      original.substr(0, b.Offsets()[1]) + original.substr(b.Offsets()[2]);

  for (int k = 1;; ++k) {
    TempDir dir;
    WriteFile(dir / "P.PKT", original);
    int calls = 0;
    platform::Op failed_op = platform::Op::kOpen;
    platform::SetFaultHook([&](platform::Op op, const std::string&) {
      if (++calls != k) return 0;
      failed_op = op;
      return EIO;
    });
    std::string out, err;
    platform::TextOut out_stream(&out), err_stream(&err);
    int code = RunTrim({"2", dir / "P.PKT"}, out_stream, err_stream);
    platform::SetFaultHook(nullptr);
    if (calls < k) {
      EXPECT_GT(k, 10) << "every operation of the run was made to fail once";
      EXPECT_EQ(code, 0) << "the run without a failure";
      break;
    }
    std::string label = "failure " + std::to_string(k) + " (" + platform::OpName(failed_op) + ")";
    std::string packet = ReadFile(dir / "P.PKT");
    if (code == 0) {
      EXPECT_EQ(packet, trimmed) << label;
      EXPECT_EQ(ReadFile(dir / "P.BAK"), original) << label;
    } else {
      EXPECT_EQ(packet, original) << label;
      if (failed_op != platform::Op::kErase) {
        EXPECT_FALSE(Exists(dir / "P.BAK")) << label;
      }
      EXPECT_FALSE(out.empty()) << label << ": a failure is reported";
    }
    // A failed removal may leave the work file, which the next run resolves.
    if (failed_op != platform::Op::kErase) {
      EXPECT_FALSE(Exists(dir / "P.$$$")) << label;
    }
    RecoverTrim(dir / "P.PKT", [](const std::string&) {});
    EXPECT_FALSE(Exists(dir / "P.$$$")) << label;
    packet = ReadFile(dir / "P.PKT");
    EXPECT_TRUE((packet == original && !Exists(dir / "P.BAK")) ||
                (packet == trimmed && ReadFile(dir / "P.BAK") == original))
        << label;
  }
}

}  // namespace
}  // namespace pak
