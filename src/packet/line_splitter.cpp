#include "packet/line_splitter.h"

#include <algorithm>
#include <cstdint>

namespace pak {
namespace {

constexpr size_t kShown = Text::kMaxLength;
// Room asked of the stream before each part of the text is copied, so that the parts are
// not cut smaller than a few lines.
constexpr size_t kMinRoom = 4096;
// Room beyond the end of a part: blocks are stored whole, also the last, shorter one.
constexpr size_t kSlack = 64;

// Copies a text into the buffer of a stream the way its lines are written: each CR as a
// line end, the one LF right after a CR and the bytes of a line past its first kShown not
// at all. The text may be copied in parts, and come in windows; the copier keeps where it
// stands between them. Positions are offsets in the whole text.
class LineCopier {
 public:
  // The bytes of the text from offset start on are at data.
  void SetWindow(const char* data, size_t start) {
    data_ = data;
    start_ = start;
  }

  // Copies text[at, end) to out, which has room for end - at + kSlack bytes, and gives the
  // bytes put there, never more than end - at.
  size_t Copy(size_t at, size_t end, char* out);

  // Whether the text has a last line after its last CR.
  bool LastLineOpen(size_t size) const { return line_ < size; }

 private:
#if defined(__SSE2__)
  void Block(size_t& at, size_t end, char* out, size_t& written);
#else
  size_t Byte(size_t at, char* out);
#endif

  // The byte at offset at of the text, which must lie in the window.
  const char* At(size_t at) const {
    return data_ + (at - start_);
  }

  const char* data_ = nullptr;
  size_t start_ = 0;
  size_t line_ = 0;        // where the current line begins in the text
  bool after_cr_ = false;  // the byte before the next one is a CR
};

#if defined(__SSE2__)

const __m128i kCr = _mm_set1_epi8(kLineEnd);
const __m128i kLf = _mm_set1_epi8(kLineFeed);
// Turns a CR into the line end the programs write, "\n".
const __m128i kCrToLf = _mm_set1_epi8(kLineEnd ^ '\n');

// Stores bytes with every CR turned into an LF; gives the bits of the CRs and of the LFs.
inline void StoreBlock(__m128i bytes, char* out, unsigned& crs, unsigned& lfs) {
  const __m128i is_cr = _mm_cmpeq_epi8(bytes, kCr);
  crs = static_cast<unsigned>(_mm_movemask_epi8(is_cr));
  lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, kLf)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_xor_si128(bytes, _mm_and_si128(is_cr, kCrToLf)));
}

// Sixteen bytes (fewer at the end of the text, taken through a copy), stored whole. When no
// byte of them is left out they count whole. Otherwise the bytes up to the first that is (an
// LF right after a CR, or the first a long line does not show) count, and that byte is dealt
// with on its own: the LF is passed over, the rest of a long line up to its CR.
void LineCopier::Block(size_t& at, size_t end, char* out, size_t& written) {
  const unsigned valid = static_cast<unsigned>(std::min<size_t>(end - at, 16));
  __m128i bytes;
  if (valid == 16) {
    bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(At(at)));
  } else {
    alignas(16) char last[16] = {};
    std::memcpy(last, At(at), valid);
    bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
  }
  const unsigned in_text = (1u << valid) - 1;
  unsigned crs, lfs;
  StoreBlock(bytes, out + written, crs, lfs);
  crs &= in_text;
  const unsigned skipped_lfs = lfs & ((crs << 1) | (after_cr_ ? 1u : 0u)) & in_text;
  // The bytes before the first CR end the current line; what it shows must take them in.
  const size_t shown = at - line_;
  const unsigned first_cr = static_cast<unsigned>(__builtin_ctz(crs | (1u << valid)));
  const bool too_long = (first_cr > 0) & (shown + first_cr > kShown);
  unsigned stop = valid;  // the first byte that does not count as stored
  if (skipped_lfs != 0) stop = static_cast<unsigned>(__builtin_ctz(skipped_lfs));
  if (too_long) stop = std::min(stop, static_cast<unsigned>(kShown > shown ? kShown - shown : 0));
  const unsigned kept_crs = crs & ((1u << stop) - 1);
  if (kept_crs != 0) line_ = at + 32 - static_cast<size_t>(__builtin_clz(kept_crs));
  if (stop > 0) after_cr_ = (crs >> (stop - 1)) & 1;
  written += stop;
  at += stop;
  if (stop == valid) return;
  if (*At(at) == kLineFeed && after_cr_) {
    line_ = ++at;
  } else {
    const void* next_cr = std::memchr(At(at), kLineEnd, end - at);
    at = next_cr ? at + static_cast<size_t>(static_cast<const char*>(next_cr) - At(at)) : end;
  }
  after_cr_ = false;
}

