#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct RunOptions {
  std::string WorkingDirectory;          // empty: the test's own
  std::string StdoutFile;                // when set, standard output goes to this file (appended)
  bool StdoutTerminal = false;           // standard output on a pseudo-terminal
  bool StderrTerminal = false;           // standard error on a pseudo-terminal (the same one)
  long FileSizeLimit = -1;               // RLIMIT_FSIZE in bytes (SIGXFSZ as the program sets it)
  bool Unprivileged = false;             // when the tests run as root, run as nobody (65534),
                                         // from a copy of the program that nobody can reach
  unsigned Alarm = 0;                    // seconds after which SIGALRM ends a program that hangs
  std::vector<std::string> Environment;  // "NAME=value" set for the program, over the tests' own
};

// The user id an unprivileged run has.
constexpr unsigned kNobody = 65534;

// Makes a tree belong to the user of unprivileged runs, when the tests run as root, so
// that permissions hold for the program as they would for a sysop.
void GiveToUnprivileged(const std::string& path);

struct RunResult {
  int ExitCode = -1;  // -1 when the program did not exit normally
  int Signal = 0;
  std::string Out;  // standard output (or the terminal's output)
  std::string Err;  // standard error, unless on the terminal
};

// Runs a program with arguments and waits for it.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = RunOptions());

// Starts a program in directory with its standard output and error on /dev/null, without
// waiting for it; gives its process id.
int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& directory);
// Waits for a started program: its exit code, or 128 + the signal that ended it.
int WaitProgram(int pid);

// Runs body in a child process in directory dir and gives its exit code, or 128 + the
// signal that ended it: a program's library run as the program, with test seams of its own
// (a hook, host limits) that end with it. The child ends with _exit, so nothing of it is
// cleaned up.
int RunInChild(const std::string& dir, const std::function<int()>& body);

}  // namespace testing_support
