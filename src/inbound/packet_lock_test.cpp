#include "inbound/packet_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "support/files.h"

namespace pak {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// How the packet differs from what was locked once another program has been at it, and
// whether it may still be changed as the packet that was read.
TEST(LockedPacket, TellsHowThePacketDiffersFromWhatWasLocked) {
  const struct {
    const char* name;
    std::function<void(const std::string& path)> change;
    LockedPacket::Change compared;
    int unchanged;  // the errno of CheckUnchanged
  } cases[] = {
      {"left alone", [](const std::string&) {}, LockedPacket::kUnchanged, 0},
      {"appended to", [](const std::string& path) { WriteFile(path, "packet, and more"); },
       LockedPacket::kGrown, ESTALE},
      {"replaced",
       [](const std::string& path) {
         WriteFile(path + ".new", "packet");
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       LockedPacket::kReplaced, ESTALE},
      {"removed", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); },
       LockedPacket::kRemoved, ENOENT},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "p.pkt";
    WriteFile(path, "packet");
    LockedPacket packet;
    ASSERT_EQ(packet.Open(path), LockedPacket::kLocked) << c.name;
    c.change(path);
    EXPECT_EQ(packet.Compare(), c.compared) << c.name;
    EXPECT_EQ(packet.CheckUnchanged().Errno(), c.unchanged) << c.name;
  }
}

// The lock belongs to the file, not to its name: a packet renamed while it is held is still
// held under its new name, and a new file under the old name is not.
TEST(LockedPacket, TheLockFollowsTheFileThroughARename) {
  TempDir dir;
  WriteFile(dir / "p.pkt", "packet");
  LockedPacket held;
  ASSERT_EQ(held.Open(dir / "p.pkt"), LockedPacket::kLocked);
  ASSERT_EQ(::rename((dir / "p.pkt").c_str(), (dir / "p.sft").c_str()), 0);
  WriteFile(dir / "p.pkt", "a new packet");
  LockedPacket other;
  EXPECT_EQ(other.Open(dir / "p.pkt"), LockedPacket::kLocked);
  other.Release();
  platform::File renamed;
  ASSERT_TRUE(platform::File::Open(dir / "p.sft", platform::OpenMode::kRead, &renamed).Ok());
  EXPECT_EQ(renamed.TryLock().Errno(), EWOULDBLOCK);
  held.Release();
  EXPECT_TRUE(renamed.TryLock().Ok());
}

TEST(LockedPacket, WhatCannotBeLockedSaysWhy) {
  TempDir dir;
  ::mkdir((dir / "directory").c_str(), 0755);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  const struct {
    const char* name;
    LockedPacket::Result result;
    int error;
  } cases[] = {
      {"missing", LockedPacket::kGone, ENOENT},
      {"directory", LockedPacket::kFailed, EISDIR},
      {"fifo", LockedPacket::kFailed, EINVAL},  // at once: no wait for a writer
  };
  for (const auto& c : cases) {
    LockedPacket packet;
    EXPECT_EQ(packet.Open(dir / c.name), c.result) << c.name;
    EXPECT_EQ(packet.Error().Errno(), c.error) << c.name;
    EXPECT_EQ(packet.Error().Path(), dir / c.name) << c.name;
  }
}

// Every reader reads the packet from its start, whatever was read before.
TEST(LockedPacket, EachReaderStartsAtTheBeginning) {
  TempDir dir;
  WriteFile(dir / "p.pkt", "packet bytes");
  LockedPacket packet;
  ASSERT_EQ(packet.Open(dir / "p.pkt"), LockedPacket::kLocked);
  for (int k = 0; k < 2; ++k) {
    std::unique_ptr<BufferedStream> reader = packet.Reader(4);
    char bytes[6] = {};
    ASSERT_TRUE(reader->Read(bytes, 6)) << k;
    EXPECT_EQ(std::string(bytes, 6), "packet") << k;
  }
}

}  // namespace
}  // namespace pak