// Sixty-four bytes at a time while the current line is short enough that none of them can
// be past what it shows: all of them when no LF right after a CR is among them (written
// without branches on the places of the CRs, which text would mislead), else those before
// the first such LF, and the next stretch begins after it. A stretch in a long line goes
// through Block.
size_t LineCopier::Copy(size_t at, const size_t end, char* out) {
  size_t written = 0;
  while (end - at >= 64) {
    uint64_t crs = 0, lfs = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned block_crs, block_lfs;
      StoreBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At(at) + 16 * k)),
                 out + written + 16 * k, block_crs, block_lfs);
      crs |= uint64_t{block_crs} << (16 * k);
      lfs |= uint64_t{block_lfs} << (16 * k);
    }
    const uint64_t skipped_lfs = lfs & ((crs << 1) | (after_cr_ ? 1u : 0u));
    if (__builtin_expect(at - line_ <= kShown - 64, 1)) {
      if (__builtin_expect(skipped_lfs == 0, 1)) {
        const size_t after_last_cr = at + 64 - static_cast<size_t>(__builtin_clzll(crs | 1u));
        line_ += (after_last_cr - line_) & (crs != 0 ? ~size_t{0} : 0);
        after_cr_ = (crs >> 63) != 0;
        written += 64;
        at += 64;
      } else {
        // The bytes up to the first LF right after a CR count; the LF begins no line.
        const unsigned stop = static_cast<unsigned>(__builtin_ctzll(skipped_lfs));
        written += stop;
        at += stop + 1;
        line_ = at;
        after_cr_ = false;
      }
      continue;
    }
    for (const size_t stretch = at + 64; at < stretch;) Block(at, end, out, written);
  }
  while (at < end) Block(at, end, out, written);
  return written;
}

#else  // one byte at a time

size_t LineCopier::Byte(size_t at, char* out) {
  const char c = *At(at);
  if (c == kLineEnd) {
    *out = '\n';
    line_ = at + 1;
    after_cr_ = true;
    return 1;
  }
  if (c == kLineFeed && after_cr_) {
    line_ = at + 1;
    after_cr_ = false;
    return 0;
  }
  after_cr_ = false;
  if (at - line_ >= kShown) return 0;
  *out = c;
  return 1;
}

size_t LineCopier::Copy(size_t at, const size_t end, char* out) {
  size_t written = 0;
  for (; at < end; ++at) written += Byte(at, out + written);
  return written;
}

#endif

}  // namespace

namespace {

// Copies text[from, end) through copier into the buffer of out, a buffer's room at a time.
void CopyLines(platform::TextOut& out, LineCopier& copier, size_t from, size_t end) {
  for (size_t at = from; at < end;) {
    std::span<char> room = out.Room(kMinRoom);
    const size_t stop = at + std::min(end - at, room.size() - kSlack);
    out.Advance(copier.Copy(at, stop, room.data()));
    at = stop;
  }
}

}  // namespace

void WriteTextLines(platform::TextOut& out, std::string_view text) {
  if (out.Room(kMinRoom).empty()) {
    ForEachShownLine(text, [&out](std::string_view line) { out.WriteLine(line); });
    return;
  }
  LineCopier copier;
  copier.SetWindow(text.data(), 0);
  CopyLines(out, copier, 0, text.size());
  if (copier.LastLineOpen(text.size())) out.EndLine();
}

void WriteTextLines(platform::TextOut& out, const TextBytes& text) {
  if (text.Held()) {
    WriteTextLines(out, text.Whole());
    return;
  }
  if (out.Room(kMinRoom).empty()) {
    ForEachShownLine(text, [&out](std::string_view line) { out.WriteLine(line); });
    return;
  }
  LineCopier copier;
  text.ForEachWindow(0, text.Size(), 0, [&](std::string_view window, uint64_t start) {
    copier.SetWindow(window.data(), static_cast<size_t>(start));
    CopyLines(out, copier, static_cast<size_t>(start), static_cast<size_t>(start) + window.size());
    return true;
  });
  if (copier.LastLineOpen(static_cast<size_t>(text.Size()))) out.EndLine();
}

}  // namespace pak
