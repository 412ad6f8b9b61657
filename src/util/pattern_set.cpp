#include "util/pattern_set.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "util/upper_case.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <tmmintrin.h>
#define PAK_SHUFFLE_FILTER 1
#endif
#endif

namespace pak {
namespace {

// A span is folded and searched in chunks of this many bytes, each with the bytes that a
// match starting in it may need from the next.
constexpr size_t kChunk = 16384;
// Room after the folded bytes for the 16- and 32-byte loads of the last positions, which
// may reach a pattern's length and 32 bytes further.
constexpr size_t kSlack = 2 * Text::kMaxLength + 64;

// Patterns shorter than this are compared many positions at a time when there are few
// of them; longer ones are sampled with grams of four.
constexpr size_t kLongLength = 8;
constexpr size_t kMaxFew = 16;   // short patterns compared many positions at a time
constexpr size_t kAllFew = 2;    // a set this small is compared whole that way
constexpr size_t kMaxStep = 16;  // the offsets of a gram fit 16 bits

// The bytes of a gram of Q characters as one number; the same function reads the
// patterns and the text, so the byte order does not matter.
template <int Q>
inline uint32_t Gram(const uint8_t* at) {
  if constexpr (Q == 1) {
    return at[0];
  } else if constexpr (Q == 2) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
  } else {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
  }
}

inline uint32_t HashGram(uint32_t gram, int bits) {
  return (gram * 0x9E3779B1u) >> (32 - bits);
}

inline uint32_t HashKey(uint64_t key, int bits) {
  return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// The first n (at most 8) bytes at `at` as a number; reads 8 bytes.
inline uint64_t KeyAt(const uint8_t* at, uint64_t mask) {
  uint64_t value;
  std::memcpy(&value, at, 8);
  return value & mask;
}

// The mask that keeps the first n bytes of what KeyAt read, in memory order.
uint64_t KeyMask(size_t n) {
  uint8_t bytes[8] = {};
  std::memset(bytes, 0xFF, n);
  uint64_t mask;
  std::memcpy(&mask, bytes, 8);
  return mask;
}

const uint64_t kKeyMasks[9] = {KeyMask(0), KeyMask(1), KeyMask(2), KeyMask(3), KeyMask(4),
                               KeyMask(5), KeyMask(6), KeyMask(7), KeyMask(8)};

// True when UpperChar maps the ASCII letters to capitals and leaves every other byte
// below 0x80 alone, so that those bytes can be folded sixteen at a time.
bool AsciiFoldsPlainly() {
  for (int c = 0; c < 0x80; ++c) {
    if (UpperChar(static_cast<uint8_t>(c)) != AsciiUpper(static_cast<char>(c))) return false;
  }
  return true;
}

// out[i] = UpperChar(in[i]) for i below n.
void Fold(const uint8_t* in, size_t n, uint8_t* out, bool ascii_plain) {
  const uint8_t* map = detail::UpperMap.data();
  size_t i = 0;
#if defined(__SSE2__)
  if (ascii_plain) {
    // 'a' to 'z' become -128 to -103 when 0x1F is added: one signed comparison finds them.
    const __m128i lift = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
    const __m128i bound = _mm_set1_epi8(static_cast<char>(-128 + 26));
    const __m128i case_bit = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(bytes, lift), bound);
      __m128i upper = _mm_sub_epi8(bytes, _mm_and_si128(lower, case_bit));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), upper);
      // Bytes from 0x80 on go through the table: accents of code page 437.
      for (unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes)); high != 0;
           high &= high - 1) {
        size_t j = i + static_cast<size_t>(std::countr_zero(high));
        out[j] = map[in[j]];
      }
    }
  }
#else
  (void)ascii_plain;
#endif
  for (; i < n; ++i) out[i] = map[in[i]];
}

}  // namespace

void PatternSet::Add(const Text& pattern, uint32_t rank) {
  if (pattern.Empty()) return;
  added_.emplace_back(rank, pattern.Str());
}

