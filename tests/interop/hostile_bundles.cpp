// Writes hostile ZIP bundles (support/hostile_bundles.h) for the scripts that try them on
// real programs, and extracts a bundle the way the model of unzip -j does, to hold the
// model against the real unzip.
//
//   hostile_bundles packets DIR                             DIR/good.pkt, DIR/bad.pkt (the
//                                                           latter with "buy now")
//   hostile_bundles named DIR GOOD.pkt BAD.pkt LINK_TARGET   DIR/NAME.zip, DIR/NAME.why
//   hostile_bundles random DIR COUNT SEED GOOD.pkt BAD.pkt  DIR/000001.zip ...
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

#include "support/files.h"
#include "support/packet_builder.h"
#include "support/unzip_model.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: hostile_bundles packets DIR\n"
               "       hostile_bundles named DIR GOOD BAD LINK_TARGET\n"
               "       hostile_bundles random DIR COUNT SEED GOOD BAD\n"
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
      testing_support::WriteFile(base + ".why", bundle.Why + "\n");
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
