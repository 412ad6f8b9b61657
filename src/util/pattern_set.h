#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace pak {

// Many upper-case patterns searched in one pass over a span, comparing every byte of the
// span through UpperChar as FindUpper does. Each pattern carries a rank; a search gives
// the lowest rank among the patterns that occur in the span.
//
// The span is folded through UpperChar first, a chunk at a time, into a buffer of the
// calling thread; every pattern is then compared byte for byte with the folded text.
//
// A set of one or two patterns is searched in the bytes as they are, without a folded copy,
// where the processor has AVX2: for each pattern, two of its positions (the last and the
// rarest letter before it) are tested 32 starts at a time against the classes of bytes that
// UpperChar folds to their characters, and the starts that pass are compared through
// UpperChar.
//
// Patterns of eight characters or more are found by sampling: when all patterns of a
// group have at least W characters, every occurrence holds a gram of q characters (q = 4)
// at a position that is a multiple of W - q + 1, so only those positions are looked up; a
// gram found there names the offsets in a pattern where it occurs, and the first
// characters at each such start are looked up among the patterns' beginnings. Up to 16
// shorter patterns (and a set of one or two) are found 16 or 32 positions at a time: by
// a shuffle filter over their first three bytes where the processor has SSSE3, by their
// first two and last characters with SSE2 alone. Single characters, and short patterns
// beyond 16 or without SSE2, are sampled by grams of 1, 2 or 4 like the long ones. No
// position waits on the one before, a short pattern does not slow the search for long
// ones, and common English costs no more than any other text.
//
// Search is const and may run on several threads at once.
class PatternSet {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  // The most bytes of a class of folded bytes that the raw search compares with.
  static constexpr int kFewBytes = 2;

  // Adds a pattern of 1 to 255 upper-case characters; ranks need not be in order. An
  // empty pattern is ignored.
  void Add(const Text& pattern, uint32_t rank);
  // The ways of searching that Build may take: all that the processor has (AVX2), those
  // of SSSE3, those of SSE2, or none beyond plain C++. Every way gives the same results;
  // tests compare them.
  enum class Ways { kFastest, kSsse3, kSse2, kPortable };

  // Prepares the tables; call once after the last Add and before the first search.
  void Build(Ways ways = Ways::kFastest);

  bool Empty() const { return patterns_.empty(); }
  // The lowest rank of all patterns.
  uint32_t LowestRank() const { return lowest_; }

  // The lowest rank below `below` of the patterns that occur in span, or kNone. Never
  // reads outside the span.
  uint32_t Search(std::string_view span, uint32_t below = kNone) const;

 private:
  struct Pattern {
    uint32_t Offset;  // of its bytes in bytes_
    uint32_t Length;
    uint32_t Rank;
  };

  // Patterns found through sampled grams of Q bytes (1, 2 or 4).
  struct GramGroup {
    int Q = 0;
    size_t Window = 0;     // no pattern of the group is shorter
    size_t Step = 0;       // Window - Q + 1: the distance of the sampled positions
    size_t KeyLength = 0;  // the first characters that the beginnings table holds
    uint64_t KeyMask = 0;  // keeps KeyLength bytes of eight
    uint32_t Lowest = kNone;
    int HashBits = 0;
    // For each hashed gram, bit o set when some pattern has it at offset o < Step.
    std::vector<uint16_t> Offsets;
    // The beginnings of the patterns: open addressing over Keys, 0 for a free slot.
    struct Key {
      uint64_t Bytes;
      uint32_t First;  // into Members
      uint32_t Count;
    };
    std::vector<Key> Keys;
    std::vector<uint32_t> Slots;  // an index into Keys plus 1
    int SlotBits = 0;
    // One bit per hashed beginning, tested before the table: most starts end there.
    std::vector<uint64_t> KeyFilter;
    int FilterBits = 0;
    std::vector<uint32_t> Members;  // pattern indexes by beginning, lowest rank first
  };

  // The few patterns as a shuffle filter (SSSE3, where the processor has it): each is put
  // in one of eight buckets, and a position is a start for a bucket when the low and the
  // high half of each of its first three bytes are those of a pattern of the bucket.
  struct ShuffleFilter {
    bool Ready = false;
    bool Wide = false;        // thirty-two positions at a time with AVX2
    uint8_t Low[3][16] = {};  // by byte of the pattern and half value: buckets
    uint8_t High[3][16] = {};
    std::vector<uint32_t> Bucket[8];  // patterns, lowest rank first
  };

  // A pattern searched in the raw bytes: the classes of the bytes that fold to the
  // characters at two of its positions, as tables by the low and the high half of a byte
  // (a byte is in the class when Low[b & 15] & High[b >> 4] is not 0); a class of at most
  // kFewBytes bytes (a consonant and its other case) also as those bytes, which are cheaper
  // to compare with than the tables are to look up.
  struct RawPattern {
    uint32_t Pattern;
    uint32_t At[2];  // the positions tested, At[0] <= At[1]
    uint8_t Low[2][16];
    uint8_t High[2][16];
    uint8_t Members[2];         // the bytes of each class
    uint8_t Few[2][kFewBytes];  // a class of at most kFewBytes, its last byte repeated
  };
  bool BuildRaw();
  bool FindRaw(const RawPattern& raw, const uint8_t* text, size_t length) const;

  // The pieces of Search; each gives the new best rank.
  uint32_t SearchChunk(const uint8_t* text, size_t length, size_t owned, uint32_t best) const;
  uint32_t SearchFew(const uint8_t* text, size_t length, size_t owned, uint32_t best) const;
  uint32_t SearchShuffled(const uint8_t* text, size_t length, size_t owned, uint32_t best) const;
  uint32_t SearchShuffledWide(const uint8_t* text, size_t length, size_t owned,
                              uint32_t best) const;
  uint32_t TryBuckets(unsigned buckets, const uint8_t* text, size_t length, size_t start,
                      uint32_t best) const;
  // Bit k of starts set: the position at + k is a start for the buckets in buckets[k].
  uint32_t TryFiltered(uint32_t starts, const uint8_t* buckets, size_t at, size_t limit,
                       const uint8_t* text, size_t length, uint32_t best) const;
  void BuildShuffleFilter(bool wide);
  uint32_t SearchGrams(const GramGroup& group, const uint8_t* text, size_t length, size_t owned,
                       uint32_t best) const;
  uint32_t TryStart(const GramGroup& group, const uint8_t* text, size_t length, size_t start,
                    uint64_t key, uint32_t best) const;
  bool Occurs(uint32_t pattern, const uint8_t* text, size_t length, size_t start) const;
  void BuildGroup(GramGroup& group, int q, const std::vector<uint32_t>& members);

  std::vector<std::pair<uint32_t, std::string>> added_;  // until Build
  std::string bytes_;
  std::vector<Pattern> patterns_;  // lowest rank first
  uint32_t lowest_ = kNone;
  size_t shortest_ = 0;
  size_t longest_ = 0;
  bool ascii_plain_ = false;   // UpperChar folds ASCII the plain way: sixteen bytes at once
  std::vector<uint32_t> few_;  // patterns compared many positions at a time
  uint32_t few_lowest_ = kNone;
  size_t few_shortest_ = 0;
  ShuffleFilter shuffle_;
  std::vector<GramGroup> groups_;
  std::vector<RawPattern> raw_;  // the whole set, when it is searched in the raw bytes
};

}  // namespace pak