void PatternSet::Build(Ways ways) {
  if (added_.empty()) return;
  // Lowest rank first, so that a search can stop at the first pattern that matches.
  std::stable_sort(added_.begin(), added_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [rank, bytes] : added_) {
    patterns_.push_back(
        Pattern{static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(bytes.size()), rank});
    bytes_ += bytes;
  }
  std::vector<std::pair<uint32_t, std::string>>().swap(added_);
  bytes_.append(8, '\0');  // so that eight bytes can be read at the start of any pattern
  lowest_ = patterns_.front().Rank;
  shortest_ = longest_ = patterns_.front().Length;
  for (const Pattern& p : patterns_) {
    shortest_ = std::min<size_t>(shortest_, p.Length);
    longest_ = std::max<size_t>(longest_, p.Length);
  }
  ascii_plain_ = ways != Ways::kPortable && AsciiFoldsPlainly();
  if (ways == Ways::kFastest && patterns_.size() <= kAllFew && BuildRaw()) return;

  // Single characters are sampled one by one. With SSE2, a set of one or two patterns or
  // a few short ones are compared many positions at a time. The rest are sampled by the
  // longest gram that they all hold: short ones by grams of 2 or 4 characters, long ones
  // by grams of 4, apart, so that a short pattern does not shorten their step.
  std::vector<uint32_t> by_gram[4];
  std::vector<uint32_t> short_ones, long_ones;
  for (uint32_t i = 0; i < patterns_.size(); ++i) {
    const uint32_t n = patterns_[i].Length;
    (n == 1 ? by_gram[0] : n < kLongLength ? short_ones : long_ones).push_back(i);
  }
#if defined(__SSE2__)
  const bool sixteen_at_once = ways != Ways::kPortable;
#else
  const bool sixteen_at_once = false;
#endif
  if (sixteen_at_once && short_ones.size() + long_ones.size() <= kAllFew) {
    few_ = short_ones;
    few_.insert(few_.end(), long_ones.begin(), long_ones.end());
    std::sort(few_.begin(), few_.end());  // rank order
    short_ones.clear();
    long_ones.clear();
  } else if (sixteen_at_once && short_ones.size() <= kMaxFew) {
    few_.swap(short_ones);
  }
  if (!few_.empty()) {
    few_lowest_ = patterns_[few_.front()].Rank;
    few_shortest_ = Text::kMaxLength;
    for (uint32_t i : few_) few_shortest_ = std::min<size_t>(few_shortest_, patterns_[i].Length);
    if (patterns_.size() > kAllFew && (ways == Ways::kFastest || ways == Ways::kSsse3)) {
      BuildShuffleFilter(ways == Ways::kFastest);
    }
  }
  for (uint32_t i : short_ones) by_gram[patterns_[i].Length >= 4 ? 2 : 1].push_back(i);
  by_gram[3] = long_ones;  // apart, so that a short pattern does not shorten their step
  const int grams[4] = {1, 2, 4, 4};
  for (int g = 0; g < 4; ++g) {
    if (by_gram[g].empty()) continue;
    groups_.emplace_back();
    BuildGroup(groups_.back(), grams[g], by_gram[g]);
  }
}

void PatternSet::BuildShuffleFilter(bool wide) {
#if defined(PAK_SHUFFLE_FILTER)
  if (!__builtin_cpu_supports("ssse3")) return;
  shuffle_.Wide = wide && __builtin_cpu_supports("avx2");
  // A pattern of two characters takes any third byte, and so would every pattern that
  // shares its bucket: those of two characters get buckets of their own, as many as their
  // share of the patterns, and the others go round the rest.
  size_t pairs = 0;
  for (uint32_t i : few_) pairs += patterns_[i].Length == 2;
  size_t pair_buckets =
      pairs == 0 ? 0 : std::max<size_t>(1, (8 * pairs + few_.size() / 2) / few_.size());
  if (pairs < few_.size()) pair_buckets = std::min<size_t>(pair_buckets, 7);
  size_t next_pair = 0, next_other = 0;
  for (uint32_t i : few_) {
    const Pattern& p = patterns_[i];
    const size_t b = p.Length == 2 ? next_pair++ % pair_buckets
                                   : pair_buckets + next_other++ % (8 - pair_buckets);
    const auto bucket = static_cast<uint8_t>(1u << b);
    for (size_t j = 0; j < 3; ++j) {
      if (j < p.Length) {
        const auto c = static_cast<uint8_t>(bytes_[p.Offset + j]);
        shuffle_.Low[j][c & 15] |= bucket;
        shuffle_.High[j][c >> 4] |= bucket;
      } else {
        for (int half = 0; half < 16; ++half) {
          shuffle_.Low[j][half] |= bucket;
          shuffle_.High[j][half] |= bucket;
        }
      }
    }
    shuffle_.Bucket[b].push_back(i);
  }
  shuffle_.Ready = true;
#else
  (void)wide;
#endif
}

