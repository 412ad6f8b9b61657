// End-to-end tests of paksift's configuration phase.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "sift_support.h"

namespace {

using testing_support::EmptyRunTail;
using testing_support::Join;
using testing_support::RunOptions;
using testing_support::Sift;
using testing_support::SiftRun;
using testing_support::TempDir;
using Lines = std::vector<std::string>;

const char* const kBanner = testing_support::kSiftBanner;

Lines SyntaxScreen(const std::string& count = "5", const std::string& percent = "0",
                   const std::string& extension = "SFT", const std::string& logbadmsg = "0",
                   const std::string& loglevel = "5", const std::string& screenlevel = "2") {
  return {"",
          "Syntax:  PAKSIFT configfile[.cfg] [>>logfile]",
          "",
          "Config file search entries:",
          " Any, Age, Date, From, Kludge, Origin, Path, Subject, Tearline, Text, To",
          "",
          "Other config file entries:",
          " AlwaysWrong=        List of systems with Origin different from PATH",
          " Bundles=            ARCmail bundle file set to search",
          " Circular=           Check for loops in the path",
          " Count=[" + count + "], Percent=[" + percent +
              "]  number/percent of hits to beat to mark packet bad",
          " Extension=[" + extension + "]     new extension to use when renaming",
          " ForcedPath=         Check for bad connections in path",
          " Ignore_Pkt_From=    List of trustworthy originating systems",
          " KnownUser=          Check that user's messages always come from the same place",
          " LogBadMsg=[" + logbadmsg + "]       Number of bad messages to dump to log",
          " LogFile=            Log file",
          " LogLevel=[" + loglevel + "], ScreenLevel=[" + screenlevel +
              "]  priority for log/screen messages",
          " LogOnly, StopPacket, StopMessage  Different actions to take",
          " MyAddress=          Check for your own address in the PATH",
          " OneOrigin, OnePath  Check that each message has only one Origin or PATH",
          " Packets=            Packet file set to search",
          " WrongMsgID, WrongPath=  Check that Origin matches MSGID or PATH"};
}

// A configuration that is read whole: its echo, then the run over no packets.
struct Accepted {
  const char* name;
  Lines config;  // after LOGLEVEL=6, before the closing DATE=BAD and PACKETS lines
  Lines echo;    // the confirmations of those lines
};

TEST(PaksiftConfig, AcceptedLinesAndTheirEcho) {
  const Accepted cases[] = {
      {"count in four notations",
       {"Count=7", "count = 7", "COUNT=0x7", "COUNT=7H"},
       {"6 Set count to 7", "6 Set count to 7", "6 Set count to 0x7", "6 Set count to 7H"}},
      {"comments and blank lines", {"; a comment", "   ; another", "", "   ", "\t"}, {}},
      {"actions",
       {"LOGONLY", "LOGONLY=whatever", "STOPMESSAGE", "FROM=x", "LOGONLY", "TO=y", "STOPPACKET"},
       {"6 Set action to LogOnly", "6 Set action to LogOnly", "6 Set action to StopMessage",
        "6 Searching for FROM=x", "6 Set action to LogOnly", "6 Searching for TO=y",
        "6 Set action to StopPacket"}},
      {"dates",
       {"DATE=bad", "DATE= BAD", "DATE=01 Jan 94", "DATE=05 Jul 91", "DATE=29 Feb 00"},
       {"6 Will flag unreadable dates as illegal", "6 Will flag unreadable dates as illegal",
        "6 Set 01 Jan 94 as illegal date", "6 Set 05 Jul 91 as illegal date",
        "6 Set 29 Feb 00 as illegal date"}},
      {"extension",
       {"EXTENSION=BADPKT", "EXTENSION"},
       {"6 Set extension to BADPKT",
        "3 Config line 2 warning:  only the first three characters of an extension are used: "
        "BAD; write EXTENSION=BAD",
        "6 Set extension to "}},
      {"quoted values",
       {"PACKETS='IN\\*.PKT'", "TEXT='  two  '", "SUBJECT='"},
       {"6 Added fileset IN\\*.PKT", "6 Searching for TEXT=  two  ", "6 Searching for SUBJECT="}},
      {"other settings",
       {"PERCENT=20", "LOGBADMSG=$10", "SCREENLEVEL=2", "ONEORIGIN", "ONEPATH", "WRONGMSGID",
        "COUNT=70000"},
       {"6 Set percent to 20", "6 Will dump up to 16 messages per pkt", "6 Set screenlevel to 2",
        "6 Checking for only one Origin line.", "6 Checking for only one PATH",
        "6 Will check that MSGID matches Origin", "6 Set count to 70000",
        "3 Config line 8 warning:  70000 does not fit in COUNT, which is read as 4464; write a "
        "number from -32768 to 32767"}},
      {"address lists",
       {"ALWAYSWRONG=250/12 13", "IGNORE_PKT_FROM=0xFA/0xC", "ALWAYSWRONG"},
       {"6 Ignoring bad origin from 250/12", "6 Ignoring bad origin from 250/13",
        "6 Ignoring packets from 250/12"}},
      {"path rules",
       {"CIRCULAR=all", "FORCEDPATH=250/12 to 250/13"},
       {"6 Checking path for ALL loops", "6 Checking path for FORCEDPATH 250/12 to 250/13"}},
      {"known users and wrong path",
       {"KNOWNUSER=Test From Here FROM 250/12", "KNOWNUSER=FROM 250/12", "WRONGPATH=node"},
       {"6 Added known user Test From Here from 250/12", "6 Added known user  from 250/12",
        "6 Will check that first PATH matches Origin NODE"}},
      {"search keys",
       {"from|subject=Free Money", "ANY|KLUDGE=x", "FROM|=x", "|FROM=y",
        "FROM=", "Tearline|Origin|Path = x = y"},
       {"6 Searching for FROM|SUBJECT=Free Money", "6 Searching for ANY|KLUDGE=x",
        "6 Searching for FROM|=x", "6 Searching for |FROM=y",
        "6 Searching for FROM=", "6 Searching for TEARLINE|ORIGIN|PATH=x = y"}},
  };
  for (const Accepted& c : cases) {
    TempDir dir;
    for (const char* inbound : {"in", "IN"}) ::mkdir((dir / inbound).c_str(), 0755);
    SiftRun run = Sift(dir, Join(Join({"LOGLEVEL=6"}, c.config), {"DATE=BAD", "PACKETS=in/*.pkt"}));
    EXPECT_EQ(run.ExitCode, 0) << c.name;
    Lines expected = Join(Join({"6 Set loglevel to 6"}, c.echo),
                          {"6 Will flag unreadable dates as illegal", "6 Added fileset in/*.pkt"});
    // Each file set is walked in turn and finds nothing.
    Lines walks;
    for (const std::string& line : expected) {
      if (line.rfind("6 Added fileset ", 0) != 0) continue;
      const std::string set = line.substr(16);
      walks.push_back("4 Packet fileset " + set + ": no packets in " +
                      testing_support::SystemName(dir / set.substr(0, 2)));
    }
    Lines tail = EmptyRunTail("in/*.pkt", "");
    tail.erase(tail.begin(), tail.begin() + 1);
    EXPECT_EQ(run.Out, Join(Join(expected, walks), tail)) << c.name;
    EXPECT_EQ(run.Err,
              Join({kBanner}, {"2 Checked 0 messages in 0 packets.",
                               "2 Found 0 bad messages and attempted 0 renames.",
                               "2 Moved 0 messages out of 0 packets.", "2 Run time: N sec"}))
        << c.name;
  }
}

// A configuration that ends the run: the reason in the log and on the screen, the syntax
// screen, and exit code 99. (Each reason is tested in src/scanner/config_test.cpp.)
TEST(PaksiftConfig, RejectedLines) {
  struct {
    const char* name;
    Lines config;
    std::string reason;
  } cases[] = {
      {"a bad line, by its number and with its blanks shown",
       {"DATE=BAD", "", "LOGONLY  "},
       "Bad config line 3: LOGONLY<2 blanks>: unknown keyword LOGONLY<2 blanks>"},
      {"a zone where none is written",
       {"DATE=BAD", "MyAddress=2:280/200"},
       "Bad config line 2: MyAddress=2:280/200: an address here is NET/NODE; the zone 2: is "
       "not written"},
      {"what is missing at the end", {"DATE=BAD"}, "No packet filesets specified."},
  };
  for (const auto& c : cases) {
    TempDir dir;
    SiftRun run = Sift(dir, c.config);
    EXPECT_EQ(run.ExitCode, 99) << c.name;
    EXPECT_EQ(run.Out, Lines{"1 Aborting: " + c.reason}) << c.name;
    EXPECT_EQ(run.Err, Join({kBanner, "1 Aborting: " + c.reason, c.reason}, SyntaxScreen()))
        << c.name;
  }
  // A line cut at 255 characters in the log is written whole on the screen.
  TempDir dir;
  // (The line itself is read as far as its first 255 characters.)
  const std::string reason =
      "Bad config line 1: COLOUR=" + std::string(255 - 7, 'x') + ": unknown keyword COLOUR";
  SiftRun run = Sift(dir, {"COLOUR=" + std::string(300, 'x')});
  EXPECT_EQ(run.ExitCode, 99);
  EXPECT_EQ(run.Out, Lines{"1 Aborting: " + reason.substr(0, 255 - 23 - 10)});
  EXPECT_EQ(run.Err.at(2), reason);
}

// A value that is taken as written but looks meant otherwise: warned about at priority 3,
// after its echo, and the run goes on.
TEST(PaksiftConfig, WarningsAboutValues) {
  TempDir dir;
  ::mkdir((dir / "in").c_str(), 0755);
  SiftRun run = Sift(
      dir, {"LOGLEVEL=6", "Subject=topic 21 ; spam", "Subject=\"free money\"", "PACKETS=in/*.pkt"});
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_GE(run.Out.size(), 6u);
  EXPECT_EQ(Lines(run.Out.begin(), run.Out.begin() + 6),
            (Lines{"6 Set loglevel to 6", "6 Searching for SUBJECT=topic 21 ; spam",
                   "3 Config line 2 warning:  a comment cannot follow a value; the value of "
                   "SUBJECT is \"topic 21 ; spam\"",
                   "6 Searching for SUBJECT=\"free money\"",
                   "3 Config line 3 warning:  double quotes do not quote a value (single quotes "
                   "do); the value of SUBJECT is \"\"free money\"\" with its quotes",
                   "6 Added fileset in/*.pkt"}));
  EXPECT_EQ(run.Err.size(), 5u) << "priority 3 stays off the screen by default";
}

TEST(PaksiftConfig, AByteOrderMarkAtTheStartOfTheFileIsSkipped) {
  TempDir dir;
  testing_support::WriteFile(dir / "bom.cfg", "\xEF\xBB\xBFLOGLEVEL=6\nDATE=BAD\nPACKETS=x\n");
  RunOptions options;
  options.WorkingDirectory = dir.Path();
  testing_support::RunResult r = testing_support::RunProgram(PAKSIFT_PATH, {"bom.cfg"}, options);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(testing_support::LogLines(r.Out).at(0), "6 Set loglevel to 6");
}

TEST(PaksiftConfig, SyntaxScreenShowsTheCurrentValues) {
  TempDir dir;
  SiftRun run = Sift(dir, {"COUNT=7", "PERCENT=10", "EXTENSION=BADPKT", "LOGBADMSG=3", "LOGLEVEL=4",
                           "SCREENLEVEL=3", "BROKEN"});
  EXPECT_EQ(run.ExitCode, 99);
  ASSERT_GE(run.Err.size(), 23u);
  Lines screen(run.Err.end() - 23, run.Err.end());
  EXPECT_EQ(screen, SyntaxScreen("7", "10", "BAD", "3", "4", "3"));
}

TEST(PaksiftConfig, CommandLineOfOneArgument) {
  TempDir dir;
  for (const Lines& args : {Lines{}, Lines{"a.cfg", "b.cfg"}}) {
    SiftRun run = Sift(dir, {"DATE=BAD", "PACKETS=x"}, RunOptions(), args);
    EXPECT_EQ(run.ExitCode, 99) << args.size();
    EXPECT_EQ(run.Out, Lines{}) << "no Aborting line";
    // A second file is said in a line of its own (CommandLine.RejectedCommandLinesSayWhy).
    Lines why = args.empty()
                    ? Lines{}
                    : Lines{"paksift: b.cfg: a second configuration file (one is read: a.cfg)"};
    EXPECT_EQ(run.Err, Join(Join({kBanner}, why), SyntaxScreen()));
  }
  SiftRun missing = Sift(dir, {}, RunOptions(), {"missing"});
  EXPECT_EQ(missing.ExitCode, 99);
  EXPECT_EQ(missing.Out,
            Lines{"1 Aborting: Unable to open config file missing.CFG: No such file or directory"});
  // A name without an extension gets .CFG, or else .cfg.
  testing_support::WriteFile(dir / "mine.CFG", "DATE=BAD\nPACKETS=x\n");
  SiftRun added = Sift(dir, {"DATE=BAD", "PACKETS=x"}, RunOptions(), {"mine"});
  EXPECT_EQ(added.ExitCode, 0);
  testing_support::WriteFile(dir / "ok.cfg", "LOGLEVEL=6\nDATE=BAD\nPACKETS=x\n");
  SiftRun small = Sift(dir, {}, RunOptions(), {"ok"});
  EXPECT_EQ(small.ExitCode, 0);
  EXPECT_EQ(small.Out.at(0), "6 Set loglevel to 6");
}

TEST(PaksiftConfig, LogFileIsAppendedToAndTakesTheLinesAfterIt) {
  TempDir dir;
  testing_support::WriteFile(dir / "sift.log", "earlier run\n");
  SiftRun run = Sift(dir, {"LOGLEVEL=6", "LOGFILE=sift.log", "DATE=BAD", "PACKETS=x"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, Lines{"6 Set loglevel to 6"});
  Lines file = testing_support::LogLines(testing_support::ReadFile(dir / "sift.log"));
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(Lines(file.begin(), file.begin() + 4),
            (Lines{"earlier run", "6 Set logfile to sift.log",
                   "6 Will flag unreadable dates as illegal", "6 Added fileset x"}));

  // An empty name gives the log back to standard output; a device name is a file name.
  SiftRun back =
      Sift(dir, {"LOGLEVEL=6", "LOGFILE=NUL", "LOGONLY", "LOGFILE=", "DATE=BAD", "PACKETS=x"});
  EXPECT_EQ(back.ExitCode, 0);
  EXPECT_EQ(Lines(back.Out.begin(), back.Out.begin() + 3),
            (Lines{"6 Set loglevel to 6", "6 Set logfile to ",
                   "6 Will flag unreadable dates as illegal"}));
  EXPECT_EQ(testing_support::LogLines(testing_support::ReadFile(dir / "NUL")),
            (Lines{"6 Set logfile to NUL", "6 Set action to LogOnly"}));

  SiftRun bad = Sift(dir, {"LOGFILE=no/such/dir/sift.log", "DATE=BAD", "PACKETS=x"});
  EXPECT_EQ(bad.ExitCode, 99);
  EXPECT_EQ(bad.Out, Lines{}) << "the log stream is closed";
  EXPECT_EQ(bad.Err[1],
            "1 Aborting: Unable to open logfile no/such/dir/sift.log: No such file or directory");
  EXPECT_EQ(bad.Err[2], "Unable to open logfile no/such/dir/sift.log: No such file or directory");
}

TEST(PaksiftConfig, LogLevelSixFirstOrLast) {
  TempDir dir;
  SiftRun first = Sift(dir, {"LOGLEVEL=6", "DATE=BAD", "PACKETS=x"});
  EXPECT_EQ(Lines(first.Out.begin(), first.Out.begin() + 3),
            (Lines{"6 Set loglevel to 6", "6 Will flag unreadable dates as illegal",
                   "6 Added fileset x"}));
  SiftRun last = Sift(dir, {"DATE=BAD", "PACKETS=x", "LOGLEVEL=6"});
  EXPECT_EQ(last.Out, Join({"6 Set loglevel to 6"},
                           EmptyRunTail("x", testing_support::SystemName(dir.Path()))));
}

TEST(PaksiftConfig, ConfigurationLinesEndWithLfOrCrLf) {
  TempDir dir;
  testing_support::WriteFile(dir / "dos.cfg", "LOGLEVEL=6\r\nLOGONLY\r\nDATE=BAD\r\nPACKETS=x\r\n");
  testing_support::RunOptions options;
  options.WorkingDirectory = dir.Path();
  testing_support::RunResult r = testing_support::RunProgram(PAKSIFT_PATH, {"dos.cfg"}, options);
  EXPECT_EQ(r.ExitCode, 0);
  Lines out = testing_support::LogLines(r.Out);
  EXPECT_EQ(Lines(out.begin(), out.begin() + 4),
            (Lines{"6 Set loglevel to 6", "6 Set action to LogOnly",
                   "6 Will flag unreadable dates as illegal", "6 Added fileset x"}));
}

// --check tries what the run will do: each configuration below is read with --check and
// then run. Both give the same warnings (the run in its log); --check writes nothing to the
// log file, and ends with 6 where the run cannot read a file set's directory.
TEST(PaksiftConfig, CheckWarnsAsTheRunWill) {
  struct {
    const char* name;
    Lines config;  // before the closing SUBJECT line
    int check_exit;
    Lines warnings;  // the lines of priority 1 and 3, {DIR} for the directory from the root
  } cases[] = {
      {"a clean configuration", {"PACKETS=in/*.pkt"}, 0, {}},
      {"a directory that does not exist",
       {"PACKETS=in/*.pkt", "PACKETS=missing/*.pkt"},
       6,
       {"1 Packet fileset missing/*.pkt: directory {DIR}missing/ cannot be read: No such file or "
        "directory"}},
      {"an extension that the packets' file set matches",
       {"PACKETS=in/*.pkt", "EXTENSION=pkt"},
       0,
       {"3 Config line 2 warning:  fileset in/*.pkt also matches files paksift writes or keeps "
        "(renamed packets, moved messages, kept bundles, backups); they are skipped",
        "3 Config line 3 warning:  PACKETS=in/*.pkt (line 2) matches the names of packets "
        "renamed to the extension pkt, so its packets would be taken for renamed ones; write an "
        "extension it does not match, such as EXTENSION=SFT"}},
      {"an extension with its dot",
       {"EXTENSION=.bad", "PACKETS=in/*.pkt"},
       0,
       {"3 Config line 2 warning:  an extension is written without its dot; write "
        "EXTENSION=bad"}},
      {"an extension of four letters",
       {"EXTENSION=SIFT", "PACKETS=in/*.pkt"},
       0,
       {"3 Config line 2 warning:  only the first three characters of an extension are used: "
        "SIF; write EXTENSION=SIF"}},
      {"a count that does not fit",
       {"COUNT=40000", "PACKETS=in/*.pkt"},
       0,
       {"3 Config line 2 warning:  40000 does not fit in COUNT, which is read as -25536; write a "
        "number from -32768 to 32767"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    const Lines config = Join(Join({"LOGFILE=run.log"}, c.config), {"SUBJECT=free money"});
    std::string text;
    for (const std::string& line : config) text += line + "\n";
    testing_support::WriteFile(dir / "t.cfg", text);
    RunOptions options;
    options.WorkingDirectory = dir.Path();
    Lines expected;
    for (std::string line : c.warnings) {
      const size_t at = line.find("{DIR}");
      if (at != std::string::npos) line.replace(at, 5, testing_support::SystemName(dir.Path()));
      expected.push_back(line);
    }
    auto warnings = [](const Lines& lines) {
      Lines kept;
      for (const std::string& line : lines) {
        if (line.rfind("1 ", 0) == 0 || line.rfind("3 ", 0) == 0) kept.push_back(line);
      }
      return kept;
    };
    testing_support::RunResult check =
        testing_support::RunProgram(PAKSIFT_PATH, {"--check", "t.cfg"}, options);
    EXPECT_EQ(check.ExitCode, c.check_exit) << c.name << "\n" << check.Err;
    EXPECT_EQ(warnings(testing_support::LogLines(check.Err)), expected) << c.name;
    EXPECT_EQ(check.Out, "") << c.name;
    EXPECT_FALSE(testing_support::Exists(dir / "run.log")) << c.name << ": --check logs nothing";

    testing_support::RunResult run = testing_support::RunProgram(PAKSIFT_PATH, {"t.cfg"}, options);
    const Lines logged = testing_support::LogLines(testing_support::ReadFile(dir / "run.log"));
    EXPECT_EQ(warnings(logged), expected) << c.name << ": the run warns the same";
    EXPECT_EQ(run.ExitCode, c.check_exit) << c.name;
  }
  // A log file that exists is left as it was, and one that cannot be opened is said.
  TempDir dir;
  ::mkdir((dir / "in").c_str(), 0755);
  testing_support::WriteFile(dir / "run.log", "an earlier run\n");
  testing_support::WriteFile(dir / "t.cfg", "LOGFILE=run.log\nSUBJECT=x\nPACKETS=in/*.pkt\n");
  testing_support::WriteFile(dir / "u.cfg",
                             "LOGFILE=no/such/dir/run.log\nSUBJECT=x\nPACKETS=in/*.pkt\n");
  RunOptions options;
  options.WorkingDirectory = dir.Path();
  EXPECT_EQ(testing_support::RunProgram(PAKSIFT_PATH, {"--check", "t.cfg"}, options).ExitCode, 0);
  EXPECT_EQ(testing_support::ReadFile(dir / "run.log"), "an earlier run\n");
  testing_support::RunResult unopened =
      testing_support::RunProgram(PAKSIFT_PATH, {"-t", "u.cfg"}, options);
  EXPECT_EQ(unopened.ExitCode, 99);
  EXPECT_NE(
      unopened.Err.find("Unable to open logfile no/such/dir/run.log: No such file or directory"),
      std::string::npos);
}

}  // namespace
