#include "bundle/zip_inflate.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "support/bundle_builder.h"
#include "support/files.h"

namespace pak {
namespace {

using testing_support::Crc32;
using testing_support::Deflated;
using testing_support::TempDir;
using testing_support::WriteFile;

// Text that deflates well, and bytes that do not, so that blocks of every kind occur.
std::string Sample(size_t size) {
  std::mt19937 random(7);
  std::string bytes;
  while (bytes.size() < size) {
    bytes += "AREA:TEST\rHello, this is message " + std::to_string(random() % 1000) + ".\r";
    for (int i = 0; i < 20; ++i) bytes += static_cast<char>(random());
  }
  bytes.resize(size);
  return bytes;
}

ZipMember Member(const std::string& stored, const std::string& data, uint16_t method) {
  ZipMember member;
  member.Name = "0000f001.pkt";
  member.Method = method;
  member.Crc = Crc32(data);
  member.CompressedSize = stored.size();
  member.Size = data.size();
  member.DataOffset = 5;  // after a few bytes of something else
  return member;
}

struct Outcome {
  std::string Data;
  bool Ok = false;
  std::string Error;
};

// Reads the member from the file in reads of chunk bytes, inflating it whole or as a stream.
Outcome ReadAll(platform::File& file, const ZipMember& member, bool whole, size_t chunk) {
  ZipMemberReader reader(1024, whole);
  reader.Start(file, member);
  Outcome outcome;
  std::string block(chunk, '\0');
  for (;;) {
    size_t got = 0;
    if (!reader.Read(block.data(), chunk, &got)) {
      outcome.Error = reader.Error();
      return outcome;
    }
    if (got == 0) break;
    outcome.Data.append(block, 0, got);
  }
  outcome.Ok = true;
  EXPECT_EQ(reader.Position(), member.Size);
  return outcome;
}

class ZipMemberReaderTest : public ::testing::Test {
 protected:
  // The file that holds stored at offset 5.
  platform::File& FileOf(const std::string& stored) {
    WriteFile(dir_ / "b.zip", "12345" + stored);
    EXPECT_TRUE(platform::File::Open(dir_ / "b.zip", platform::OpenMode::kRead, &file_).Ok());
    return file_;
  }
  TempDir dir_;
  platform::File file_;
};

TEST_F(ZipMemberReaderTest, GivesTheDataOfGoodMembersBothWays) {
  for (size_t size : {0, 1, 100, 70000, 300000}) {
    const std::string data = Sample(size);
    for (uint16_t method : {kZipStored, kZipDeflated}) {
      const std::string stored = method == kZipStored ? data : Deflated(data);
      platform::File& file = FileOf(stored);
      const ZipMember member = Member(stored, data, method);
      for (bool whole : {true, false}) {
        for (size_t chunk : {1, 7, 4096, 100000}) {
          if (chunk == 1 && size > 1000) continue;
          const Outcome outcome = ReadAll(file, member, whole, chunk);
          EXPECT_TRUE(outcome.Ok) << size << " " << method << " " << whole << " " << outcome.Error;
          EXPECT_EQ(outcome.Data, data) << size << " " << method << " " << whole << " " << chunk;
        }
      }
    }
  }
}

// Every way in which a member's data can disagree with what the archive declares, with
// the reason in each way of inflating; the member's last bytes never come.
TEST_F(ZipMemberReaderTest, RefusesDataThatIsNotWhatTheArchiveDeclares) {
  const std::string data = Sample(50000);
  const std::string deflated = Deflated(data);
  struct {
    const char* name;
    std::string stored;
    uint16_t method;
    std::function<void(ZipMember&)> change;
    std::string whole_why, stream_why;
  } cases[] = {
      {"a bad CRC-32", deflated, kZipDeflated, [](ZipMember& m) { m.Crc ^= 1; }, "has a bad CRC-32",
       "has a bad CRC-32"},
      {"a bad CRC-32, stored", data, kZipStored, [](ZipMember& m) { m.Crc ^= 0x80000000; },
       "has a bad CRC-32", "has a bad CRC-32"},
      {"more than declared", deflated, kZipDeflated, [](ZipMember& m) { m.Size = 1000; },
       "holds more than its declared 1000 bytes", "holds more than its declared 1000 bytes"},
      {"one byte more than declared", deflated, kZipDeflated, [](ZipMember& m) { m.Size -= 1; },
       "holds more than its declared 49999 bytes", "holds more than its declared 49999 bytes"},
      {"less than declared", deflated, kZipDeflated, [](ZipMember& m) { m.Size += 1; },
       "holds less than its declared 50001 bytes", "holds less than its declared 50001 bytes"},
      {"data after the stream", deflated + "tail", kZipDeflated, [](ZipMember&) {},
       "has data after the end of its compressed stream",
       "has data after the end of its compressed stream"},
      {"a stream cut short", deflated.substr(0, deflated.size() - 10), kZipDeflated,
       [](ZipMember&) {}, "has damaged compressed data",
       "has compressed data that ends before its stream does"},
      {"no deflate stream at all", std::string(300, '\xff'), kZipDeflated, [](ZipMember&) {},
       "has damaged compressed data", "has damaged compressed data"},
      {"a file cut short", deflated, kZipDeflated, [](ZipMember& m) { m.CompressedSize += 100; },
       "is cut short", "is cut short"},
  };
  for (const auto& c : cases) {
    platform::File& file = FileOf(c.stored);
    ZipMember member = Member(c.stored, data, c.method);
    c.change(member);
    for (bool whole : {true, false}) {
      const Outcome outcome = ReadAll(file, member, whole, 4096);
      EXPECT_FALSE(outcome.Ok) << c.name << " " << whole;
      EXPECT_EQ(outcome.Error, whole && c.method == kZipDeflated ? c.whole_why : c.stream_why)
          << c.name << " " << whole;
      EXPECT_LT(outcome.Data.size(), std::min<uint64_t>(member.Size, data.size()))
          << c.name << " " << whole;
    }
  }
}

TEST_F(ZipMemberReaderTest, ABombStopsAtItsDeclaredSize) {
  const std::string zeros(64 << 20, '\0');
  const std::string deflated = Deflated(zeros);
  platform::File& file = FileOf(deflated);
  ZipMember member = Member(deflated, zeros, kZipDeflated);
  member.Size = 1000;
  for (bool whole : {true, false}) {
    ZipMemberReader reader(1024, whole);
    reader.Start(file, member);
    char block[4096];
    size_t got = 0;
    EXPECT_FALSE(reader.Read(block, sizeof block, &got)) << whole;
    EXPECT_EQ(reader.Error(), "holds more than its declared 1000 bytes");
    EXPECT_LE(reader.Position(), 1000u);
  }
}

TEST_F(ZipMemberReaderTest, StartsAMemberAgain) {
  const std::string data = Sample(100000);
  const std::string deflated = Deflated(data);
  platform::File& file = FileOf(deflated);
  const ZipMember member = Member(deflated, data, kZipDeflated);
  for (bool whole : {true, false}) {
    ZipMemberReader reader(1024, whole);
    reader.Start(file, member);
    std::string first(30000, '\0');
    size_t got = 0;
    ASSERT_TRUE(reader.Read(first.data(), first.size(), &got));
    reader.Rewind();
    EXPECT_EQ(reader.Position(), 0u);
    std::string again(data.size(), '\0');
    size_t total = 0;
    while (reader.Read(again.data() + total, again.size() - total, &got) && got > 0) total += got;
    EXPECT_EQ(total, data.size()) << whole;
    EXPECT_EQ(again, data) << whole;
  }
}

}  // namespace
}  // namespace pak