void PatternSet::BuildGroup(GramGroup& group, int q, const std::vector<uint32_t>& members) {
  size_t shortest = Text::kMaxLength;
  for (uint32_t i : members) shortest = std::min<size_t>(shortest, patterns_[i].Length);
  group.Q = q;
  group.Window = std::min(shortest, static_cast<size_t>(q) + kMaxStep - 1);
  group.Step = group.Window - static_cast<size_t>(q) + 1;
  group.KeyLength = std::min<size_t>(shortest, 8);
  group.KeyMask = kKeyMasks[group.KeyLength];
  group.Lowest = patterns_[members.front()].Rank;

  const size_t grams = members.size() * group.Step;
  // Sparse, so that few grams of the text share a slot with one of the patterns.
  group.HashBits = q == 1 ? 8 : std::clamp(static_cast<int>(std::bit_width(grams * 32)), 12, 14);
  group.Offsets.assign(size_t{1} << group.HashBits, 0);
  std::vector<std::pair<uint64_t, uint32_t>> keys;
  for (uint32_t i : members) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data()) + patterns_[i].Offset;
    for (size_t o = 0; o < group.Step; ++o) {
      uint32_t gram = q == 1 ? Gram<1>(p + o) : q == 2 ? Gram<2>(p + o) : Gram<4>(p + o);
      group.Offsets[HashGram(gram, group.HashBits)] |= static_cast<uint16_t>(1u << o);
    }
    uint8_t head[8] = {};
    std::memcpy(head, p, group.KeyLength);
    keys.emplace_back(KeyAt(head, group.KeyMask), i);
  }
  // The members by beginning, each beginning's lowest rank first.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, i] : keys) {
    if (group.Keys.empty() || group.Keys.back().Bytes != key) {
      group.Keys.push_back(GramGroup::Key{key, static_cast<uint32_t>(group.Members.size()), 0});
    }
    ++group.Keys.back().Count;
    group.Members.push_back(i);
  }
  group.FilterBits = std::clamp(static_cast<int>(std::bit_width(group.Keys.size() * 32)), 6, 16);
  group.KeyFilter.assign((size_t{1} << group.FilterBits) / 64, 0);
  for (const GramGroup::Key& k : group.Keys) {
    const uint32_t bit = HashKey(k.Bytes, group.FilterBits);
    group.KeyFilter[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  group.SlotBits = std::max(3, static_cast<int>(std::bit_width(group.Keys.size() * 2)));
  group.Slots.assign(size_t{1} << group.SlotBits, 0);
  const uint32_t slot_mask = (1u << group.SlotBits) - 1;
  for (uint32_t k = 0; k < group.Keys.size(); ++k) {
    uint32_t s = HashKey(group.Keys[k].Bytes, group.SlotBits);
    while (group.Slots[s] != 0) s = (s + 1) & slot_mask;
    group.Slots[s] = k + 1;
  }
}

bool PatternSet::Occurs(uint32_t pattern, const uint8_t* text, size_t length, size_t start) const {
  const Pattern& p = patterns_[pattern];
  if (start + p.Length > length) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(bytes_.data()) + p.Offset;
  if (p.Length <= 8) {
    // Eight bytes each way: the folded text and bytes_ have room after their ends.
    const uint64_t mask = kKeyMasks[p.Length];
    return KeyAt(text + start, mask) == KeyAt(bytes, mask);
  }
  return std::memcmp(text + start, bytes, p.Length) == 0;
}

uint32_t PatternSet::Search(std::string_view span, uint32_t below) const {
  if (patterns_.empty() || lowest_ >= below || span.size() < shortest_) return kNone;
  if (!raw_.empty()) {
    const auto* text = reinterpret_cast<const uint8_t*>(span.data());
    for (const RawPattern& raw : raw_) {
      const uint32_t rank = patterns_[raw.Pattern].Rank;
      if (rank >= below) break;
      if (FindRaw(raw, text, span.size())) return rank;
    }
    return kNone;
  }
  alignas(16) static thread_local uint8_t folded[kChunk + Text::kMaxLength + kSlack];
  const auto* text = reinterpret_cast<const uint8_t*>(span.data());
  const size_t n = span.size();
  uint32_t best = below;
  for (size_t at = 0; at < n; at += kChunk) {
    // Matches that start in the chunk are found in it; the last chunk owns every start.
    const size_t length = std::min(n - at, kChunk + longest_ - 1);
    const bool last = at + length == n;
    Fold(text + at, length, folded, ascii_plain_);
    best = SearchChunk(folded, length, last ? length : kChunk, best);
    if (best <= lowest_ || last) break;
  }
  return best == below ? kNone : best;
}

namespace {

// How often a character stands in mail, as a rough rank: the lower, the fewer starts a test
// of it lets through.
int Commonness(uint8_t c) {
  static constexpr std::string_view kByFrequency = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
  if (c == ' ') return 100;
  const size_t at = kByFrequency.find(static_cast<char>(c));
  if (at != std::string_view::npos) return 90 - static_cast<int>(at) * 3;
  return c >= '0' && c <= '9' ? 20 : 10;
}

}  // namespace

bool PatternSet::BuildRaw() {
#if defined(PAK_SHUFFLE_FILTER)
  if (!__builtin_cpu_supports("avx2")) return false;
  std::vector<RawPattern> raw;
  for (uint32_t i = 0; i < patterns_.size(); ++i) {
    const Pattern& p = patterns_[i];
    const auto* bytes = reinterpret_cast<const uint8_t*>(bytes_.data()) + p.Offset;
    RawPattern r{};
    r.Pattern = i;
    r.At[1] = p.Length - 1;
    r.At[0] = 0;
    for (uint32_t k = 1; k + 1 < p.Length; ++k) {
      if (Commonness(bytes[k]) < Commonness(bytes[r.At[0]])) r.At[0] = k;
    }
    for (int j = 0; j < 2; ++j) {
      int members = 0;
      // The bytes that fold to the character, one bit for each high half among them: a
      // byte is in the class exactly when its halves share a bit.
      const uint8_t c = bytes[r.At[j]];
      int halves = 0;
      uint8_t bit_of_half[16] = {};
      for (int b = 0; b < 256; ++b) {
        if (UpperChar(static_cast<uint8_t>(b)) != c) continue;
        const int high = b >> 4;
        if (bit_of_half[high] == 0) {
          if (halves == 8) return false;
          bit_of_half[high] = static_cast<uint8_t>(1u << halves++);
        }
        r.High[j][high] = bit_of_half[high];
        r.Low[j][b & 15] |= bit_of_half[high];
        for (int k = members; k < kFewBytes; ++k) r.Few[j][k] = static_cast<uint8_t>(b);
        ++members;
      }
      r.Members[j] = static_cast<uint8_t>(members);
    }
    raw.push_back(r);
  }
  raw_ = std::move(raw);
  return true;
#else
  return false;
#endif
}

#if defined(PAK_SHUFFLE_FILTER)
namespace {

// The bytes of the 32 at `at` that are in the class of the tables: not 0 where they are.
__attribute__((target("avx2"))) inline __m256i InClass(__m256i low, __m256i high,
                                                       const uint8_t* at) {
  const __m256i halves = _mm256_set1_epi8(0x0F);
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, halves));
  const __m256i hi =
      _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halves));
  return _mm256_and_si256(lo, hi);
}

