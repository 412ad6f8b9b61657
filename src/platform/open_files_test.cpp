#include "platform/open_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace platform {
namespace {

// The size of the process's table of open files, as the kernel tells it.
size_t TableSize() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
  }
  return 0;
}

// The lowest free descriptor: where the next file opened goes.
int NextDescriptor() {
  const int fd = ::open("/dev/null", O_RDONLY);
  ::close(fd);
  return fd;
}

TEST(OpenFiles, ReservingGrowsTheTableAndLeavesNoFileOpen) {
  const size_t before = TableSize();
  ASSERT_GT(before, 0u);
  const int next = NextDescriptor();
  const size_t wanted = before * 4;
  ASSERT_LE(wanted, OpenFilesAllowed());
  ReserveOpenFiles(wanted);
  EXPECT_GE(TableSize(), wanted);
  EXPECT_EQ(NextDescriptor(), next);
}

TEST(OpenFiles, ReservingStaysWithinTheLimit) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  rlimit lower = files;
  lower.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0);
  EXPECT_EQ(OpenFilesAllowed(), 100u);
  const int next = NextDescriptor();
  const size_t before = TableSize();
  ReserveOpenFiles(100000);
  EXPECT_LE(TableSize(), std::max<size_t>(before, 128));
  EXPECT_EQ(NextDescriptor(), next);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
}

}  // namespace
}  // namespace platform
