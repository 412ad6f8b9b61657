#pragma once

// Running the built paksift on a configuration in a temporary directory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/log_lines.h"
#include "support/run_program.h"

namespace testing_support {

// The first line paksift writes on the screen.
inline constexpr char kSiftBanner[] = "PAKSIFT 1.34 - search PKT files for undesirable messages";

struct SiftRun {
  int ExitCode;
  std::vector<std::string> Out;  // standard output, stamps replaced by their priority
  std::vector<std::string> Err;  // standard error, the same way
  std::string RawOut;
};

// Writes config as dir/t.cfg (lines joined by "\n") and runs "paksift t.cfg" in dir.
// A "Run time: ..." line reads "2 Run time: N sec" whatever the time.
inline SiftRun Sift(const TempDir& dir, const std::vector<std::string>& config,
                    RunOptions options = {}, std::vector<std::string> args = {"t.cfg"}) {
  std::string text;
  for (const std::string& line : config) text += line + "\n";
  WriteFile(dir / "t.cfg", text);
  options.WorkingDirectory = dir.Path();
  RunResult r = RunProgram(PAKSIFT_PATH, args, options);
  return {r.ExitCode, testing_support::WithoutRunTime(LogLines(r.Out)),
          testing_support::WithoutRunTime(LogLines(r.Err)), r.Out};
}

// The directory as the system names it from the root, ending in "/", as paksift names the
// directories of file sets ($TMPDIR may pass through a link).
inline std::string SystemName(const std::string& directory) {
  return std::filesystem::canonical(directory).string() + "/";
}

// What a run writes after its configuration when the only file set, whose directory the
// system names directory, holds no packets.
inline std::vector<std::string> EmptyRunTail(const std::string& file_set,
                                             const std::string& directory) {
  return {"4 Packet fileset " + file_set + ": no packets in " + directory,
          "2 Checked 0 messages in 0 packets.",
          "2 Found 0 bad messages and attempted 0 renames.",
          "2 Moved 0 messages out of 0 packets.",
          "2 Run time: N sec",
          ""};
}

inline std::vector<std::string> Join(std::vector<std::string> a,
                                     const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A test of paksift on the inbound "in" of a fresh directory: Go runs it with the given
// configuration lines and the file set in/*.pkt.
class InboundTest : public ::testing::Test {
 protected:
  void SetUp() override { ::mkdir((dir_ / "in").c_str(), 0755); }
  SiftRun Go(const std::vector<std::string>& config, RunOptions options = {}) {
    return Sift(dir_, Join(config, {"PACKETS=in/*.pkt"}), options);
  }
  TempDir dir_;
};

}  // namespace testing_support