// One tested position of a raw pattern, on the 32 bytes at `at`: the bytes of a small class
// compared with (kCompare), or the tables of the class looked up.
template <bool kCompare>
struct ClassTest {
  __attribute__((target("avx2")))
  ClassTest(const uint8_t* few, const uint8_t* low, const uint8_t* high) {
    if constexpr (kCompare) {
      for (int k = 0; k < PatternSet::kFewBytes; ++k) {
        bytes[k] = _mm256_set1_epi8(static_cast<char>(few[k]));
      }
    } else {
      tables[0] =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low)));
      tables[1] =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high)));
    }
  }
  // 0xFF where the byte is in the class (kCompare), or where it is not (otherwise).
  __attribute__((target("avx2"))) __m256i operator()(const uint8_t* at) const {
    if constexpr (kCompare) {
      const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      __m256i found = _mm256_cmpeq_epi8(in, bytes[0]);
      for (int k = 1; k < PatternSet::kFewBytes; ++k) {
        found = _mm256_or_si256(found, _mm256_cmpeq_epi8(in, bytes[k]));
      }
      return found;
    } else {
      return _mm256_cmpeq_epi8(InClass(tables[0], tables[1], at), _mm256_setzero_si256());
    }
  }
  __m256i bytes[kCompare ? PatternSet::kFewBytes : 1];
  __m256i tables[kCompare ? 1 : 2];
};

