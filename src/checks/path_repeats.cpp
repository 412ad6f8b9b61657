#include "checks/path_repeats.h"

#include <bit>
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

// The addresses seen so far: a short list searched in order, which turns into a hash table
// of the addresses themselves (open addressing, four bytes an address, at most half full)
// when there are more, so that no PATH costs more than linear time.
class SeenAddresses {
 public:
  // False when the address was seen before.
  bool Insert(uint32_t key) {
    if (table_.empty()) {
      for (uint32_t seen : few_) {
        if (seen == key) return false;
      }
      few_.push_back(key);
      if (few_.size() > 64) Grow();
      return true;
    }
    if (!Add(key)) return false;
    if (++count_ * 2 > table_.size()) Grow();
    return true;
  }
  // The addresses held.
  size_t Size() const { return table_.empty() ? few_.size() : count_; }
  // Calls visit(key) for every address held.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (uint32_t key : few_) visit(key);
    for (uint32_t slot : table_) {
      if (slot != 0) visit(slot - 1);
    }
    if (max_seen_) visit(UINT32_MAX);
  }

 private:
  // A slot holds an address + 1, or 0 when free; the address 0xFFFFFFFF has a flag.
  bool Add(uint32_t key) {
    if (key == UINT32_MAX) {
      const bool fresh = !max_seen_;
      max_seen_ = true;
      return fresh;
    }
    const size_t mask = table_.size() - 1;
    // The high bits of a multiplicative hash, which every bit of net and node reaches.
    for (size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);;
         slot = (slot + 1) & mask) {
      if (table_[slot] == key + 1) return false;
      if (table_[slot] == 0) {
        table_[slot] = key + 1;
        return true;
      }
    }
  }
  void Grow() {
    std::vector<uint32_t> old = std::move(table_);
    table_.assign(old.empty() ? 256 : old.size() * 2, 0);
    shift_ = 64 - std::countr_zero(table_.size());
    for (uint32_t slot : old) {
      if (slot != 0) Add(slot - 1);
    }
    for (uint32_t key : few_) Add(key);
    count_ = few_.size() + (old.empty() ? 0 : count_);
    std::vector<uint32_t>().swap(few_);
  }

  std::vector<uint32_t> few_;
  std::vector<uint32_t> table_;
  size_t count_ = 0;  // in table_, the flagged address included
  int shift_ = 0;     // 64 less the bits of a slot number
  bool max_seen_ = false;
};

FirstRepeat::FirstRepeat(size_t held) : held_(held), seen_(std::make_unique<SeenAddresses>()) {}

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
  if (!seen_->Insert(key)) {
    found_ = Repeat{hops_, address};
    return false;
  }
  ++hops_;
  if (seen_->Size() > held_) Spill();
  return true;
}

// From here on every hop goes to the scratch file; the addresses held so far go first, as
// hops before all later ones (they are all different, so their numbers do not matter).
void FirstRepeat::Spill() {
  spilled_ = true;
  shares_.resize(kShares);
  error_ = platform::File::Open(kScratchDirectory, platform::OpenMode::kScratch, &file_);
  if (error_.Ok()) seen_->ForEach([this](uint32_t key) { Keep(0, key); });
  seen_.reset();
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
