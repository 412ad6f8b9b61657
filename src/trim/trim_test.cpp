#include "trim/trim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "inbound/recovery.h"
#include "platform/fault.h"
#include "support/faults.h"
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
  const std::string trimmed = original.substr(0, b.Offsets()[1]) + original.substr(b.Offsets()[2]);

  std::unique_ptr<TempDir> dir;
  std::string out;
  int code = 0;
  auto prepare = [&] {
    dir = std::make_unique<TempDir>();
    WriteFile(*dir / "P.PKT", original);
    out.clear();
  };
  auto run = [&] {
    std::string err;
    platform::TextOut out_stream(&out), err_stream(&err);
    code = RunTrim({"2", *dir / "P.PKT"}, out_stream, err_stream);
  };
  auto check = [&](const testing_support::InjectedFailure& failure) {
    const std::string label = failure.Label();
    std::string packet = ReadFile(*dir / "P.PKT");
    if (code == 0) {
      EXPECT_EQ(packet, trimmed) << label;
      EXPECT_EQ(ReadFile(*dir / "P.BAK"), original) << label;
    } else {
      EXPECT_TRUE(failure.Happened) << label;
      EXPECT_EQ(packet, original) << label;
      if (failure.Op != platform::Op::kErase) {
        EXPECT_FALSE(Exists(*dir / "P.BAK")) << label;
      }
      EXPECT_FALSE(out.empty()) << label << ": a failure is reported";
    }
    // A failed removal may leave the work file, which the next run resolves.
    if (failure.Op != platform::Op::kErase) {
      EXPECT_FALSE(Exists(*dir / "P.$$$")) << label;
    }
    RecoverTrim(*dir / "P.PKT", [](const std::string&) {});
    EXPECT_FALSE(Exists(*dir / "P.$$$")) << label;
    packet = ReadFile(*dir / "P.PKT");
    EXPECT_TRUE((packet == original && !Exists(*dir / "P.BAK")) ||
                (packet == trimmed && ReadFile(*dir / "P.BAK") == original))
        << label;
  };
  EXPECT_GT(testing_support::FailEachOperationInTurn(prepare, run, check), 10)
      << "every operation of the run was made to fail once";
}

// A failure is told in one line that names the file it concerns and the system's reason,
// and the run ends with its errno; the packet is left as it was.
TEST(RunTrim, AFailureIsToldWithItsFile) {
  PacketBuilder b;
  b.AddNumbered(3).Terminator();
  const struct {
    platform::Op op;
    const char* name;  // the file the failure is injected on
    int error;
    std::vector<std::string> lines;  // with DIR for the directory
  } cases[] = {
      {platform::Op::kOpen,
       "P.PKT",
       EACCES,
       {"Unable to read DIR/P.PKT: Permission denied", "Problem reading file."}},
      {platform::Op::kRead,
       "P.PKT",
       EIO,
       {"Unable to read DIR/P.PKT: Input/output error", "Problem reading file."}},
      {platform::Op::kOpen, "P.$$$", EACCES, {"Unable to create DIR/P.$$$: Permission denied"}},
      {platform::Op::kWrite,
       "P.$$$",
       ENOSPC,
       {"Unable to write DIR/P.$$$: No space left on device"}},
      {platform::Op::kChmod,
       "P.$$$",
       EPERM,
       {"Unable to write DIR/P.$$$: Operation not permitted"}},
      {platform::Op::kSync, "P.$$$", EIO, {"Unable to write DIR/P.$$$: Input/output error"}},
      {platform::Op::kLink,
       "P.PKT",
       EIO,
       {"Unable to rename DIR/P.PKT to DIR/P.BAK: Input/output error"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "P.PKT", b.Bytes());
    const std::string target = dir / c.name;
    platform::SetFaultHook([&](platform::Op op, const std::string& path) {
      return op == c.op && path == target ? c.error : 0;
    });
    std::string out, err;
    platform::TextOut out_stream(&out), err_stream(&err);
    const int code = RunTrim({"2", dir / "P.PKT"}, out_stream, err_stream);
    platform::SetFaultHook(nullptr);
    std::string expected;
    for (std::string line : c.lines) {
      for (size_t at; (at = line.find("DIR")) != std::string::npos;)
        line.replace(at, 3, dir.Path());
      expected += line + "\n";
    }
    EXPECT_EQ(out, expected) << platform::OpName(c.op) << " " << c.name;
    EXPECT_EQ(code, c.error) << platform::OpName(c.op) << " " << c.name;
    EXPECT_EQ(ReadFile(dir / "P.PKT"), b.Bytes()) << platform::OpName(c.op) << " " << c.name;
    EXPECT_FALSE(Exists(dir / "P.$$$")) << platform::OpName(c.op) << " " << c.name;
  }
}

}  // namespace
}  // namespace pak
