// End-to-end tests of paths written with "\" between their parts, as DOS-style
// configurations and habits write them: every program takes them wherever a path is given.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inbound_support.h"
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

// A "\" is a separator only in a path that is given. A name found in a directory may hold
// one too (a sending system chooses the names it delivers), and is never taken apart: a
// file named "tmp\..\..\other\00000001.pkt" in the inbound is no way to the packet
// other/00000001.pkt. It cannot be judged, so the run says so and ends with 6; neither it
// nor the packet outside is read, renamed or rewritten, and neither is anything that
// recovery could pair with names of that kind.
TEST(BackslashPaths, ANameFoundInADirectoryIsNoPath) {
  TempDir dir;
  for (const char* sub : {"in", "in/tmp", "other"}) ::mkdir((dir / sub).c_str(), 0755);
  PacketBuilder bad, good;
  bad.Add(testing_support::Spam()).Terminator();
  good.Add(Message()).Terminator();
  WriteFile(dir / "other/00000001.pkt", bad.Bytes());
  WriteFile(dir / "other/00000002.pkt", bad.Bytes());
  WriteFile(dir / "other/00000002.$$$", good.Bytes().substr(0, 30));
  WriteFile(dir / "in/tmp\\..\\..\\other\\00000001.pkt", good.Bytes());
  WriteFile(dir / "in/tmp\\..\\..\\other\\00000002.pkt", good.Bytes());
  WriteFile(dir / "in/tmp\\..\\..\\other\\00000002.$$$", good.Bytes().substr(0, 30));
  WriteFile(dir / "in/0000000a.pkt", good.Bytes());
  WriteFile(dir / "t.cfg", "LOGLEVEL=3\nSTOPPACKET\nSUBJECT=free money\nPACKETS=in/*.pkt\n");
  const auto in = testing_support::Files(dir / "in");
  const auto other = testing_support::Files(dir / "other");
  RunOptions options;
  options.WorkingDirectory = dir.Path();
  RunResult sift = RunProgram(PAKSIFT_PATH, {"t.cfg"}, options);
  EXPECT_EQ(sift.ExitCode, 6) << sift.Out;
  EXPECT_EQ(testing_support::Files(dir / "in"), in);
  EXPECT_EQ(testing_support::Files(dir / "other"), other);
  const Lines log = testing_support::LogLines(sift.Out);
  for (const char* packet : {"00000001.pkt", "00000002.pkt"}) {
    const std::string line = "1 File in/tmp\\..\\..\\other\\" + std::string(packet) +
                             " cannot be opened by its name, which holds a \"\\\": not judged";
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << sift.Out;
  }
  RunResult trim = RunProgram(PAKTRIM_PATH, {"1", "in/0000000a.pkt"}, options);
  EXPECT_EQ(trim.ExitCode, 0) << trim.Out;
  EXPECT_EQ(testing_support::Files(dir / "other"), other);
}

}  // namespace
