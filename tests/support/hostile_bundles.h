#pragma once

// Bundles made as an attacker makes them: each hides a bad packet from one reading of ZIP
// archives (a reader that follows the local headers, one that trusts the end record, one
// that goes by attributes) while unzip -j, or a reader that follows the local headers,
// extracts it; or it cannot be read to its end, or costs far more than its bytes. The
// end-to-end tests, the interop test with crashmail and the trial against the real unzip
// all take them from here.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testing_support {

struct HostileBundle {
  std::string Name;   // a few words, also a file name: "local-name-differs"
  std::string Bytes;  // the bundle
  std::string Why;    // the reason paksift gives for not judging it whole
  // Whether unzip -j or a streaming reader would hand the bad packet (or a file whose
  // bytes no one can know, such as a link) to a tosser.
  bool Smuggles = true;
};

// The hostile bundles of a good and a bad packet. link_target is where the link entry
// points (a file of bad mail that the sysop keeps).
std::vector<HostileBundle> HostileBundles(const std::string& good, const std::string& bad,
                                          const std::string& link_target);

// A bundle of the packets with random changes to its records and bytes, for trials of many
// (names and contents of the packets are kept; the rest is fair game).
std::string RandomHostileBundle(const std::string& good, const std::string& bad,
                                std::mt19937_64& random);

}  // namespace testing_support