// Whether occurs(block + k) holds for one of the bits k of starts; apart from the loop of
// blocks, which keeps its registers to itself.
template <typename Occurs>
bool AnyOccurs(uint32_t starts, const uint8_t* block, const Occurs& occurs) {
  for (; starts != 0; starts &= starts - 1) {
    if (occurs(block + std::countr_zero(starts))) return true;
  }
  return false;
}

// What FindInBlocks needs of a raw pattern: its two positions and their classes.
struct RawClasses {
  uint32_t At[2];
  const uint8_t* Few[2];
  const uint8_t* Low[2];
  const uint8_t* High[2];
};

// Thirty-two starts at a time while the loads stay in the span: whether occurs(start) held
// for one of the starts whose two positions are in their classes; *end is where the starts
// looked at end. Both tests on every block: a branch on the first alone would go either way
// at random. The last starts are one more block that ends where the span does, without the
// starts the blocks before it looked at, so that only a span shorter than a block is left
// to be looked at one start at a time.
template <bool kCompare0, bool kCompare1, typename Occurs>
__attribute__((target("avx2"))) bool FindInBlocks(const RawClasses& raw, const uint8_t* text,
                                                  size_t length, const Occurs& occurs,
                                                  size_t* end) {
  const ClassTest<kCompare0> first(raw.Few[0], raw.Low[0], raw.High[0]);
  const ClassTest<kCompare1> second(raw.Few[1], raw.Low[1], raw.High[1]);
  const uint32_t at0 = raw.At[0], at1 = raw.At[1];
  // Bit k set: both positions of the start i + k are in their classes.
  auto starts = [&](size_t i) __attribute__((target("avx2"))) {
    const __m256i a = first(text + i + at0), b = second(text + i + at1);
    if constexpr (kCompare0 && kCompare1) {
      return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(a, b)));
    } else if constexpr (kCompare0) {
      return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(b, a)));
    } else if constexpr (kCompare1) {
      return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(a, b)));
    } else {
      return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(a, b)));
    }
  };
  size_t i = 0;
  for (; i + at1 + 32 <= length; i += 32) {
    const uint32_t bits = starts(i);
    if (bits != 0 && AnyOccurs(bits, text + i, occurs)) return true;
  }
  // The starts from i to the last one, length - at1 - 1, when a block fits the span.
  if (i > 0 && i < length - at1) {
    const size_t last = length - at1 - 32;
    const uint32_t bits = starts(last) & (~0u << (i - last));
    if (bits != 0 && AnyOccurs(bits, text + last, occurs)) return true;
    i = length - at1;
  }
  *end = i;
  return false;
}

}  // namespace

