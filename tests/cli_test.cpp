// The command lines of the three programs: --help (also -h) and --version, as users of GNU
// tools expect them, and a command line that cannot be taken, which says why in one line.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using Lines = std::vector<std::string>;

Lines Split(const std::string& text) {
  Lines lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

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
    // After the syntax screen, what the options do, then the exit codes.
    const size_t options = help.Out.find("\nOptions:\n");
    ASSERT_NE(options, std::string::npos) << c.program << ":\n" << help.Out;
    const size_t exit_codes = help.Out.find("\nExit codes", options);
    ASSERT_NE(exit_codes, std::string::npos) << c.program << ":\n" << help.Out;
    for (const char* option : {"--help", "--version"}) {
      EXPECT_NE(help.Out.substr(options, exit_codes - options).find(option), std::string::npos)
          << c.program << " " << option;
    }
    EXPECT_NE(help.Out.find(" 99 ", exit_codes), std::string::npos) << c.program;
    EXPECT_EQ(help.Err, "") << c.program;
    RunResult h = RunProgram(c.program, {"-h"});
    EXPECT_EQ(h.ExitCode, 0) << c.program << " -h";
    EXPECT_EQ(h.Out, help.Out) << c.program << " -h";
    EXPECT_EQ(h.Err, "") << c.program << " -h";
  }
  // Every option of paksift is on its screen.
  const std::string help = RunProgram(PAKSIFT_PATH, {"--help"}).Out;
  for (const char* option : {"--check", "--dry-run", "--report FILE", "--jobs N", " -t,", " -n,"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

// A command line that cannot be taken gets one line that says why, then the syntax screen,
// and ends with 99 before anything is read. paksift and pakview say it on standard error,
// paktrim, whose syntax screen goes to standard output, there.
TEST(CommandLine, RejectedCommandLinesSayWhy) {
  struct {
    const char* program;
    Lines args;
    const char* reason;  // the line after the banner
    bool on_stdout;
  } cases[] = {
      {PAKSIFT_PATH, {"--bogus"}, "paksift: --bogus: unknown option", false},
      {PAKSIFT_PATH, {"t.cfg", "-x"}, "paksift: -x: unknown option", false},
      {PAKSIFT_PATH,
       {"a.cfg", "b.cfg"},
       "paksift: b.cfg: a second configuration file (one is read: a.cfg)",
       false},
      {PAKSIFT_PATH,
       {"--jobs", "0", "t.cfg"},
       "paksift: --jobs 0: the number of threads is 1 to 16",
       false},
      {PAKSIFT_PATH, {"-j17", "t.cfg"}, "paksift: -j 17: the number of threads is 1 to 16", false},
      {PAKSIFT_PATH,
       {"--jobs=65537", "t.cfg"},
       "paksift: --jobs 65537: the number of threads is 1 to 16",
       false},
      {PAKSIFT_PATH,
       {"--jobs=two", "t.cfg"},
       "paksift: --jobs two: the number of threads is 1 to 16",
       false},
      {PAKSIFT_PATH,
       {"t.cfg", "--jobs"},
       "paksift: --jobs: needs a number of threads, 1 to 16",
       false},
      {PAKSIFT_PATH, {"t.cfg", "--report"}, "paksift: --report: needs the name of a file", false},
      {PAKSIFT_PATH, {"--report=", "t.cfg"}, "paksift: --report=: needs the name of a file", false},
      {PAKTRIM_PATH, {"--bogus", "1", "p.pkt"}, "paktrim: --bogus: unknown option", true},
      {PAKTRIM_PATH,
       {"x", "p.pkt"},
       "paktrim: \"x\" is not a message number (7, $A, 0xA, 10h) nor a range (3-9)",
       true},
      {PAKVIEW_PATH, {"--bogus", "p.pkt"}, "pakview: --bogus: unknown option", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing_support::WriteFile(dir / "t.cfg", "DATE=BAD\nPACKETS=in/*.pkt\n");
    RunOptions options;
    options.WorkingDirectory = dir.Path();
    RunResult r = RunProgram(c.program, c.args, options);
    const std::string label = std::string(c.program) + " " + c.args[0];
    EXPECT_EQ(r.ExitCode, 99) << label;
    const Lines err = Split(r.Err);
    const Lines out = Split(r.Out);
    ASSERT_GE(err.size(), 1u) << label;
    EXPECT_NE(err[0].find(" 1.3"), std::string::npos) << label << ": the banner first";
    const Lines said = c.on_stdout ? out : Lines(err.begin() + 1, err.end());
    ASSERT_GE(said.size(), 1u) << label << "\n" << r.Out << r.Err;
    EXPECT_EQ(said[0], c.reason) << label;
    // Then the syntax screen, on the stream of each program's syntax screen.
    EXPECT_NE(r.Out.find("Syntax:  ") == std::string::npos ? r.Err.find("\nSyntax:  ")
                                                           : r.Out.find("Syntax:  "),
              std::string::npos)
        << label;
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& line) {
                              return line.find(": ") != line.npos && line.rfind("pak", 0) == 0;
                            }),
              1)
        << label << ": one line says why";
    EXPECT_FALSE(testing_support::Exists(dir / "p.BAK")) << label;
  }
}

}  // namespace
