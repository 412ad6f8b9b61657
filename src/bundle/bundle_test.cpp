#include "bundle/bundle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bundle_builder.h"
#include "support/files.h"
#include "support/packet_builder.h"

namespace pak {
namespace {

using testing_support::PacketBuilder;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::ZipBytes;
using testing_support::ZipEntry;
using testing_support::ZipOf;

TEST(PlainPacketName, TakesTheLastPartWhenItIsAPlainPacketName) {
  struct {
    const char* entry;
    const char* plain;  // "" when refused
  } cases[] = {
      {"0001F00D.PKT", "0001F00D.PKT"},
      {"0001f00d.pkt", "0001f00d.pkt"},
      {"in/0001F00D.PKT", "0001F00D.PKT"},
      {"../../0001F00D.PKT", "0001F00D.PKT"},
      {"/etc/0001F00D.PKT", "0001F00D.PKT"},
      {"C:\\FIDO\\0001F00D.PKT", "0001F00D.PKT"},
      {"a_b-c~d!e#f%g&h@i^j+k=l$m.Pkt", "a_b-c~d!e#f%g&h@i^j+k=l$m.Pkt"},
      {"..", ""},
      {"../..", ""},
      {".PKT", ""},
      {"..PKT", ""},
      {"a.b.PKT", ""},
      {"x.sift-out.PKT", ""},
      {"a b.PKT", ""},
      {"a\n.PKT", ""},
      {"a\x1b[2J.PKT", ""},
      {"\xc3\xa9.PKT", ""},
      {"0001F00D.PKT/", ""},
      {"0001F00D.PK", ""},
      {"0001F00D.PKTX", ""},
      {"", ""},
  };
  const std::string longest = std::string(64, 'a') + ".pkt";
  const std::string too_long = std::string(65, 'a') + ".pkt";
  EXPECT_EQ(PlainPacketName(longest), longest);
  EXPECT_EQ(PlainPacketName(too_long), "");
  for (const auto& c : cases) {
    EXPECT_EQ(PlainPacketName(c.entry), c.plain) << c.entry;
  }
}

// Reads every entry of a bundle held in a file.
struct Read {
  bool Opened = false;
  std::vector<BundleEntry> Entries;
  std::vector<std::string> Data;  // of each entry, through its stream
  bool AllEnded = true;           // each file's data ended where its stream ended
  std::string Error;
};

Read ReadBundle(const std::string& path) {
  Read read;
  platform::File file;
  EXPECT_TRUE(platform::File::Open(path, platform::OpenMode::kReadPacket, &file).Ok());
  BundleReader reader;
  read.Opened = reader.Open(file, 1024);
  BundleEntry entry;
  while (read.Opened && reader.Next(&entry)) {
    std::unique_ptr<BufferedStream> stream = reader.EntryStream("x", 100);
    std::string data;
    for (;;) {
      uint8_t byte = stream->ReadByte();
      if (stream->Failed()) break;
      data.push_back(static_cast<char>(byte));
    }
    if (entry.Type == BundleEntry::kPacket || entry.Type == BundleEntry::kOther) {
      read.AllEnded = read.AllEnded && reader.AtEndOfEntry();
    }
    read.Entries.push_back(entry);
    read.Data.push_back(data);
  }
  read.Error = reader.Error();
  return read;
}

TEST(BundleReader, ReadsEveryEntryWithItsKindAndData) {
  TempDir dir;
  const std::string packet = PacketBuilder().AddNumbered(3).Terminator().Bytes();
  WriteFile(dir / "b.mo0", ZipBytes({{"0001.PKT", packet},
                                     {"sub/../0002.pkt", packet + "tail", 0, ZipEntry::kFile, true},
                                     {"README.TXT", "hello"},
                                     {"a.b.PKT", packet},
                                     {"0003.pkt", "", 100000}}));
  Read read = ReadBundle(dir / "b.mo0");
  ASSERT_TRUE(read.Opened) << read.Error;
  EXPECT_EQ(read.Error, "");
  EXPECT_TRUE(read.AllEnded);
  ASSERT_EQ(read.Entries.size(), 5u);
  const BundleEntry::Kind kinds[] = {BundleEntry::kPacket, BundleEntry::kPacket,
                                     BundleEntry::kOther, BundleEntry::kRefused,
                                     BundleEntry::kPacket};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(read.Entries[i].Type, kinds[i]) << i;
  EXPECT_EQ(read.Entries[0].PacketName, "0001.PKT");
  EXPECT_EQ(read.Entries[1].PacketName, "0002.pkt");
  EXPECT_EQ(read.Entries[1].Name, "sub/../0002.pkt");
  EXPECT_EQ(read.Data[0], packet);
  EXPECT_EQ(read.Data[1], packet + "tail");
  EXPECT_EQ(read.Data[2], "hello");
  EXPECT_EQ(read.Data[4], std::string(100000, '\0'));
  EXPECT_EQ(read.Entries[0].Size, packet.size());
  EXPECT_EQ(read.Entries[4].Size, 100000u);
}

TEST(BundleReader, SaysWhyAFileIsNoBundleOrADamagedOne) {
  TempDir dir;
  const std::string packet = PacketBuilder().AddNumbered(200).Terminator().Bytes();
  const std::string zip = ZipOf({{"0001.PKT", packet}, {"0002.PKT", packet}});
  std::string damaged = zip;
  damaged[zip.size() / 4] = static_cast<char>(damaged[zip.size() / 4] ^ 0x55);
  struct {
    const char* name;
    std::string bytes;
    bool looks;  // like a bundle, by its first bytes
    bool opens;
    std::string why;  // the error once every entry was read
  } cases[] = {
      {"empty", "", false, false, "it is empty"},
      {"text", "hello, this is no archive\n", false, false,
       "no end record: it is no ZIP archive, or one cut short"},
      {"a packet", packet, false, false, "no end record: it is no ZIP archive, or one cut short"},
      {"cut short", zip.substr(0, zip.size() / 2), true, false,
       "no end record: it is no ZIP archive, or one cut short"},
      {"a byte of data changed", damaged, true, true, "entry 0001.PKT has damaged compressed data"},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "b.mo0", c.bytes);
    EXPECT_EQ(LooksLikeBundle(dir / "b.mo0"), c.looks) << c.name;
    Read read = ReadBundle(dir / "b.mo0");
    EXPECT_EQ(read.Opened, c.opens) << c.name;
    EXPECT_EQ(read.Error, c.why) << c.name;
  }
  platform::File file;
  WriteFile(dir / "b.mo0", "");
  ASSERT_TRUE(platform::File::Open(dir / "b.mo0", platform::OpenMode::kReadPacket, &file).Ok());
  BundleReader reader;
  EXPECT_FALSE(reader.Open(file, 1024));
  EXPECT_TRUE(reader.Empty());
}

TEST(BundleReader, GoesToAnyEntryAndReadsItFromAnyOffset) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 5; ++i) {
    files.emplace_back("000" + std::to_string(i) + ".PKT",
                       std::string(100000, static_cast<char>('a' + i)) + "end");
  }
  WriteFile(dir / "b.mo0", ZipOf(files));
  platform::File file;
  ASSERT_TRUE(platform::File::Open(dir / "b.mo0", platform::OpenMode::kReadPacket, &file).Ok());
  BundleReader reader;
  ASSERT_TRUE(reader.Open(file, 4096));
  BundleEntry entry;
  ASSERT_TRUE(reader.SkipTo(3, &entry));
  EXPECT_EQ(entry.Name, "0003.PKT");
  std::unique_ptr<BufferedStream> stream = reader.EntryStream("b.mo0:0003.PKT", 512);
  ASSERT_TRUE(stream->Seek(100000));
  char end[3];
  ASSERT_TRUE(stream->Read(end, 3));
  EXPECT_EQ(std::string(end, 3), "end");
  EXPECT_EQ(stream->Size(), 100003u);
  stream->Seek(10);
  EXPECT_EQ(stream->ReadByte(), 'd') << "backwards reads the entry again";
  ASSERT_TRUE(reader.SkipTo(1, &entry));
  EXPECT_EQ(reader.Index(), 1u);
  stream = reader.EntryStream("b.mo0:0001.PKT", 512);
  EXPECT_EQ(stream->ReadByte(), 'b');
  ASSERT_TRUE(reader.Next(&entry));
  EXPECT_EQ(entry.Name, "0002.PKT");
  EXPECT_FALSE(reader.SkipTo(5, &entry));
}

}  // namespace
}  // namespace pak
