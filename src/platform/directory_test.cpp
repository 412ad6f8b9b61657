#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace platform {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(SearchDirectory, GivesTheReasonADirectoryCannotBeRead) {
  TempDir t;
  ::mkdir((t / "empty").c_str(), 0755);
  WriteFile(t / "file", "");
  const struct {
    std::string dir;
    int error;
  } cases[] = {
      {t / "empty/", 0},
      {t / "missing/", ENOENT},
      {t / "file/", ENOTDIR},
  };
  for (const auto& c : cases) {
    std::vector<DirectoryEntry> entries{DirectoryEntry{"left over"}};
    EXPECT_EQ(SearchDirectory(c.dir, {}, 0, &entries).Errno(), c.error) << c.dir;
    EXPECT_TRUE(entries.empty()) << c.dir;
  }
}

TEST(AbsoluteDirectory, LeadsARelativeDirectoryByTheCurrentOne) {
  TempDir t;
  const std::filesystem::path saved = std::filesystem::current_path();
  ASSERT_EQ(::chdir(t.Path().c_str()), 0);
  // The current directory as the system names it (TMPDIR may pass through a link).
  const std::string here = std::filesystem::current_path().string() + "/";
  const struct {
    std::string dir, absolute;
  } cases[] = {
      {"", here},
      {"in/", here + "in/"},
      {"./in/", here + "in/"},
      {"././", here},
      {"in\\sub/", here + "in/sub/"},
      {"../in/", here + "../in/"},  // as written: a link may make ".." another directory
      {"/var/spool/in/", "/var/spool/in/"},
      {"\\var\\in\\", "/var/in/"},
  };
  for (const auto& c : cases) EXPECT_EQ(AbsoluteDirectory(c.dir), c.absolute) << c.dir;
  std::filesystem::current_path(saved);
}

}  // namespace
}  // namespace platform
