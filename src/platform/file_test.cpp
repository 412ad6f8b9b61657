#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/fault.h"
#include "support/files.h"

namespace platform {
namespace {

using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Status, MessageNamesTheFileAndTheReason) {
  const struct {
    Status status;
    std::string message;
  } cases[] = {
      {Status(), ""},
      {Status::Error(ENOENT, "in/a.pkt"), "in/a.pkt: No such file or directory"},
      {Status::Error(EEXIST, "in/a.pkt", "in/a.sft"), "in/a.pkt to in/a.sft: File exists"},
      {Status::Error(ENOSPC), "No space left on device"},
      {Status::Error(0, "in/a.pkt"), "in/a.pkt: Input/output error"},  // a failure without a reason
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status.Message(), c.message);
    EXPECT_EQ(c.status.Ok(), c.message.empty()) << c.message;
  }
  EXPECT_EQ(Status::Error(0).Errno(), EIO);
}

// Every failure of the host layer names the file (or both names) it worked on, as given,
// so that a line about it needs no name joined by hand.
TEST(File, FailuresNameWhatTheyWorkedOn) {
  TempDir t;
  WriteFile(t / "a", "a");
  WriteFile(t / "b", "b");
  ::mkdir((t / "dir").c_str(), 0755);
  const std::string missing = t / "missing";
  File file;
  FileIdentity identity;
  const struct {
    const char* what;
    std::function<Status()> run;
    int error;
    std::string path;
  } cases[] = {
      {"open", [&] { return File::Open(missing, OpenMode::kRead, &file); }, ENOENT, missing},
      {"open a directory", [&] { return File::Open(t / "dir", OpenMode::kRead, &file); }, EISDIR,
       t / "dir"},
      {"erase", [&] { return Erase(missing); }, ENOENT, missing},
      {"identify", [&] { return Identify(missing, &identity); }, ENOENT, missing},
      {"rename", [&] { return RenameNoReplace(t / "a", t / "b"); }, EEXIST, t / "a to " + t / "b"},
      {"link", [&] { return Link(t / "a", t / "b"); }, EEXIST, t / "a to " + t / "b"},
      {"exchange", [&] { return Exchange(missing, t / "b"); }, ENOENT, missing + " to " + t / "b"},
      {"flush the directory", [&] { return SyncDirectoryOf(missing + "/x"); }, ENOENT,
       missing + "/x"},
      {"a name in \\ form", [&] { return Erase(t.Path() + "\\missing"); }, ENOENT,
       t.Path() + "\\missing"},
  };
  for (const auto& c : cases) {
    const Status status = c.run();
    EXPECT_EQ(status.Errno(), c.error) << c.what;
    EXPECT_EQ(status.Path(), c.path) << c.what;
  }
}

TEST(File, AnInjectedFailureNamesTheFileOfTheOperation) {
  TempDir t;
  File file;
  ASSERT_TRUE(File::Open(t / "w", OpenMode::kCreate, &file).Ok());
  SetFaultHook([](Op op, const std::string&) { return op == Op::kWrite ? ENOSPC : 0; });
  const Status written = file.WriteAll("x", 1);
  SetFaultHook(nullptr);
  EXPECT_EQ(written.Message(), t / "w" + ": No space left on device");
}

// A rename that never replaces keeps the target whole on every file system: natively, and by
// a link and a removal where the no-replace flag is refused. Without hard links as well,
// there is no such rename, and nothing changes.
TEST(RenameNoReplace, NeverReplacesATarget) {
  const struct {
    const char* what;
    HostLimits limits;
    int taken;  // the errno of a rename to a name that is taken
    int moved;  // and of one to a free name
  } cases[] = {
      {"renameat2", {}, EEXIST, 0},
      {"link and removal", {.NoRenameFlags = true}, EEXIST, 0},
      {"neither", {.NoRenameFlags = true, .NoHardLinks = true}, EPERM, EPERM},
  };
  for (const auto& c : cases) {
    TempDir t;
    WriteFile(t / "a", "first");
    WriteFile(t / "b", "second");
    SetHostLimits(c.limits);
    const Status taken = RenameNoReplace(t / "a", t / "b");
    const Status free = RenameNoReplace(t / "a", t / "c");
    SetHostLimits(HostLimits());
    EXPECT_EQ(taken.Errno(), c.taken) << c.what;
    EXPECT_EQ(ReadFile(t / "b"), "second") << c.what;
    EXPECT_EQ(free.Errno(), c.moved) << c.what;
    EXPECT_EQ(Exists(t / "a"), c.moved != 0) << c.what;
    EXPECT_EQ(Exists(t / "c"), c.moved == 0) << c.what;
  }
}

