// Writes hostile ZIP bundles (support/hostile_bundles.h) for the scripts that try them on
// real programs, and extracts a bundle the way the model of unzip -j does, to hold the
// model against the real unzip.
//
//   hostile_bundles packets DIR                             DIR/good.pkt, DIR/bad.pkt (the
//                                                           latter with "buy now")
//   hostile_bundles named DIR GOOD.pkt BAD.pkt LINK_TARGET   DIR/NAME.zip, DIR/NAME.why (the
//                                                           reason as the log gives it)
//   hostile_bundles random DIR COUNT SEED GOOD.pkt BAD.pkt  DIR/000001.zip ...
//   hostile_bundles bombs DIR GOOD.pkt BAD.pkt              DIR/NAME.zip: bundles that cost
//                                                           far more than their bytes to a
//                                                           reader that trusts them
//   hostile_bundles model BUNDLE DIR                        the files unzip -j would make,
//                                                           as DIR/1/NAME, DIR/2/NAME ...;
//                                                           the unknown ones named on
//                                                           standard output

#include "support/hostile_bundles.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/bundle_builder.h"
#include "support/files.h"
#include "support/packet_builder.h"
#include "support/unzip_model.h"
#include "util/text.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: hostile_bundles packets DIR\n"
               "       hostile_bundles named DIR GOOD BAD LINK_TARGET\n"
               "       hostile_bundles random DIR COUNT SEED GOOD BAD\n"
               "       hostile_bundles bombs DIR GOOD BAD\n"
               "       hostile_bundles model BUNDLE DIR\n");
  return 2;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "hostile_bundles: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// An archive of count empty stored entries; the end record counts them modulo 65536, as
// a writer without ZIP64 would.
std::string ManyEntries(size_t count) {
  testing_support::RawZip zip;
  zip.Entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    testing_support::RawZipEntry e;
    char name[32];
    std::snprintf(name, sizeof name, "%08zx.pkt", i);
    e.Name = name;
    e.Method = 0;
    zip.Entries.push_back(std::move(e));
  }
  zip.EntryCount = zip.EntriesOnDisk = static_cast<uint16_t>(count % 65536);
  return zip.Bytes();
}

