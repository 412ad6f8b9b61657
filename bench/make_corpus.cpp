// make_corpus: writes the benchmark inbound and the configurations that scan it.
//
//   make_corpus DIRECTORY SIZE      SIZE in bytes, or with K, M or G (powers of 1024)
//
// DIRECTORY/inbound/*.pkt   packets of 20 to 500 messages and one in 64 of 5 to 8 MB,
//                           SIZE bytes in all (the last packet may overshoot by a few
//                           messages)
// DIRECTORY/sift-K.cfg      log-only scans for each pattern set of PhraseSets (K = 1, 10,
//                           10-4, 10-2, 100, 100-short, 1000, 1000-common, word-3)
// DIRECTORY/sift-all.cfg    every check and the 10 patterns, log only
// DIRECTORY/sift-all-lines.cfg  the same with every line of the default log levels
// DIRECTORY/hub-N/*.pkt     a hub's inbounds of N small packets (N = 5, 50, 500 of 2 to
//                           50 KB; 10,000 of 2 to 10 KB), scanned by sift-hub-N.cfg with
//                           every check, the 10 patterns and the default log levels
// DIRECTORY/grep-K.txt      the same patterns, one per line, for grep -F -f
// DIRECTORY/MANIFEST        what the corpus holds; written last, so that a corpus with a
//                           manifest is complete
//
// The same seed always gives the same bytes, and a smaller corpus begins with the same
// packets as a larger one (its last packet is cut short). The counts in the manifest are
// those of the faults and phrases planted, for comparison with what paksift reports. When DIRECTORY
// already holds a complete corpus of this size from this generator, nothing is written. A directory
// that holds something else is refused; one that holds another corpus is replaced.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "mail_maker.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSeed = 0x70616b7369667421;  // fixed: every run makes the same corpus
// Changes with every change to what the generator writes, so that an old corpus is not
// taken for a new one.
constexpr std::string_view kGeneratorVersion = "pak bench corpus 4";
constexpr std::string_view kMarker = ".bench-corpus";
constexpr uint32_t kFirstPacketName = 0x6b3a1000;
// One packet in kLargeEvery, from the kLargeAt-th on, is a large one of kLargeMin to
// kLargeMax bytes, as a hub sends after a day offline.
constexpr uint32_t kLargeEvery = 64;
constexpr uint32_t kLargeAt = 5;
constexpr uint64_t kLargeMin = 5 << 20;
constexpr uint64_t kLargeMax = 8 << 20;
constexpr size_t kLargeMessages = 1000000;  // no limit: the bytes end the packet

std::optional<uint64_t> ParseSize(std::string_view text) {
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > (uint64_t{1} << 44)) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  std::string_view unit = text.substr(i);
  if (unit.empty()) return value;
  if (unit.size() != 1) return std::nullopt;
  switch (unit[0]) {
    case 'k':
    case 'K':
      return value << 10;
    case 'm':
    case 'M':
      return value << 20;
    case 'g':
    case 'G':
      return value << 30;
  }
  return std::nullopt;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_corpus: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// The first lines of every configuration: log only, so that no packet is renamed and no
// message moved, and a log that holds only the most important lines, or (with all_lines)
// every line of the default levels.
std::string ConfigHead(std::string_view comment, const fs::path& inbound, bool all_lines = false) {
  std::string out = "; ";
  out += comment;
  out += all_lines ? "\nLOGONLY\nSCREENLEVEL=0\nPACKETS="
                   : "\nLOGONLY\nLOGLEVEL=1\nSCREENLEVEL=0\nPACKETS=";
  out += (inbound / "*.pkt").string();
  out += '\n';
  return out;
}

std::string PatternLines(const pakbench::PhraseSet& set) {
  std::string out;
  for (std::string_view phrase : set.Phrases) {
    out += "TEXT=";
    out += phrase;
    out += '\n';
  }
  return out;
}

std::string GrepPatterns(const pakbench::PhraseSet& set) {
  std::string out;
  for (std::string_view phrase : set.Phrases) {
    out += phrase;
    out += '\n';
  }
  return out;
}