TEST(Exchange, SwapsTwoNamesOrSaysItCannot) {
  TempDir t;
  WriteFile(t / "a", "first");
  WriteFile(t / "b", "second");
  ASSERT_TRUE(Exchange(t / "a", t / "b").Ok());
  EXPECT_EQ(ReadFile(t / "a"), "second");
  EXPECT_EQ(ReadFile(t / "b"), "first");
  SetHostLimits({.NoRenameFlags = true});
  EXPECT_EQ(Exchange(t / "a", t / "b").Errno(), EINVAL);
  SetHostLimits(HostLimits());
  EXPECT_EQ(ReadFile(t / "a"), "second");
}

// The lock of an open file lasts while any descriptor of that open lives: a reader made from
// the locked packet keeps it locked after the first descriptor is closed.
TEST(File, TheLockOfAnOpenLastsWhileADuplicateLives) {
  TempDir t;
  WriteFile(t / "p", "packet");
  File locked, other;
  ASSERT_TRUE(File::Open(t / "p", OpenMode::kReadPacket, &locked).Ok());
  ASSERT_TRUE(locked.TryLock().Ok());
  File copy;
  ASSERT_TRUE(locked.Duplicate(&copy).Ok());
  EXPECT_EQ(copy.Path(), t / "p");
  ASSERT_TRUE(locked.Close().Ok());
  ASSERT_TRUE(File::Open(t / "p", OpenMode::kReadPacket, &other).Ok());
  EXPECT_EQ(other.TryLock().Errno(), EWOULDBLOCK);
  ASSERT_TRUE(copy.Close().Ok());
  EXPECT_TRUE(other.TryLock().Ok());
}

TEST(File, OpenRefusesWhatIsNoFileOfOurs) {
  TempDir t;
  WriteFile(t / "p", "packet");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
  const struct {
    std::string path;
    OpenMode mode;
    int error;
  } cases[] = {
      {t / "fifo", OpenMode::kReadPacket, EINVAL},  // at once: no wait for a writer
      {t / "fifo", OpenMode::kUpdate, EINVAL},     {t / "p", OpenMode::kCreateNew, EEXIST},
      {t.Path(), OpenMode::kRead, EISDIR},         {t / "p", OpenMode::kUpdate, 0},
  };
  for (const auto& c : cases) {
    File file;
    EXPECT_EQ(File::Open(c.path, c.mode, &file).Errno(), c.error) << c.path;
    EXPECT_EQ(file.IsOpen(), c.error == 0) << c.path;
  }
}

TEST(File, AScratchFileHasNoName) {
  TempDir t;
  File scratch;
  ASSERT_TRUE(File::Open(t.Path(), OpenMode::kScratch, &scratch).Ok());
  ASSERT_TRUE(scratch.WriteAllAt("held", 4, 0).Ok());
  char back[4];
  size_t got = 0;
  ASSERT_TRUE(scratch.ReadAt(back, 4, 0, &got).Ok());
  EXPECT_EQ(std::string(back, got), "held");
  EXPECT_TRUE(testing_support::ListDir(t.Path()).empty());
}

TEST(File, CopyModeFromGivesThePermissionBitsOfAnother) {
  TempDir t;
  WriteFile(t / "packet", "p");
  ASSERT_EQ(::chmod((t / "packet").c_str(), 0640), 0);
  File packet, copy;
  ASSERT_TRUE(File::Open(t / "packet", OpenMode::kRead, &packet).Ok());
  ASSERT_TRUE(File::Open(t / "copy", OpenMode::kCreateNew, &copy).Ok());
  ASSERT_TRUE(copy.CopyModeFrom(packet).Ok());
  struct stat st;
  ASSERT_EQ(::stat((t / "copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(FileExists, IsTrueForANameThatIsNoDirectory) {
  TempDir t;
  WriteFile(t / "file", "");
  ::mkdir((t / "dir").c_str(), 0755);
  ASSERT_EQ(::symlink("file", (t / "link").c_str()), 0);
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {t / "file", true},     {t / "link", true}, {t / "dir", false},
      {t / "missing", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
}

}  // namespace
}  // namespace platform
