#include "packet/buffered_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/fault.h"
#include "support/files.h"

namespace pak {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(BufferedStream, MissingFileStartsInErrorState) {
  TempDir dir;
  BufferedStream s(dir / "missing", StreamMode::kRead, 16);
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.OpenStatus().Errno(), ENOENT);
  EXPECT_TRUE(s.Failed());
  char buffer[4] = {1, 2, 3, 4};
  EXPECT_FALSE(s.Read(buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
}

TEST(BufferedStream, ShortReadYieldsZerosAndStopsAtTheSize) {
  TempDir dir;
  WriteFile(dir / "f", "abcdef");
  BufferedStream s(dir / "f", StreamMode::kRead, 4);
  char buffer[4];
  ASSERT_TRUE(s.Read(buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_FALSE(s.Read(buffer, 4)) << "only two bytes are left";
  EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0')) << "zeros for the whole item";
  EXPECT_EQ(s.Position(), 6u);
  EXPECT_TRUE(s.Failed());
  EXPECT_FALSE(s.Read(buffer, 1)) << "the error state lasts";
  EXPECT_EQ(s.Position(), 6u) << "and consumes nothing";
  s.Seek(1);
  EXPECT_FALSE(s.Failed());
  ASSERT_TRUE(s.Read(buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "bcd");
}

TEST(BufferedStream, PeekConsumeAndGiveBack) {
  TempDir dir;
  WriteFile(dir / "f", "0123456789");
  BufferedStream s(dir / "f", StreamMode::kRead, 4);
  EXPECT_TRUE(s.Buffered().empty()) << "nothing is read before the first request";
  EXPECT_EQ(s.ReadByte(), '0');
  ASSERT_EQ(s.Buffered().size(), 3u);
  s.Consume(3);
  EXPECT_EQ(s.Position(), 4u);
  s.GiveBack();
  EXPECT_EQ(s.Position(), 3u);
  EXPECT_EQ(s.ReadByte(), '3');
  EXPECT_EQ(s.ReadByte(), '4');
}

TEST(BufferedStream, WritesSeeksAndTruncates) {
  TempDir dir;
  {
    BufferedStream s(dir / "f", StreamMode::kCreate, 4);
    s.Write("hello world", 11);
    EXPECT_EQ(s.Position(), 11u);
    EXPECT_EQ(s.Size(), 11u);
    s.Seek(6);
    s.Write("W", 1);
    s.Seek(8);
    EXPECT_TRUE(s.Truncate());
    EXPECT_TRUE(s.Close());
  }
  EXPECT_EQ(ReadFile(dir / "f"), "hello Wo");
  {
    BufferedStream s(dir / "f", StreamMode::kUpdate, 4);
    char b[2];
    s.Seek(6);
    ASSERT_TRUE(s.Read(b, 2));
    s.Seek(0);
    s.Write(b, 2);  // a write after reading lands at the position
    char c;
    ASSERT_TRUE(s.Read(&c, 1));
    EXPECT_EQ(c, 'l');
    EXPECT_TRUE(s.Close());
  }
  EXPECT_EQ(ReadFile(dir / "f"), "Wollo Wo");
}

TEST(BufferedStream, CopiesFromAnotherStreamAcrossBuffers) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7);
  WriteFile(dir / "in", data);
  BufferedStream in(dir / "in", StreamMode::kRead, 100);
  BufferedStream out(dir / "out", StreamMode::kCreate, 64);
  in.Seek(10);
  EXPECT_TRUE(out.CopyFrom(in, 4000));
  EXPECT_EQ(in.Position(), 4010u);
  EXPECT_FALSE(out.CopyFrom(in, 2000)) << "only 990 bytes are left";
  EXPECT_TRUE(in.Failed());
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(ReadFile(dir / "out"), data.substr(10));
}

TEST(BufferedStream, ExistingFileIsNotReplacedByCreateNew) {
  TempDir dir;
  WriteFile(dir / "f", "keep");
  BufferedStream s(dir / "f", StreamMode::kCreateNew, 16);
  EXPECT_EQ(s.OpenStatus().Errno(), EEXIST);
  EXPECT_EQ(ReadFile(dir / "f"), "keep");
}

TEST(BufferedStream, RemembersAFailedWrite) {
  TempDir dir;
  int writes = 0;
  platform::SetFaultHook([&](platform::Op op, const std::string&) {
    return op == platform::Op::kWrite && ++writes == 2 ? ENOSPC : 0;
  });
  BufferedStream s(dir / "f", StreamMode::kCreate, 4);
  s.Write("abcd", 4);
  s.Write("efgh", 4);  // "abcd" goes out, then "efgh" fails
  EXPECT_TRUE(s.Failed());
  s.Write("ijkl", 4);  // dropped in the error state
  s.Seek(0);           // clears the error state, not the memory of the failure
  EXPECT_FALSE(s.Close());
  EXPECT_EQ(s.WriteStatus().Errno(), ENOSPC);
  platform::SetFaultHook(nullptr);
}

}  // namespace
}  // namespace pak