std::string AllChecksConfig(const fs::path& inbound, bool all_lines = false) {
  std::string out = ConfigHead("every check and 10 text patterns, log only", inbound, all_lines);
  out += "AGE=3650\n";
  out += "DATE=BAD\n";
  out += "DATE=13 Nov 26\n";
  out += "ONEORIGIN\n";
  out += "ONEPATH\n";
  out += "WRONGMSGID\n";
  out += "WRONGPATH=NET\n";
  out += "CIRCULAR=ALL\n";
  out += "ALWAYSWRONG=" + std::string(pakbench::kAlwaysWrong) + "\n";
  out += "IGNORE_PKT_FROM=" + std::string(pakbench::kUntrusted) + "\n";
  out += "MYADDRESS=" + pakbench::kOurAddress.NetNode() + "\n";
  out += "FORCEDPATH=" + std::string(pakbench::kForcedNode) + " TO " +
         std::string(pakbench::kForcedTo) + "\n";
  for (std::string_view user : pakbench::KnownUsers()) {
    out +=
        "KNOWNUSER=" + std::string(user) + " FROM " + std::string(pakbench::kKnownUserHome) + "\n";
  }
  out += PatternLines(pakbench::FindPhraseSet("10"));
  return out;
}

std::string Manifest(uint64_t target, uint64_t bytes, const pakbench::MailCounts& c) {
  std::string out(kGeneratorVersion);
  out += '\n';
  auto line = [&](std::string_view key, uint64_t value) {
    out += key;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
  };
  line("target", target);
  line("bytes", bytes);
  line("packets", c.Packets);
  line("messages", c.Messages);
  line("echomail", c.Echomail);
  line("netmail", c.Netmail);
  line("large", c.Large);
  line("accented", c.Accented);
  line("spam", c.Spam);
  line("spam-in-set-1", c.SpamInSet1);
  line("spam-in-set-10", c.SpamInSet10);
  line("spam-in-set-100", c.SpamInSet100);
  line("old-dates", c.OldDates);
  line("junk-dates", c.JunkDates);
  line("bad-dates", c.BadDates);
  line("seadog-dates", c.SeadogDates);
  line("loops", c.Loops);
  line("own-address", c.OwnAddress);
  line("forced-path", c.ForcedPath);
  line("wrong-path", c.WrongPath);
  line("wrong-msgid", c.WrongMsgId);
  line("extra-origin", c.ExtraOrigin);
  line("extra-path", c.ExtraPath);
  line("known-user-away", c.KnownUserAway);
  return out;
}

// The inbounds of a hub's cron run: Count small packets of MinBytes to MaxBytes, in
// DIRECTORY/NAME, scanned by DIRECTORY/sift-NAME.cfg with every check, 10 patterns and the
// lines of the default levels.
struct HubInbound {
  std::string_view Name;
  uint32_t Count;
  uint64_t MinBytes;
  uint64_t MaxBytes;
};
constexpr HubInbound kHubInbounds[] = {
    {"hub-5", 5, 2 << 10, 50 << 10},
    {"hub-50", 50, 2 << 10, 50 << 10},
    {"hub-500", 500, 2 << 10, 50 << 10},
    {"hub-10000", 10000, 2 << 10, 10 << 10},
};

bool WriteHubInbound(const fs::path& dir, const HubInbound& hub, uint64_t seed) {
  const fs::path inbound = dir / hub.Name;
  std::error_code error;
  fs::create_directories(inbound, error);
  pakbench::MailMaker maker(seed);
  pakbench::Random sizes(seed ^ 0x5a);
  for (uint32_t index = 0; index < hub.Count; ++index) {
    const uint64_t budget = sizes.Between(hub.MinBytes, hub.MaxBytes);
    // About a kilobyte a message, so that the smallest hold one or two.
    const std::string packet = maker.MakePacket(std::max<uint64_t>(1, budget / 1024), budget);
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", kFirstPacketName + index * 0x1d);
    if (!WriteWhole(inbound / name, packet)) return false;
  }
  return WriteWhole(dir / ("sift-" + std::string(hub.Name) + ".cfg"),
                    AllChecksConfig(inbound, true));
}