__attribute__((target("avx2"))) bool PatternSet::FindRaw(const RawPattern& raw, const uint8_t* text,
                                                         size_t length) const {
  const Pattern& p = patterns_[raw.Pattern];
  if (length < p.Length) return false;
  const auto* pattern = reinterpret_cast<const uint8_t*>(bytes_.data()) + p.Offset;
  const uint8_t* map = detail::UpperMap.data();
  auto occurs_at = [&p, pattern, map](const uint8_t* start) {
    for (size_t k = 0; k < p.Length; ++k) {
      if (map[start[k]] != pattern[k]) return false;
    }
    return true;
  };
  // The blocks, then one start at a time.
  const bool compare0 = raw.Members[0] <= kFewBytes, compare1 = raw.Members[1] <= kFewBytes;
  const RawClasses classes = {{raw.At[0], raw.At[1]},
                              {raw.Few[0], raw.Few[1]},
                              {raw.Low[0], raw.Low[1]},
                              {raw.High[0], raw.High[1]}};
  size_t i = 0;
  const bool found =
      compare0 ? (compare1 ? FindInBlocks<true, true>(classes, text, length, occurs_at, &i)
                           : FindInBlocks<true, false>(classes, text, length, occurs_at, &i))
               : (compare1 ? FindInBlocks<false, true>(classes, text, length, occurs_at, &i)
                           : FindInBlocks<false, false>(classes, text, length, occurs_at, &i));
  if (found) return true;
  auto in_class = [&raw](int j, uint8_t b) {
    return (raw.Low[j][b & 15] & raw.High[j][b >> 4]) != 0;
  };
  for (; i + p.Length <= length; ++i) {
    if (in_class(0, text[i + raw.At[0]]) && in_class(1, text[i + raw.At[1]]) &&
        occurs_at(text + i)) {
      return true;
    }
  }
  return false;
}
#else
bool PatternSet::FindRaw(const RawPattern&, const uint8_t*, size_t) const {
  return false;
}
#endif

uint32_t PatternSet::SearchChunk(const uint8_t* text, size_t length, size_t owned,
                                 uint32_t best) const {
  if (few_lowest_ < best) best = SearchFew(text, length, owned, best);
  for (const GramGroup& group : groups_) {
    if (group.Lowest < best) best = SearchGrams(group, text, length, owned, best);
  }
  return best;
}

uint32_t PatternSet::TryBuckets(unsigned buckets, const uint8_t* text, size_t length, size_t start,
                                uint32_t best) const {
  for (; buckets != 0; buckets &= buckets - 1) {
    for (uint32_t i : shuffle_.Bucket[std::countr_zero(buckets)]) {
      if (patterns_[i].Rank >= best) break;
      if (Occurs(i, text, length, start)) {
        best = patterns_[i].Rank;
        break;
      }
    }
  }
  return best;
}

uint32_t PatternSet::TryFiltered(uint32_t starts, const uint8_t* buckets, size_t at, size_t limit,
                                 const uint8_t* text, size_t length, uint32_t best) const {
  for (; starts != 0; starts &= starts - 1) {
    const auto k = static_cast<size_t>(std::countr_zero(starts));
    if (at + k >= limit) break;
    best = TryBuckets(buckets[k], text, length, at + k, best);
  }
  return best;
}

