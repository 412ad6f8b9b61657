#include "inbound/packet_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "support/files.h"
#include "support/packet_builder.h"

namespace pak {
namespace {

using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Splits the packet bytes into kept and moved files; the outcome.
CopyOutcome Split(const TempDir& dir, const std::string& bytes, const std::vector<uint32_t>& moves,
                  bool with_moved = true) {
  WriteFile(dir / "source", bytes);
  BufferedStream source(dir / "source", StreamMode::kRead, kStreamBufferSize);
  BufferedStream kept(dir / "kept", StreamMode::kCreateNew, kStreamBufferSize);
  BufferedStream moved(dir / "moved", StreamMode::kCreateNew, kStreamBufferSize);
  auto selected = [&moves](uint32_t n) {
    return std::find(moves.begin(), moves.end(), n) != moves.end();
  };
  CopyOutcome outcome = SplitPacket(source, selected, kept, with_moved ? &moved : nullptr, {});
  kept.Close();
  moved.Close();
  return outcome;
}

// Whatever follows the last message (a terminator and bytes after it, nothing, a damaged
// record, a message cut off by the end of the file), the kept copy holds it as it was and
// the moved one ends with a terminator of its own: every byte of the packet but its header
// is in exactly one copy.
TEST(SplitPacket, EveryByteAfterTheHeaderIsInExactlyOneCopy) {
  testing_support::Message cut;
  cut.Text = "cut off";
  const std::string cut_bytes = testing_support::MessageBytes(cut);
  const struct {
    const char* name;
    std::string tail;
    uint32_t messages;  // read from the packet
  } cases[] = {
      {"terminator", std::string(2, '\0'), 4},
      {"terminator and bytes after it", std::string(2, '\0') + "after", 4},
      {"no terminator", "", 4},
      {"a damaged record", std::string("\x07\x00rest", 6), 4},
      {"a message cut off by the end of the file", cut_bytes.substr(0, cut_bytes.size() - 3), 5},
  };
  for (const auto& c : cases) {
    PacketBuilder packet;
    packet.AddNumbered(4).Raw(c.tail);
    TempDir dir;
    const CopyOutcome outcome = Split(dir, packet.Bytes(), {2, 3});
    EXPECT_EQ(outcome.Result, CopyOutcome::kDone) << c.name;
    EXPECT_EQ(outcome.Messages, c.messages) << c.name;
    EXPECT_EQ(ReadFile(dir / "kept"), packet.Only({1, 4})) << c.name;
    EXPECT_EQ(ReadFile(dir / "moved"), packet.MovedOut({2, 3})) << c.name;
  }
}

TEST(SplitPacket, WithoutAMovedCopyTheSelectedMessagesAreLeftOut) {
  PacketBuilder packet;
  packet.AddNumbered(3).Terminator();
  TempDir dir;
  EXPECT_EQ(Split(dir, packet.Bytes(), {1, 3}, false).Result, CopyOutcome::kDone);
  EXPECT_EQ(ReadFile(dir / "kept"), packet.Only({2}));
  EXPECT_EQ(ReadFile(dir / "moved"), "");
}

TEST(SplitPacket, AFileShorterThanAHeaderIsNoPacket) {
  TempDir dir;
  EXPECT_EQ(Split(dir, std::string(57, 'x'), {1}).Result, CopyOutcome::kNoPacket);
}

// A source that grows shorter while it is copied (another program cut it) fails the copy,
// naming the source, although no read of it failed.
TEST(SplitPacket, ASourceThatGrowsShorterFailsTheCopy) {
  PacketBuilder packet;
  packet.AddNumbered(3).Terminator();
  TempDir dir;
  const std::string source = dir / "source";
  platform::SetFaultHook([&](platform::Op op, const std::string& path) {
    if (op == platform::Op::kSize && path == source) {
      EXPECT_EQ(::truncate(source.c_str(), 60), 0);
    }
    return 0;
  });
  const CopyOutcome outcome = Split(dir, packet.Bytes(), {2});
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(outcome.Result, CopyOutcome::kReadFailed);
  EXPECT_EQ(outcome.Error.Message(), source + ": Input/output error");
}

TEST(SplitPacket, AFailedWriteNamesTheCopyThatFailed) {
  // Messages longer than a stream's buffer, so that each copy is written while it is made.
  testing_support::Message long_one;
  long_one.Text = std::string(100 * 1024, 'x') + "\r";
  PacketBuilder packet;
  packet.Add(long_one).Add(long_one).Terminator();
  for (const char* failing : {"kept", "moved"}) {
    TempDir dir;
    const std::string target = dir / failing;
    platform::SetFaultHook([&](platform::Op op, const std::string& path) {
      return op == platform::Op::kWrite && path == target ? ENOSPC : 0;
    });
    const CopyOutcome outcome = Split(dir, packet.Bytes(), {2});
    platform::SetFaultHook(nullptr);
    EXPECT_EQ(outcome.Result, CopyOutcome::kWriteFailed) << failing;
    ASSERT_NE(outcome.Failed, nullptr) << failing;
    EXPECT_EQ(outcome.Error.Message(), target + ": No space left on device") << failing;
  }
}

}  // namespace
}  // namespace pak