// True when dir may be filled: it is missing or empty, or it holds an earlier corpus,
// which is removed.
bool PrepareDirectory(const fs::path& dir) {
  std::error_code error;
  if (!fs::exists(dir, error)) {
    fs::create_directories(dir, error);
  } else if (fs::exists(dir / kMarker, error)) {
    fs::remove_all(dir, error);
    if (!error) fs::create_directories(dir, error);
  } else if (!fs::is_directory(dir, error) || !fs::is_empty(dir, error)) {
    std::fprintf(stderr, "make_corpus: %s holds something that is no corpus; not touched\n",
                 dir.c_str());
    return false;
  }
  if (!error) fs::create_directories(dir / "inbound", error);
  if (error) {
    std::fprintf(stderr, "make_corpus: %s: %s\n", dir.c_str(), error.message().c_str());
    return false;
  }
  return WriteWhole(dir / kMarker, "made by make_corpus; removed with the corpus\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_corpus DIRECTORY SIZE   (SIZE such as 20M or 1G)\n");
    return 2;
  }
  const std::string size_text = argv[2];
  const std::optional<uint64_t> target = ParseSize(size_text);
  if (!target || *target < 4096) {
    std::fprintf(stderr, "make_corpus: bad size %s (at least 4K; K, M or G)\n", argv[2]);
    return 2;
  }
  std::error_code error;
  const fs::path dir = fs::absolute(argv[1], error).lexically_normal();
  const fs::path manifest = dir / "MANIFEST";

  const std::string expected =
      std::string(kGeneratorVersion) + "\ntarget " + std::to_string(*target) + "\n";
  if (fs::exists(manifest, error) && ReadWhole(manifest).starts_with(expected)) {
    std::printf("Reusing the %s corpus in %s\n", size_text.c_str(), dir.c_str());
    return 0;
  }
  if (!PrepareDirectory(dir)) return 1;

  std::printf("Writing a %s corpus to %s ...\n", size_text.c_str(), dir.c_str());
  std::fflush(stdout);
  const fs::path inbound = dir / "inbound";
  pakbench::MailMaker maker(kSeed);
  uint64_t written = 0;
  pakbench::Random sizes(kSeed ^ 0x1a);
  for (uint32_t index = 0; written < *target; ++index) {
    const uint64_t budget = *target - written;
    const std::string packet =
        index % kLargeEvery == kLargeAt
            ? maker.MakePacket(kLargeMessages,
                               std::min(budget, sizes.Between(kLargeMin, kLargeMax)))
            : maker.MakePacket(maker.NextPacketLength(), budget);
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", kFirstPacketName + index * 0x1d);
    if (!WriteWhole(inbound / name, packet)) return 1;
    written += packet.size();
  }

  for (const pakbench::PhraseSet& set : pakbench::PhraseSets()) {
    const std::string name(set.Name);
    const std::string comment = std::string(set.Label) + " as text patterns, log only";
    if (!WriteWhole(dir / ("sift-" + name + ".cfg"),
                    ConfigHead(comment, inbound) + PatternLines(set)) ||
        !WriteWhole(dir / ("grep-" + name + ".txt"), GrepPatterns(set))) {
      return 1;
    }
  }
  if (!WriteWhole(dir / "sift-all.cfg", AllChecksConfig(inbound))) return 1;
  if (!WriteWhole(dir / "sift-all-lines.cfg", AllChecksConfig(inbound, true))) return 1;
  for (const HubInbound& hub : kHubInbounds) {
    if (!WriteHubInbound(dir, hub, kSeed ^ hub.Count)) return 1;
  }
  if (!WriteWhole(manifest, Manifest(*target, written, maker.Counts()))) return 1;

  const pakbench::MailCounts& c = maker.Counts();
  std::printf("%llu bytes in %llu packets, %llu messages\n",
              static_cast<unsigned long long>(written), static_cast<unsigned long long>(c.Packets),
              static_cast<unsigned long long>(c.Messages));
  return 0;
}