#if defined(PAK_SHUFFLE_FILTER)
__attribute__((target("ssse3"))) uint32_t PatternSet::SearchShuffled(const uint8_t* text,
                                                                     size_t length, size_t owned,
                                                                     uint32_t best) const {
  if (length < few_shortest_) return best;
  const size_t limit = std::min(owned, length - few_shortest_ + 1);
  __m128i low[3], high[3];
  for (int j = 0; j < 3; ++j) {
    low[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle_.Low[j]));
    high[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle_.High[j]));
  }
  const __m128i halves = _mm_set1_epi8(0x0F);
  for (size_t i = 0; i < limit; i += 16) {
    __m128i buckets = _mm_set1_epi8(-1);
    for (int j = 0; j < 3; ++j) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + j));
      __m128i lo = _mm_shuffle_epi8(low[j], _mm_and_si128(bytes, halves));
      __m128i hi = _mm_shuffle_epi8(high[j], _mm_and_si128(_mm_srli_epi16(bytes, 4), halves));
      buckets = _mm_and_si128(buckets, _mm_and_si128(lo, hi));
    }
    auto starts = static_cast<uint32_t>(
        ~_mm_movemask_epi8(_mm_cmpeq_epi8(buckets, _mm_setzero_si128())) & 0xFFFF);
    if (starts == 0) continue;
    alignas(16) uint8_t found[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(found), buckets);
    best = TryFiltered(starts, found, i, limit, text, length, best);
    if (best <= few_lowest_) break;
  }
  return best;
}

// The same thirty-two positions at a time; each half of a register shuffles by the same
// tables.
__attribute__((target("avx2"))) uint32_t PatternSet::SearchShuffledWide(const uint8_t* text,
                                                                        size_t length, size_t owned,
                                                                        uint32_t best) const {
  if (length < few_shortest_) return best;
  const size_t limit = std::min(owned, length - few_shortest_ + 1);
  __m256i low[3], high[3];
  for (int j = 0; j < 3; ++j) {
    low[j] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle_.Low[j])));
    high[j] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle_.High[j])));
  }
  const __m256i halves = _mm256_set1_epi8(0x0F);
  for (size_t i = 0; i < limit; i += 32) {
    __m256i buckets = _mm256_set1_epi8(-1);
    for (int j = 0; j < 3; ++j) {
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + j));
      __m256i lo = _mm256_shuffle_epi8(low[j], _mm256_and_si256(bytes, halves));
      __m256i hi =
          _mm256_shuffle_epi8(high[j], _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halves));
      buckets = _mm256_and_si256(buckets, _mm256_and_si256(lo, hi));
    }
    auto starts = ~static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(buckets, _mm256_setzero_si256())));
    if (starts == 0) continue;
    alignas(32) uint8_t found[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(found), buckets);
    best = TryFiltered(starts, found, i, limit, text, length, best);
    if (best <= few_lowest_) break;
  }
  return best;
}
#else
uint32_t PatternSet::SearchShuffled(const uint8_t*, size_t, size_t, uint32_t best) const {
  return best;
}
uint32_t PatternSet::SearchShuffledWide(const uint8_t*, size_t, size_t, uint32_t best) const {
  return best;
}
#endif

uint32_t PatternSet::SearchFew(const uint8_t* text, size_t length, size_t owned,
                               uint32_t best) const {
  if (shuffle_.Wide) return SearchShuffledWide(text, length, owned, best);
  if (shuffle_.Ready) return SearchShuffled(text, length, owned, best);
#if defined(__SSE2__)
  struct Lane {
    __m128i First, Second, Last;
    uint32_t Pattern;
    size_t Length;
  };
  Lane lanes[kMaxFew];
  size_t count = 0;
  size_t shortest = Text::kMaxLength;
  for (uint32_t i : few_) {
    const Pattern& p = patterns_[i];
    if (p.Rank >= best) break;
    const char* bytes = bytes_.data() + p.Offset;
    lanes[count++] = Lane{_mm_set1_epi8(bytes[0]), _mm_set1_epi8(bytes[1]),
                          _mm_set1_epi8(bytes[p.Length - 1]), i, p.Length};
    shortest = std::min<size_t>(shortest, p.Length);
  }
  if (count == 0 || length < shortest) return best;
  // Positions i to i + 15 are starts when the first two and the last character match
  // there; the loads may pass the folded bytes, never the buffer, and such starts are not
  // taken.
  const size_t limit = std::min(owned, length - shortest + 1);
  auto load = [text](size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
  };
  auto candidates = [&load](const Lane& lane, __m128i head, __m128i next, size_t i) {
    __m128i tail = load(i + lane.Length - 1);
    __m128i both = _mm_and_si128(_mm_cmpeq_epi8(head, lane.First), _mm_cmpeq_epi8(tail, lane.Last));
    return _mm_and_si128(both, _mm_cmpeq_epi8(next, lane.Second));
  };
  for (size_t i = 0; i < limit; i += 16) {
    const __m128i head = load(i);
    const __m128i next = load(i + 1);
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < count; ++k) {
      any = _mm_or_si128(any, candidates(lanes[k], head, next, i));
    }
    if (_mm_movemask_epi8(any) == 0) continue;
    for (size_t k = 0; k < count; ++k) {
      auto bits = static_cast<unsigned>(_mm_movemask_epi8(candidates(lanes[k], head, next, i)));
      for (; bits != 0; bits &= bits - 1) {
        size_t start = i + static_cast<size_t>(std::countr_zero(bits));
        if (start >= limit) break;
        if (Occurs(lanes[k].Pattern, text, length, start)) {
          // Lanes are in rank order: those after this one cannot give a lower rank.
          best = patterns_[lanes[k].Pattern].Rank;
          count = k;
          break;
        }
      }
    }
    if (count == 0) break;
  }
