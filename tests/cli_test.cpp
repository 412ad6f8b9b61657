// --help (also -h) and --version, as users of GNU tools expect them.

#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"

namespace {

using testing_support::RunProgram;
using testing_support::RunResult;

TEST(CommandLine, HelpAndVersion) {
  struct {
    const char* program;
    const char* version;
    const char* help_begins;
  } cases[] = {
      {PAKSIFT_PATH, "paksift 1.34\n", "\nSyntax:  PAKSIFT configfile[.cfg] [>>logfile]\n"},
      {PAKTRIM_PATH, "paktrim 1.31\n", "Syntax:  PakTrim msgnum1[-msgnum2] [msgnum...] filename\n"},
      {PAKVIEW_PATH, "pakview 1.31\n", "Syntax:  PakView fileset [fileset] ...\n"},
  };
  for (const auto& c : cases) {
    RunResult version = RunProgram(c.program, {"--version"});
    EXPECT_EQ(version.ExitCode, 0) << c.program;
    EXPECT_EQ(version.Out, c.version) << c.program;
    EXPECT_EQ(version.Err, "") << c.program;
    RunResult help = RunProgram(c.program, {"--help"});
    EXPECT_EQ(help.ExitCode, 0) << c.program;
    EXPECT_EQ(help.Out.rfind(c.help_begins, 0), 0u) << c.program << ":\n" << help.Out;
    EXPECT_EQ(help.Err, "") << c.program;
    RunResult h = RunProgram(c.program, {"-h"});
    EXPECT_EQ(h.ExitCode, 0) << c.program << " -h";
    EXPECT_EQ(h.Out, help.Out) << c.program << " -h";
    EXPECT_EQ(h.Err, "") << c.program << " -h";
  }
}

}  // namespace
