#include "checks/path_repeats.h"

#include <cerrno>
#include <cstring>

namespace pak {
namespace {

// The directory of the scratch file, which has no name and goes when it is closed.
constexpr const char* kScratchDirectory = "/tmp";
// A hop in the scratch file: its number above the 24 low bits of its address (the high
// byte of the net is the share's). Numbers of 40 bits count the hops of any file.
constexpr int kAddressBits = 24;
constexpr uint64_t kMostHops = uint64_t{1} << 40;
constexpr size_t kShares = 256;
// The hops written or read at once: a block of a share.
constexpr size_t kBlockHops = 512;
constexpr size_t kBlockBytes = kBlockHops * sizeof(uint64_t);

uint32_t KeyOf(const NetNode& address) {
  return (uint32_t{address.Net} << 16) | address.Node;
}

}  // namespace

FirstRepeat::FirstRepeat(size_t held) : held_(held) {}

FirstRepeat::~FirstRepeat() {
  if (file_.IsOpen()) file_.Close().Ignore();  // a scratch file: nothing of it is kept
}

bool FirstRepeat::Add(const NetNode& address) {
  if (found_) return false;
  const uint32_t key = KeyOf(address);
  if (spilled_) {
    Keep(hops_++, key);
    return true;
  }
  if (!seen_.Insert(key)) {
    found_ = Repeat{hops_, address};
    return false;
  }
  ++hops_;
  if (seen_.Size() > held_) Spill();
  return true;
}

// From here on every hop goes to the scratch file; the addresses held so far go first, as
// hops before all later ones (they are all different, so their numbers do not matter).
void FirstRepeat::Spill() {
  spilled_ = true;
  shares_.resize(kShares);
  error_ = platform::File::Open(kScratchDirectory, platform::OpenMode::kScratch, &file_);
  if (error_.Ok()) seen_.ForEach([this](uint32_t key) { Keep(0, key); });
  seen_ = SeenAddresses();
}

void FirstRepeat::Keep(uint64_t hop, uint32_t key) {
  if (!error_.Ok()) return;
  if (hop >= kMostHops) {
    error_ = platform::Status::Error(EFBIG);
    return;
  }
  Share& share = shares_[key >> kAddressBits];
  share.Pending.push_back(hop << kAddressBits | (key & ((1u << kAddressBits) - 1)));
  if (share.Pending.size() < kBlockHops) return;
  error_ = file_.WriteAllAt(share.Pending.data(), kBlockBytes, uint64_t{blocks_} * kBlockBytes);
  share.Blocks.push_back(blocks_++);
  share.Pending.clear();
}

platform::Status FirstRepeat::Find(std::optional<Repeat>* repeat) {
  *repeat = found_;
  if (found_ || !spilled_) return platform::Status();
  if (!error_.Ok()) return error_;
  // Share after share, its hops in order: the first whose address is marked already.
  std::vector<uint64_t> marked((size_t{1} << kAddressBits) / 64);
  // The words marked in a share, to be cleared for the next, unless there are so many that
  // clearing them all costs less.
  std::vector<uint32_t> touched;
  const size_t most_touched = marked.size() / 16;
  std::vector<uint64_t> block(kBlockHops);
  uint64_t first = kMostHops;
  for (size_t s = 0; s < kShares; ++s) {
    Share& share = shares_[s];
    if (share.Blocks.empty() && share.Pending.empty()) continue;
    if (touched.size() > most_touched) {
      std::fill(marked.begin(), marked.end(), 0);
    } else {
      for (uint32_t word : touched) marked[word] = 0;
    }
    touched.clear();
    auto search = [&](const uint64_t* hops, size_t n) {
      for (size_t i = 0; i < n; ++i) {
        const uint64_t hop = hops[i] >> kAddressBits;
        const uint32_t low = static_cast<uint32_t>(hops[i]) & ((1u << kAddressBits) - 1);
        if (hop >= first) return false;
        uint64_t& word = marked[low / 64];
        const uint64_t bit = uint64_t{1} << (low % 64);
        if (word & bit) {
          first = hop;
          *repeat = Repeat{hop, NetNode{static_cast<uint16_t>((s << 8) | (low >> 16)),
                                        static_cast<uint16_t>(low & 0xFFFF)}};
          return false;
        }
        if (word == 0 && touched.size() <= most_touched) touched.push_back(low / 64);
        word |= bit;
      }
      return true;
    };
    bool going = true;
    for (size_t b = 0; going && b < share.Blocks.size(); ++b) {
      size_t got = 0;
      const uint64_t offset = uint64_t{share.Blocks[b]} * kBlockBytes;
      if (platform::Status read = file_.ReadAt(block.data(), kBlockBytes, offset, &got);
          !read.Ok() || got < kBlockBytes) {
        *repeat = std::nullopt;
        return read.Ok() ? platform::Status::Error(EIO) : read;
      }
      going = search(block.data(), kBlockHops);
    }
    if (going) search(share.Pending.data(), share.Pending.size());
  }
  return platform::Status();
}

}  // namespace pak