#else
  (void)text;
  (void)length;
  (void)owned;
#endif
  return best;
}

uint32_t PatternSet::TryStart(const GramGroup& group, const uint8_t* text, size_t length,
                              size_t start, uint64_t key, uint32_t best) const {
  const uint32_t slot_mask = (1u << group.SlotBits) - 1;
  for (uint32_t s = HashKey(key, group.SlotBits); group.Slots[s] != 0; s = (s + 1) & slot_mask) {
    const GramGroup::Key& k = group.Keys[group.Slots[s] - 1];
    if (k.Bytes != key) continue;
    for (uint32_t m = k.First; m < k.First + k.Count; ++m) {
      uint32_t i = group.Members[m];
      if (patterns_[i].Rank >= best) break;
      if (Occurs(i, text, length, start)) return patterns_[i].Rank;
    }
    break;
  }
  return best;
}

namespace {

// Calls visit(start) for each start that a gram at a sampled position allows, lowest
// offset first, until visit gives false.
template <int Q, typename Visit>
void SampleGrams(const uint8_t* text, size_t last, size_t step, const uint16_t* offsets, int bits,
                 Visit&& visit) {
  for (size_t p = 0; p <= last; p += step) {
    unsigned found = offsets[HashGram(Gram<Q>(text + p), bits)];
    for (; found != 0; found &= found - 1) {
      size_t o = static_cast<size_t>(std::countr_zero(found));
      if (o > p) break;
      if (!visit(p - o)) return;
    }
  }
}

}  // namespace

uint32_t PatternSet::SearchGrams(const GramGroup& group, const uint8_t* text, size_t length,
                                 size_t owned, uint32_t best) const {
  if (length < group.Window) return best;
  // A match that starts at t below owned holds its gram at the one multiple of Step from
  // t to t + Step - 1, at offset o less than Step.
  const size_t q = static_cast<size_t>(group.Q);
  const size_t last = std::min(owned - 1 + group.Window - q, length - q);
  const uint64_t* filter = group.KeyFilter.data();
  auto visit = [&](size_t start) {
    if (start + group.KeyLength > length) return true;
    const uint64_t key = KeyAt(text + start, group.KeyMask);
    const uint32_t bit = HashKey(key, group.FilterBits);
    if ((filter[bit >> 6] >> (bit & 63) & 1) == 0) return true;
    best = TryStart(group, text, length, start, key, best);
    return best > group.Lowest;
  };
  const uint16_t* offsets = group.Offsets.data();
  switch (group.Q) {
    case 1:
      SampleGrams<1>(text, last, group.Step, offsets, group.HashBits, visit);
      break;
    case 2:
      SampleGrams<2>(text, last, group.Step, offsets, group.HashBits, visit);
      break;
    default:
      SampleGrams<4>(text, last, group.Step, offsets, group.HashBits, visit);
      break;
  }
  return best;
}

}  // namespace pak
