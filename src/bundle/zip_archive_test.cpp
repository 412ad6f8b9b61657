#include "bundle/zip_archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/bundle_builder.h"
#include "support/files.h"

namespace pak {
namespace {

using testing_support::DataDescriptor;
using testing_support::ExtraField;
using testing_support::RawZip;
using testing_support::RawZipEntry;
using testing_support::TempDir;
using testing_support::UnicodePathField;
using testing_support::WriteFile;
using testing_support::ZipEntry;
using testing_support::ZipLayout;

ZipLimits Limits() {
  ZipLimits limits;
  limits.MaxEntries = 1000;
  limits.MaxDirectory = 1000 * 1024;
  limits.MaxTotalSize = 1ull << 30;
  return limits;
}

ZipArchive Read(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir / "b.zip", bytes);
  platform::File file;
  EXPECT_TRUE(platform::File::Open(dir / "b.zip", platform::OpenMode::kRead, &file).Ok());
  return ReadZipArchive(file, bytes.size(), Limits());
}

// Two entries as zip writes them: a deflated packet and a stored one.
RawZip TwoEntries() {
  return ZipLayout({{"0000f001.pkt", std::string(300, 'a') + "first packet"},
                    {"0000f002.pkt", "second packet", 0, ZipEntry::kFile, true}});
}

// Turns the first entry into one with a data descriptor, as a zip that writes to a pipe
// makes it: zeros in the local header, the values after the data.
void WithDescriptor(RawZipEntry& e, bool signature) {
  e.Flags |= 8;
  e.LocalCrc = e.LocalCompressedSize = e.LocalSize = 0;
  e.Descriptor = DataDescriptor(e.Crc, e.CompressedSize, e.Size, signature);
}

TEST(ReadZipArchive, TakesPlainArchivesWithEveryEntryWhereItsDataIs) {
  struct {
    const char* name;
    std::function<void(RawZip&)> change;
  } cases[] = {
      {"as zip writes it", [](RawZip&) {}},
      {"a data descriptor with its signature",
       [](RawZip& z) { WithDescriptor(z.Entries[0], true); }},
      {"a data descriptor without", [](RawZip& z) { WithDescriptor(z.Entries[0], false); }},
      {"the values also in the local header",
       [](RawZip& z) {
         WithDescriptor(z.Entries[0], true);
         z.Entries[0].LocalCrc.reset();
         z.Entries[0].LocalSize.reset();
       }},
      {"a comment", [](RawZip& z) { z.Comment = "Packed by a mailer; PK\x03\x04 is fine here"; }},
      {"made on DOS",
       [](RawZip& z) {
         for (RawZipEntry& e : z.Entries) {
           e.MadeBy = 0x0014;
           e.External = 0x21;
         }
       }},
      {"a Unicode path field that names it the same",
       [](RawZip& z) {
         z.Entries[0].Extra = UnicodePathField("0000f001.pkt", "0000f001.pkt");
         z.Entries[0].LocalExtra = z.Entries[0].Extra;
       }},
      {"the UTF-8 flag on an ASCII name", [](RawZip& z) { z.Entries[1].Flags = 0x0800; }},
      {"time fields in the headers, not alike",
       [](RawZip& z) {
         z.Entries[0].Extra = ExtraField(0x5455, std::string("\x03\x00\x00\x00\x00", 5));
         z.Entries[0].LocalExtra =
             ExtraField(0x5455, std::string("\x03\x01\x02\x03\x04\x05\x06\x07\x08", 9)) +
             ExtraField(0x7875, std::string("\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00", 11));
       }},
      {"an entry comment", [](RawZip& z) { z.Entries[1].Comment = "a second packet"; }},
      {"a directory part", [](RawZip& z) { z.Entries[0].Name = "in/sub/0000f001.pkt"; }},
  };
  for (const auto& c : cases) {
    RawZip zip = TwoEntries();
    c.change(zip);
    const std::string bytes = zip.Bytes();
    const ZipArchive archive = Read(bytes);
    ASSERT_EQ(archive.Refusal, "") << c.name;
    ASSERT_EQ(archive.Members.size(), 2u) << c.name;
    for (size_t i = 0; i < 2; ++i) {
      const RawZipEntry& e = zip.Entries[i];
      const ZipMember& m = archive.Members[i];
      EXPECT_EQ(m.Name, e.Name) << c.name;
      EXPECT_EQ(m.Method, e.Method) << c.name;
      EXPECT_EQ(m.Crc, e.Crc) << c.name;
      EXPECT_EQ(m.Size, e.Size) << c.name;
      ASSERT_EQ(m.CompressedSize, e.Data.size()) << c.name;
      EXPECT_EQ(bytes.substr(m.DataOffset, m.CompressedSize), e.Data) << c.name << " " << i;
    }
  }
  EXPECT_EQ(Read(RawZip().Bytes()).Refusal, "") << "no entries at all";
  EXPECT_TRUE(Read(RawZip().Bytes()).Members.empty());
}

// Each way in which an archive can be read as something else than what the central
// directory and the local headers agree on, or hide something from a reader, with the
// reason given.
TEST(ReadZipArchive, RefusesWhatAnotherReaderCouldTakeOtherwise) {
  const RawZip base = TwoEntries();
  const RawZipEntry& a = base.Entries[0];
  struct {
    const char* name;
    std::function<void(RawZip&)> change;
    std::string why;
  } cases[] = {
      // The end record and where it puts the central directory.
      {"bytes after the end record", [](RawZip& z) { z.After = "junk"; },
       "4 bytes after its end record"},
      {"a comment shorter than its length", [](RawZip& z) { z.CommentLength = 10; },
       "its end record's comment runs past the end of the file"},
      {"an end record in the comment, which unzip takes",
       [](RawZip& z) {
         RawZip inner = z;
         inner.Comment.clear();
         const std::string bytes = inner.Bytes();
         z.Comment = bytes.substr(bytes.size() - 22);
       },
       "22 bytes between its central directory and its end record"},
      {"an end record's signature in the last bytes", [](RawZip& z) { z.Comment = "xyPK\x05\x06"; },
       "a second end record in its last bytes"},
      {"a ZIP64 locator",
       [](RawZip& z) { z.AfterDirectory = std::string("PK\x06\x07", 4) + std::string(16, '\0'); },
       "it has ZIP64 records, which this program does not read"},
      {"a ZIP64 count", [](RawZip& z) { z.EntryCount = 0xFFFF; },
       "it has ZIP64 records, which this program does not read"},
      {"another disk", [](RawZip& z) { z.Disk = 1; }, "it spans several disks"},
      {"fewer entries on this disk", [](RawZip& z) { z.EntriesOnDisk = 1; },
       "it spans several disks"},
      {"an entry on another disk", [](RawZip& z) { z.Entries[1].Disk = 1; },
       "it spans several disks"},
      {"too many entries", [](RawZip& z) { z.EntryCount = z.EntriesOnDisk = 1001; },
       "its end record counts 1001 entries, more than 1000"},
      {"too large a central directory", [](RawZip& z) { z.DirectorySize = 2 << 20; },
       "its central directory of 2097152 bytes is larger than 1000 KB"},
      {"a central directory size too small, which hides entries",
       [](RawZip& z) { z.DirectorySize = 46 + 12; },
       "58 bytes between its central directory and its end record"},
      {"a central directory size too large", [](RawZip& z) { z.DirectorySize = 1000; },
       "its end record gives a central directory that runs past it"},
      {"a count too small, which hides entries",
       [](RawZip& z) { z.EntryCount = z.EntriesOnDisk = 1; },
       "its central directory holds more than the 1 entries its end record counts"},
      {"a count too large", [](RawZip& z) { z.EntryCount = z.EntriesOnDisk = 3; },
       "its central directory does not hold the 3 entries its end record counts"},
      // Where the entries' data is.
      {"data before the archive", [](RawZip& z) { z.Before = "MZ self-extracting stub"; },
       "23 bytes before its first entry"},
      {"data before the archive, with offsets of the archive alone",
       [&a](RawZip& z) {
         z.Before = "MZ self-extracting stub";
         z.Entries[0].Offset = 0;
         z.Entries[1].Offset = static_cast<uint32_t>(30 + 12 + a.Data.size());
         z.DirectoryOffset = static_cast<uint32_t>(30 + 12 + a.Data.size() + 30 + 12 + 13);
       },
       "23 bytes between its central directory and its end record"},
      {"a gap between entries", [](RawZip& z) { z.Entries[0].Descriptor = "gap!"; },
       "4 bytes between entries 0000f001.pkt and 0000f002.pkt"},
      {"overlapping entries", [](RawZip& z) { z.Entries[1].Offset = 0; },
       "entry 0000f002.pkt overlaps entry 0000f001.pkt"},
      {"data after the last entry", [](RawZip& z) { z.BeforeDirectory = "x"; },
       "1 bytes between its last entry and its central directory"},
      {"no local header at the first offset",
       [](RawZip& z) {
         z.Before = std::string(40, 'x');
         z.Entries[0].Offset = 0;
       },
       "entry 0000f001.pkt has no local header where the central directory says"},
      {"data that runs into the central directory",
       [](RawZip& z) { z.Entries[1].CompressedSize = z.Entries[1].Size = 5000; },
       "entry 0000f002.pkt runs into the central directory"},
      // The two headers of an entry.
      {"a local name that differs", [](RawZip& z) { z.Entries[0].LocalName = "readme.txt"; },
       "entry 0000f001.pkt has a local header that names it readme.txt"},
      {"a central name that differs",
       [](RawZip& z) {
         z.Entries[0].LocalName = "0000f001.pkt";
         z.Entries[0].Name = "readme.txt";
       },
       "entry readme.txt has a local header that names it 0000f001.pkt"},
      {"a Unicode path field that differs",
       [](RawZip& z) {
         z.Entries[0].Name = "readme.txt";
         z.Entries[0].Extra = UnicodePathField("readme.txt", "0000f009.pkt");
       },
       "entry readme.txt has a Unicode path field that names it 0000f009.pkt"},
      {"a Unicode path field only in the local header",
       [](RawZip& z) { z.Entries[0].LocalExtra = UnicodePathField("0000f001.pkt", "x.pkt"); },
       "entry 0000f001.pkt has a Unicode path field that names it x.pkt"},
      {"local flags that differ", [](RawZip& z) { z.Entries[0].LocalFlags = 2; },
       "entry 0000f001.pkt has a local header that disagrees with the central directory on its "
       "flags"},
      {"a local method that differs", [](RawZip& z) { z.Entries[1].LocalMethod = 8; },
       "entry 0000f002.pkt has a local header that disagrees with the central directory on its "
       "method"},
      {"a local CRC-32 that differs", [&a](RawZip& z) { z.Entries[0].LocalCrc = a.Crc ^ 1; },
       "entry 0000f001.pkt has a local header that disagrees with the central directory on its "
       "CRC-32 or its sizes"},
      {"a local size that differs", [&a](RawZip& z) { z.Entries[0].LocalSize = a.Size - 1; },
       "entry 0000f001.pkt has a local header that disagrees with the central directory on its "
       "CRC-32 or its sizes"},
      {"a data descriptor that differs",
       [&a](RawZip& z) {
         WithDescriptor(z.Entries[0], true);
         z.Entries[0].Descriptor = DataDescriptor(a.Crc, a.CompressedSize, a.Size + 1);
       },
       "entry 0000f001.pkt has a data descriptor that disagrees with the central directory"},
      {"a data descriptor missing",
       [](RawZip& z) {
         WithDescriptor(z.Entries[0], true);
         z.Entries[0].Descriptor.clear();
       },
       "entry 0000f001.pkt has a data descriptor that disagrees with the central directory"},
      // What an entry is.
      {"a name with a byte outside ASCII",
       [](RawZip& z) {
         z.Entries[0].Name = "000f00\xc3\xa9.pkt";
         z.Entries[0].Flags = z.Entries[0].LocalFlags.emplace(0x0800);
       },
       "entry 000f00\xc3\xa9.pkt has a byte outside plain ASCII in its name"},
      {"a name with a control byte", [](RawZip& z) { z.Entries[0].Name = "0000f0\n1.pkt"; },
       "entry 0000f0\n1.pkt has a byte outside plain ASCII in its name"},
      {"a name with a backslash", [](RawZip& z) { z.Entries[0].Name = "in\\0000f001.pkt"; },
       "entry in\\0000f001.pkt has a backslash in its name, which unzip programs read in different "
       "ways"},
      {"no name", [](RawZip& z) { z.Entries[1].Name.clear(); }, "entry 2 has no name"},
      {"a name longer than a file's",
       [](RawZip& z) { z.Entries[1].Name = std::string(252, 'x') + ".pkt"; },
       "entry 2 has a name of 256 bytes, longer than any file name"},
      {"a directory by its name", [](RawZip& z) { z.Entries[1].Name = "0000f002.pkt/"; },
       "entry 0000f002.pkt/ is a directory"},
      {"a directory by its Unix mode", [](RawZip& z) { z.Entries[0].External = 040755u << 16; },
       "entry 0000f001.pkt is a directory"},
      {"a directory by its DOS attributes",
       [](RawZip& z) {
         z.Entries[0].MadeBy = 0x0014;
         z.Entries[0].External = 0x10;
       },
       "entry 0000f001.pkt is a directory"},
      {"a link", [](RawZip& z) { z.Entries[1].External = 0120777u << 16; },
       "entry 0000f002.pkt is a symbolic link"},
      {"a link made on DOS",
       [](RawZip& z) {
         z.Entries[1].MadeBy = 0x0014;
         z.Entries[1].External = 0120777u << 16 | 0x20;
       },
       "entry 0000f002.pkt is a symbolic link"},
      {"a FIFO", [](RawZip& z) { z.Entries[1].External = 010644u << 16; },
       "entry 0000f002.pkt is no regular file (Unix mode 0x11a4)"},
      {"a volume label", [](RawZip& z) { z.Entries[1].External = 0x08; },
       "entry 0000f002.pkt is no regular file (DOS attributes 0x0008)"},
      {"a Windows reparse point", [](RawZip& z) { z.Entries[1].External = 0x420; },
       "entry 0000f002.pkt is no regular file (DOS attributes 0x0420)"},
      // How its data is written.
      {"encrypted", [](RawZip& z) { z.Entries[0].Flags = 1; }, "entry 0000f001.pkt is encrypted"},
      {"a flag of its own", [](RawZip& z) { z.Entries[0].Flags = 0x20; },
       "entry 0000f001.pkt has flags 0x0020 that this program does not read"},
      {"Deflate64", [](RawZip& z) { z.Entries[0].Method = 9; },
       "entry 0000f001.pkt is compressed by method 9, which this program does not read"},
      {"implode", [](RawZip& z) { z.Entries[0].Method = 6; },
       "entry 0000f001.pkt is compressed by method 6, which this program does not read"},
      {"bzip2", [](RawZip& z) { z.Entries[0].Method = 12; },
       "entry 0000f001.pkt is compressed by method 12, which this program does not read"},
      {"ZIP64 sizes", [](RawZip& z) { z.Entries[0].CompressedSize = 0xFFFFFFFF; },
       "entry 0000f001.pkt has ZIP64 fields, which this program does not read"},
      {"a ZIP64 extra field",
       [](RawZip& z) { z.Entries[0].Extra = ExtraField(1, std::string(16, '\0')); },
       "entry 0000f001.pkt has ZIP64 fields, which this program does not read"},
      {"a damaged extra field", [](RawZip& z) { z.Entries[0].LocalExtra = "\x01"; },
       "entry 0000f001.pkt has a damaged extra field"},
      {"an extra field longer than there is",
       [](RawZip& z) { z.Entries[0].Extra = ExtraField(0x5455, "abc").substr(0, 5); },
       "entry 0000f001.pkt has a damaged extra field"},
      {"stored with a data descriptor", [](RawZip& z) { WithDescriptor(z.Entries[1], true); },
       "entry 0000f002.pkt is stored with a data descriptor, which a streaming reader cannot "
       "delimit"},
      {"stored with two sizes", [](RawZip& z) { z.Entries[1].Size += 1; },
       "entry 0000f002.pkt is stored, but its two sizes differ"},
      {"more than the limit in all",
       [](RawZip& z) { z.Entries[0].Size = z.Entries[0].LocalSize.emplace(1u << 30); },
       "its entries add up to more than 1 GB"},
  };
  for (const auto& c : cases) {
    RawZip zip = base;
    c.change(zip);
    const ZipArchive archive = Read(zip.Bytes());
    EXPECT_EQ(archive.Refusal, c.why) << c.name;
    EXPECT_TRUE(archive.Members.empty()) << c.name;
    EXPECT_FALSE(archive.NoEndRecord) << c.name;
  }
}

TEST(ReadZipArchive, SaysWhenThereIsNoArchiveAtAll) {
  const std::string zip = TwoEntries().Bytes();
  for (const std::string& bytes :
       {std::string("PK"), std::string("This is no archive, it is a text of some length."),
        zip.substr(0, zip.size() - 1), zip.substr(0, zip.size() / 2)}) {
    const ZipArchive archive = Read(bytes);
    EXPECT_TRUE(archive.NoEndRecord) << bytes.size();
    EXPECT_EQ(archive.Refusal, "no end record: it is no ZIP archive, or one cut short");
  }
}

}  // namespace
}  // namespace pak
