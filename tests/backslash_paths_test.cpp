// End-to-end tests of paths written with "\" between their parts, as DOS-style
// configurations and habits write them: every program takes them wherever a path is given.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "sift_support.h"
#include "support/packet_builder.h"

namespace {

using testing_support::ListDir;
using testing_support::Message;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

TEST(BackslashPaths, EveryProgramTakesThem) {
  TempDir dir;
  ::mkdir((dir / "sub").c_str(), 0755);
  ::mkdir((dir / "cfgdir").c_str(), 0755);
  ::mkdir((dir / "logs").c_str(), 0755);
  PacketBuilder packet;
  packet.Add(Message()).Add(testing_support::Spam()).Terminator();
  WriteFile(dir / "sub/p.pkt", packet.Bytes());
  RunOptions options;
  options.WorkingDirectory = dir.Path();

  RunResult view = RunProgram(PAKVIEW_PATH, {"sub\\p.pkt"}, options);
  EXPECT_EQ(view.ExitCode, 0);
  EXPECT_NE(view.Out.find("Message 2 in sub"), std::string::npos) << view.Out;

  WriteFile(dir / "cfgdir/a.cfg",
            "LOGFILE=logs\\sift.log\nLOGONLY\nSUBJECT=free money\n"
            "PACKETS=sub\\*.pkt\n");
  RunResult sift = RunProgram(PAKSIFT_PATH, {"cfgdir\\a.cfg"}, options);
  EXPECT_EQ(sift.ExitCode, 1) << sift.Err;
  EXPECT_EQ(ListDir(dir / "logs"), Lines{"sift.log"});
  EXPECT_NE(ReadFile(dir / "logs/sift.log").find("Msg 2:  found FREE MONEY"), std::string::npos);

  RunResult trim = RunProgram(PAKTRIM_PATH, {"1", "sub\\p.pkt"}, options);
  EXPECT_EQ(trim.ExitCode, 0) << trim.Out;
  EXPECT_EQ(ListDir(dir / "sub"), (Lines{"p.BAK", "p.pkt"}));
  EXPECT_EQ(ReadFile(dir / "sub/p.pkt"), packet.Only({2}));
}

}  // namespace
