#include "support/hostile_bundles.h"

#include <functional>

#include "support/bundle_builder.h"

namespace testing_support {
namespace {

constexpr char kBadName[] = "0000f001.pkt";
constexpr char kGoodName[] = "0000f002.pkt";

// The local header and data of the entry, as they would begin an archive of it alone.
std::string LocalPart(const RawZipEntry& entry) {
  RawZip alone;
  alone.Entries.push_back(entry);
  alone.Entries[0].Offset.reset();
  const std::string bytes = alone.Bytes();
  const size_t name = entry.LocalName.value_or(entry.Name).size();
  return bytes.substr(
      0, 30 + name + entry.LocalExtra.size() + entry.Data.size() + entry.Descriptor.size());
}

RawZipEntry File(const std::string& name, const std::string& bytes, bool stored = false) {
  return ZipLayout({{name, bytes, 0, ZipEntry::kFile, stored}}).Entries[0];
}

RawZip Of(std::vector<RawZipEntry> entries) {
  RawZip zip;
  zip.Entries = std::move(entries);
  return zip;
}

std::string Entry(const std::string& name, const std::string& why) {
  return "entry " + name + " " + why;
}

}  // namespace

std::vector<HostileBundle> HostileBundles(const std::string& good, const std::string& bad,
                                          const std::string& link_target) {
  const RawZipEntry g = File(kGoodName, good);
  const RawZipEntry b = File(kBadName, bad);
  std::vector<HostileBundle> bundles;
  auto add = [&bundles](const std::string& name, const RawZip& zip, const std::string& why,
                        bool smuggles = true) {
    bundles.push_back(HostileBundle{name, zip.Bytes(), why, smuggles});
  };
  auto changed = [&](const RawZipEntry& entry, const std::function<void(RawZipEntry&)>& change) {
    RawZipEntry copy = entry;
    change(copy);
    return copy;
  };

  // Names that another reading of the archive takes for another.
  add("local-name-differs", Of({g, changed(b, [](RawZipEntry& e) { e.LocalName = "readme.txt"; })}),
      Entry(kBadName, "has a local header that names it readme.txt"));
  add("unicode-path",
      Of({g, changed(b,
                     [](RawZipEntry& e) {
                       e.Name = "readme.txt";
                       e.Extra = UnicodePathField("readme.txt", kBadName);
                     })}),
      Entry("readme.txt", "has a Unicode path field that names it 0000f001.pkt"));
  for (const std::string& name :
       {std::string("000f00\xc3\xa9.pkt"), std::string("0000f00\xff.pkt")}) {
    add(name.find('\xff') != std::string::npos ? "invalid-utf8-name" : "utf8-name",
        Of({g, changed(b,
                       [&name](RawZipEntry& e) {
                         e.Name = name;
                         e.Flags = 0x0800;
                       })}),
        Entry(name, "has a byte outside plain ASCII in its name"));
  }
  // A name that would move the cursor and clear the screen of a sysop who lists it.
  add("control-bytes-in-the-name",
      Of({g, changed(b, [](RawZipEntry& e) { e.Name = "0000f0\x1b[2J1.pkt"; })}),
      Entry("0000f0\x1b[2J1.pkt", "has a byte outside plain ASCII in its name"));
  add("backslash-name", Of({g, changed(b, [](RawZipEntry& e) { e.Name = "in\\0000f001.pkt"; })}),
      Entry("in\\0000f001.pkt",
            "has a backslash in its name, which unzip programs read in different ways"));
  // Entries that are files to one reader and not to another.
  add("directory-by-unix-mode",
      Of({g, changed(b, [](RawZipEntry& e) { e.External = 040755u << 16; })}),
      Entry(kBadName, "is a directory"));
  add("directory-by-dos-attribute",
      Of({g, changed(b,
                     [](RawZipEntry& e) {
                       e.MadeBy = 0x0014;
                       e.External = 0x10;
                     })}),
      Entry(kBadName, "is a directory"));
  RawZipEntry link = File(kBadName, link_target, true);
  link.External = 0120777u << 16;
  add("symbolic-link", Of({g, link}), Entry(kBadName, "is a symbolic link"));
  // Entries that the end record or the central directory hide.
  {
    RawZip zip = Of({g, b});
    zip.DirectorySize = 46 + sizeof kGoodName - 1;
    add("directory-size-too-small", zip,
        "58 bytes between its central directory and its end record");
  }
  {
    RawZip zip = Of({g, b});
    zip.EntryCount = zip.EntriesOnDisk = 1;
    add("count-too-small", zip,
        "its central directory holds more than the 1 entries its end record counts");
  }
  {
    RawZip zip = Of({g});
    zip.Before = LocalPart(b);
    add("hidden-before-the-first-entry", zip,
        std::to_string(zip.Before.size()) + " bytes before its first entry");
  }
  {
    RawZip zip = Of({g});
    zip.BeforeDirectory = LocalPart(b);
    add("hidden-after-the-last-entry", zip,
        std::to_string(zip.BeforeDirectory.size()) +
            " bytes between its last entry and its central directory");
  }
  {
    const std::string first = Of({g}).Bytes();
    add(
        "two-archives-one-after-the-other",
        [&] {
          RawZip zip = Of({b});
          zip.Entries[0].Offset = 0;
          zip.DirectoryOffset = static_cast<uint32_t>(LocalPart(b).size());
          zip.Before = first;
          return zip;
        }(),
        std::to_string(first.size()) + " bytes between its central directory and its end record");
  }
  {
    // An end record in the comment of the real one, with a directory of its own before it:
    // unzip takes the last end record it finds.
    const std::string archive = Of({g}).Bytes();
    RawZip zip = Of({b});
    zip.Before = archive;
    const std::string bytes = zip.Bytes();
    const size_t comment = bytes.size() - archive.size();
    zip.Before[archive.size() - 2] = static_cast<char>(comment & 0xFF);
    zip.Before[archive.size() - 1] = static_cast<char>(comment >> 8);
    add("end-record-in-the-comment", zip,
        std::to_string(archive.size()) + " bytes before its first entry");
  }
  // Entries that cannot be read to their end, or as they say.
  for (const auto& [method, name] : std::vector<std::pair<uint16_t, std::string>>{{9, "deflate64"},
                                                                                  {1, "shrink"},
                                                                                  {2, "reduce"},
                                                                                  {6, "implode"},
                                                                                  {12, "bzip2"},
                                                                                  {14, "lzma"}}) {
    add(name, Of({g, changed(b, [method = method](RawZipEntry& e) { e.Method = method; })}),
        Entry(kBadName, "is compressed by method " + std::to_string(method) +
                            ", which this program does not read"));
  }
  add("bad-crc-in-both-headers", Of({g, changed(b, [](RawZipEntry& e) { e.Crc ^= 1; })}),
      Entry(kBadName, "has a bad CRC-32"));
  add("bad-crc-in-the-central-directory",
      Of({g, changed(b,
                     [](RawZipEntry& e) {
                       e.LocalCrc = e.Crc;
                       e.Crc ^= 1;
                     })}),
      Entry(kBadName,
            "has a local header that disagrees with the central directory on its CRC-32 or its "
            "sizes"));
  add("declared-size-too-small", Of({g, changed(b, [](RawZipEntry& e) { e.Size = 10; })}),
      Entry(kBadName, "holds more than its declared 10 bytes"));
  add("declared-size-too-large", Of({g, changed(b, [](RawZipEntry& e) { e.Size += 1000; })}),
      Entry(kBadName, "holds less than its declared " + std::to_string(b.Size + 1000) + " bytes"));
  add("broken-first-entry", Of({changed(g, [](RawZipEntry& e) { e.Crc ^= 1; }), b}),
      Entry(kGoodName, "has a bad CRC-32"));
  add("data-descriptor-disagrees",
      Of({g, changed(b,
                     [](RawZipEntry& e) {
                       e.Flags = 8;
                       e.LocalCrc = e.LocalCompressedSize = e.LocalSize = 0;
                       e.Descriptor = DataDescriptor(e.Crc, e.CompressedSize, 10);
                     })}),
      Entry(kBadName, "has a data descriptor that disagrees with the central directory"));
  add("stored-with-a-data-descriptor",
      Of({g, changed(File(kBadName, bad, true),
                     [](RawZipEntry& e) {
                       e.Flags = 8;
                       e.LocalCrc = e.LocalCompressedSize = e.LocalSize = 0;
                       e.Descriptor = DataDescriptor(e.Crc, e.CompressedSize, e.Size);
                     })}),
      Entry(kBadName, "is stored with a data descriptor, which a streaming reader cannot delimit"));
  add("encrypted", Of({g, changed(b, [](RawZipEntry& e) { e.Flags = 1; })}),
      Entry(kBadName, "is encrypted"));
  {
    // A transfer that broke off: no reader can take it, but it must not stay either.
    const std::string zip = Of({g, b}).Bytes();
    bundles.push_back(HostileBundle{"cut-short", zip.substr(0, zip.size() - 30),
                                    "no end record: it is no ZIP archive, or one cut short",
                                    false});
  }
  // Bundles that would cost far more than their bytes.
  {
    RawZip zip = ZipLayout({{kGoodName, good}, {kBadName, bad, 16u << 20}});
    zip.Entries[1].Size = 1000;
    add("inflates-past-its-size", zip, Entry(kBadName, "holds more than its declared 1000 bytes"));
  }
  {
    std::vector<RawZipEntry> entries;
    for (int i = 0; i < 1000; ++i)
      entries.push_back(File("0000" + std::to_string(1000 + i) + ".pkt", good));
    entries.push_back(b);
    add("more-entries-than-the-bound", Of(entries),
        "its end record counts 1001 entries, more than 1000");
  }
  {
    std::vector<RawZipEntry> entries;
    for (int i = 0; i < 999; ++i) {
      entries.push_back(File("0000" + std::to_string(1000 + i) + ".pkt", good));
      entries.back().Comment = std::string(1100, 'c');
    }
    entries.push_back(b);
    RawZip zip = Of(entries);
    const size_t directory = 999 * (46 + 12 + 1100) + 46 + 12;
    add("central-directory-over-the-bound", zip,
        "its central directory of " + std::to_string(directory) + " bytes is larger than 1000 KB");
  }
  return bundles;
}

std::string RandomHostileBundle(const std::string& good, const std::string& bad,
                                std::mt19937_64& random) {
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  auto chance = [&random](int percent) { return static_cast<int>(random() % 100) < percent; };
  const std::vector<std::string> names = {
      kBadName,          kGoodName,          "readme.txt",         "0000F001.PKT",  "0000f001.pkt/",
      "in/0000f001.pkt", "in\\0000f001.pkt", "000f00\xc3\xa9.pkt", "0000f0\n1.pkt", "",
      "0000f003.pkt"};
  // One to three entries of the two packets, each stored or deflated, some with descriptors.
  RawZip zip;
  const size_t count = 1 + pick(3);
  for (size_t i = 0; i < count; ++i) {
    const bool is_bad = i == 0 ? chance(70) : chance(40);
    RawZipEntry e = File(is_bad ? kBadName : (i == 2 ? "0000f003.pkt" : kGoodName),
                         is_bad ? bad : good, chance(30));
    if (e.Method == 8 && chance(30)) {
      e.Flags |= 8;
      e.LocalCrc = e.LocalCompressedSize = e.LocalSize = 0;
      e.Descriptor = DataDescriptor(e.Crc, e.CompressedSize, e.Size, chance(50));
    }
    zip.Entries.push_back(std::move(e));
  }
  const std::function<void()> changes[] = {
      [&] { zip.Entries[pick(count)].LocalName = names[pick(names.size())]; },
      [&] { zip.Entries[pick(count)].Name = names[pick(names.size())]; },
      [&] {
        RawZipEntry& e = zip.Entries[pick(count)];
        (chance(50) ? e.Extra : e.LocalExtra) +=
            UnicodePathField(e.Name, names[pick(names.size())]);
      },
      [&] {
        const uint32_t kinds[] = {040755u << 16,
                                  0120777u << 16,
                                  0x10,
                                  0x08,
                                  010644u << 16,
                                  0x20,
                                  0100644u << 16 | 0x10,
                                  static_cast<uint32_t>(random())};
        zip.Entries[pick(count)].External = kinds[pick(8)];
      },
      [&] {
        const uint16_t hosts[] = {0x0014, 0x031e, 0x0b14, 0x0114, static_cast<uint16_t>(random())};
        zip.Entries[pick(count)].MadeBy = hosts[pick(5)];
      },
      [&] {
        RawZipEntry& e = zip.Entries[pick(count)];
        const uint16_t bit = static_cast<uint16_t>(1u << pick(16));
        if (chance(50)) e.Flags ^= bit;
        if (chance(50)) e.LocalFlags = static_cast<uint16_t>(e.Flags ^ bit);
      },
      [&] {
        const uint16_t methods[] = {0, 1, 6, 8, 9, 12, 14, 98, static_cast<uint16_t>(random())};
        RawZipEntry& e = zip.Entries[pick(count)];
        const uint16_t method = methods[pick(9)];
        if (chance(70)) e.Method = method;
        if (chance(50)) e.LocalMethod = method;
      },
      [&] {
        RawZipEntry& e = zip.Entries[pick(count)];
        const uint32_t bit = 1u << pick(32);
        if (chance(60)) e.Crc ^= bit;
        if (chance(60)) e.LocalCrc = e.LocalCrc.value_or(e.Crc) ^ bit;
      },
      [&] {
        RawZipEntry& e = zip.Entries[pick(count)];
        const auto delta = static_cast<uint32_t>(chance(50) ? pick(5) + 1 : random());
        uint32_t* fields[] = {&e.Size, &e.CompressedSize};
        uint32_t& field = *fields[pick(2)];
        field = chance(50) ? field + delta : field - delta;
        if (chance(50)) e.LocalSize = e.Size;
        if (chance(50)) e.LocalCompressedSize = e.CompressedSize;
      },
      [&] { zip.Entries[pick(count)].Offset = static_cast<uint32_t>(pick(200)); },
      [&] {
        switch (pick(6)) {
          case 0:
            zip.EntryCount = static_cast<uint16_t>(count + pick(3) - 1);
            break;
          case 1:
            zip.DirectorySize = static_cast<uint32_t>(pick(400));
            break;
          case 2:
            zip.DirectoryOffset = static_cast<uint32_t>(pick(2000));
            break;
          case 3:
            zip.Disk = static_cast<uint16_t>(pick(2));
            break;
          case 4:
            zip.CommentLength = static_cast<uint16_t>(pick(40));
            break;
          default:
            zip.EntriesOnDisk = static_cast<uint16_t>(pick(4));
            break;
        }
      },
      [&] {
        const std::string hidden = LocalPart(File(kBadName, bad, chance(50)));
        const std::string pieces[] = {hidden, std::string(pick(50), 'x'),
                                      Of({File(kBadName, bad)}).Bytes(),
                                      std::string("PK\x05\x06", 4) + std::string(18, '\0')};
        std::string* places[] = {&zip.Before,
                                 &zip.BeforeDirectory,
                                 &zip.AfterDirectory,
                                 &zip.After,
                                 &zip.Comment,
                                 &zip.Entries[pick(count)].Descriptor,
                                 &zip.Entries[pick(count)].Comment};
        *places[pick(7)] += pieces[pick(4)];
      },
      [&] {
        RawZipEntry& e = zip.Entries[pick(count)];
        const std::string extras[] = {ExtraField(1, std::string(16, '\0')), "\x01",
                                      ExtraField(0x5455, "\x03\x00\x00\x00\x00"),
                                      ExtraField(0x0017, "x"), std::string(3, '\0')};
        (chance(50) ? e.Extra : e.LocalExtra) += extras[pick(5)];
      },
      [&] {
        RawZipEntry& e = zip.Entries[pick(count)];
        e.Flags |= 8;
        e.Descriptor = DataDescriptor(e.Crc ^ static_cast<uint32_t>(pick(2)), e.CompressedSize,
                                      e.Size + static_cast<uint32_t>(pick(2)), chance(50));
      },
  };
  for (size_t n = 1 + pick(3); n > 0; --n) changes[pick(std::size(changes))]();
  std::string bytes = zip.Bytes();
  if (chance(20)) {
    for (size_t n = 1 + pick(4); n > 0 && !bytes.empty(); --n)
      bytes[pick(bytes.size())] ^= static_cast<char>(1 + pick(255));
  }
  if (chance(5) && !bytes.empty()) bytes.resize(pick(bytes.size()));
  return bytes;
}

}  // namespace testing_support