void WriteBombs(const std::string& dir, const std::string& good, const std::string& bad) {
  using testing_support::ZipEntry;
  testing_support::WriteFile(dir + "/entries-200000.zip", ManyEntries(200000));
  testing_support::WriteFile(dir + "/entries-1000000.zip", ManyEntries(1000000));
  // A packet of 1 GB as bzip2 would pack it into 4 MB (method 12): the bytes are never
  // decoded, so any will do.
  {
    testing_support::RawZip zip = testing_support::ZipLayout({{"0000f002.pkt", good}});
    testing_support::RawZipEntry e;
    e.Name = "0000f001.pkt";
    e.Method = 12;
    std::mt19937_64 random(1);
    e.Data.resize(4 << 20);
    for (char& c : e.Data) c = static_cast<char>(random());
    e.CompressedSize = static_cast<uint32_t>(e.Data.size());
    e.Size = 1u << 30;
    zip.Entries.push_back(std::move(e));
    testing_support::WriteFile(dir + "/bzip2-1gb.zip", zip.Bytes());
  }
  // 1000 bytes declared, 1 GB inflated.
  {
    testing_support::RawZip zip = testing_support::ZipLayout(
        {{"0000f002.pkt", good}, {"0000f001.pkt", bad, (1u << 30) - bad.size()}});
    zip.Entries[1].Size = 1000;
    testing_support::WriteFile(dir + "/inflates-1gb-declares-1000.zip", zip.Bytes());
  }
  // 1 GB declared and held: a packet followed by zeros, judged and read to its end.
  testing_support::WriteFile(
      dir + "/holds-1gb.zip",
      testing_support::ZipBytes({{"0000f001.pkt", good, (1u << 30) - good.size() - 1024}}));
  // Eight clean packets of 3 MB, and eight of 900 KB (which the allocator keeps for the next
  // use), that libdeflate may inflate whole, as far as the budget goes.
  for (const auto& [size, name] :
       {std::pair<size_t, std::string>{3u << 20, "eight-3mb-packets"},
        std::pair<size_t, std::string>{900u << 10, "eight-900kb-packets"}}) {
    std::vector<ZipEntry> entries;
    std::string packet = good.substr(0, good.size() - 2);
    while (packet.size() < size) packet += good.substr(58, good.size() - 60);
    packet += std::string(2, '\0');
    for (int i = 0; i < 8; ++i)
      entries.push_back({"0000f0" + std::to_string(10 + i) + ".pkt", packet});
    testing_support::WriteFile(dir + "/" + name + ".zip", testing_support::ZipBytes(entries));
  }
  // The most entries a bundle may hold, each a small packet, stored: a megabyte and more of
  // work in pieces too small to be shared between threads.
  {
    std::vector<ZipEntry> entries;
    std::string packet = good.substr(0, good.size() - 2);
    while (packet.size() < 2000) packet += good.substr(58, good.size() - 60);
    packet += std::string(2, '\0');
    for (int i = 0; i < 1000; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%08x.pkt", 0xf000 + i);
      entries.push_back({name, packet});
      entries.back().Stored = true;
    }
    testing_support::WriteFile(dir + "/thousand-small-packets.zip",
                               testing_support::ZipBytes(entries));
  }
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "packets" && argc == 3) {
    testing_support::Message hello, spam;
    hello.Subject = "Hello";
    spam.Subject = "buy now";
    testing_support::WriteFile(
        std::string(argv[2]) + "/good.pkt",
        testing_support::PacketBuilder(12, 250).Add(hello).Terminator().Bytes());
    testing_support::WriteFile(
        std::string(argv[2]) + "/bad.pkt",
        testing_support::PacketBuilder(13, 250).Add(hello).Add(spam).Terminator().Bytes());
    return 0;
  }
  if (mode == "named" && argc == 6) {
    for (const testing_support::HostileBundle& bundle :
         testing_support::HostileBundles(Read(argv[3]), Read(argv[4]), argv[5])) {
      const std::string base = std::string(argv[2]) + "/" + bundle.Name;
      testing_support::WriteFile(base + ".zip", bundle.Bytes);
      // As the log shows it.
      testing_support::WriteFile(base + ".why", pak::CaretNotation(bundle.Why) + "\n");
    }
    return 0;
  }
  if (mode == "random" && argc == 7) {
    std::mt19937_64 random(std::strtoull(argv[4], nullptr, 10));
    const std::string good = Read(argv[5]), bad = Read(argv[6]);
    const long count = std::strtol(argv[3], nullptr, 10);
    for (long i = 1; i <= count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/%06ld.zip", i);
      testing_support::WriteFile(argv[2] + std::string(name),
                                 testing_support::RandomHostileBundle(good, bad, random));
    }
    return 0;
  }
  if (mode == "bombs" && argc == 5) {
    WriteBombs(argv[2], Read(argv[3]), Read(argv[4]));
    return 0;
  }
  if (mode == "model" && argc == 4) {
    int n = 0;
    for (const testing_support::Extracted& file : testing_support::UnzipJ(Read(argv[2]))) {
      if (file.Name == "." || file.Name == "..") continue;
      if (file.Known) {
        // Each file in a directory of its own: unzip -o writes a later one of the same name
        // over an earlier one, and which is last depends on where it stops.
        const std::string dir = std::string(argv[3]) + "/" + std::to_string(++n);
        mkdir(dir.c_str(), 0755);
        testing_support::WriteFile(dir + "/" + file.Name, file.Data);
      } else {
        std::printf("unknown %s\n", file.Name.c_str());
      }
    }
    return 0;
  }
  return Usage();
}
