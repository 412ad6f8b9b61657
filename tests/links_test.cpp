// End-to-end tests of packets whose names are links: a move or a trim would leave every
// message in two places (the rewritten name and the link's target, or the other name of a
// hard link), so neither is made; renaming, scanning and listing go through the link.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sift_support.h"
#include "support/packet_builder.h"

namespace {

using testing_support::ListDir;
using testing_support::PacketWithSpam;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::Sift;
using testing_support::SiftRun;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

// Every name below dir (links as links) with what it holds or points to.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (std::string sub : {"in", "elsewhere"}) {
    for (const std::string& name : ListDir(dir + "/" + sub)) {
      std::string path = dir + "/" + sub + "/" + name;
      char target[4096];
      ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      files[sub + "/" + name] =
          n >= 0 ? "-> " + std::string(target, static_cast<size_t>(n)) : ReadFile(path);
    }
  }
  return files;
}

struct LinkCase {
  const char* name;
  std::function<void(const TempDir&)> make;  // makes in/L.pkt
};

const LinkCase kLinks[] = {
    {"symbolic link out of the inbound",
     [](const TempDir& dir) {
       WriteFile(dir / "elsewhere/P.dat", PacketWithSpam());
       ASSERT_EQ(::symlink("../elsewhere/P.dat", (dir / "in/L.pkt").c_str()), 0);
     }},
    {"symbolic link inside the inbound",
     [](const TempDir& dir) {
       WriteFile(dir / "in/P.dat", PacketWithSpam());
       ASSERT_EQ(::symlink("P.dat", (dir / "in/L.pkt").c_str()), 0);
     }},
    {"second hard link",
     [](const TempDir& dir) {
       WriteFile(dir / "in/L.pkt", PacketWithSpam());
       ASSERT_EQ(::link((dir / "in/L.pkt").c_str(), (dir / "elsewhere/L.dat").c_str()), 0);
     }},
};

class Links : public ::testing::Test {
 protected:
  void Make(const LinkCase& c) {
    dir_ = std::make_unique<TempDir>();
    ::mkdir((*dir_ / "in").c_str(), 0755);
    ::mkdir((*dir_ / "elsewhere").c_str(), 0755);
    c.make(*dir_);
  }
  std::unique_ptr<TempDir> dir_;
};

TEST_F(Links, NoMoveOutOfALink) {
  for (const LinkCase& c : kLinks) {
    Make(c);
    const auto before = Snapshot(dir_->Path());
    SiftRun run = Sift(*dir_, {"STOPMESSAGE", "SUBJECT=free money", "PACKETS=in/*.pkt"});
    EXPECT_EQ(run.ExitCode, 5) << c.name;
    EXPECT_EQ(Snapshot(dir_->Path()), before) << c.name;
    Lines failures;
    for (const std::string& line : run.Out) {
      if (line.rfind("1 ", 0) == 0) failures.push_back(line);
    }
    EXPECT_EQ(failures, (Lines{"1 Bad messages not moved from in/L.pkt: it is a link",
                               "1 1 packets still hold bad messages that could not be moved!"}))
        << c.name;
  }
}

TEST_F(Links, NoTrimOfALink) {
  for (const LinkCase& c : kLinks) {
    Make(c);
    const auto before = Snapshot(dir_->Path());
    RunOptions options;
    options.WorkingDirectory = dir_->Path();
    RunResult r = RunProgram(PAKTRIM_PATH, {"2", "in/L.pkt"}, options);
    EXPECT_EQ(r.ExitCode, EMLINK) << c.name;
    EXPECT_EQ(r.Out, "in/L.pkt is a link: no message deleted.\n") << c.name;
    EXPECT_EQ(Snapshot(dir_->Path()), before) << c.name;
  }
}

// A rename moves the name only, which leaves every message in one place; the scan and the
// listing read through the link.
TEST_F(Links, RenamingScanningAndListingGoThroughTheLink) {
  for (const LinkCase& c : kLinks) {
    Make(c);
    auto before = Snapshot(dir_->Path());
    SiftRun run = Sift(*dir_, {"SUBJECT=free money", "PACKETS=in/*.pkt"});
    EXPECT_EQ(run.ExitCode, 3) << c.name;
    auto after = Snapshot(dir_->Path());
    EXPECT_EQ(after["in/L.SFT"], before["in/L.pkt"]) << c.name;
    after.erase("in/L.SFT");
    before.erase("in/L.pkt");
    EXPECT_EQ(after, before) << c.name;
    RunOptions options;
    options.WorkingDirectory = dir_->Path();
    RunResult view = RunProgram(PAKVIEW_PATH, {"in/L.SFT"}, options);
    EXPECT_NE(view.Out.find("Message 3 in in/L.SFT"), std::string::npos) << c.name;
  }
}

}  // namespace
