#include "bundle/zip_inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/shared_library.h"

namespace pak {

// libdeflate and zlib, opened when a reader first reads a member: a run without bundles
// never loads them. Once loaded they stay for the process, so that opening them again for the
// next bundle costs the loader a look-up only.
struct Inflaters {
  Inflaters() : deflate(PAK_LIBDEFLATE_SONAME), zlib(PAK_ZLIB_SONAME) {
    alloc = deflate.Function<decltype(alloc)>("libdeflate_alloc_decompressor");
    release = deflate.Function<decltype(release)>("libdeflate_free_decompressor");
    decompress = deflate.Function<decltype(decompress)>("libdeflate_deflate_decompress_ex");
    crc32 = deflate.Function<decltype(crc32)>("libdeflate_crc32");
    inflate_init = zlib.Function<decltype(inflate_init)>("inflateInit2_");
    inflate_reset = zlib.Function<decltype(inflate_reset)>("inflateReset");
    inflate_end = zlib.Function<decltype(inflate_end)>("inflateEnd");
    inflate = zlib.Function<decltype(inflate)>("inflate");
    error = !deflate.Error().empty() ? deflate.Error() : zlib.Error();
  }

  platform::SharedLibrary deflate, zlib;
  decltype(&libdeflate_alloc_decompressor) alloc = nullptr;
  decltype(&libdeflate_free_decompressor) release = nullptr;
  decltype(&libdeflate_deflate_decompress_ex) decompress = nullptr;
  decltype(&libdeflate_crc32) crc32 = nullptr;
  decltype(&::inflateInit2_) inflate_init = nullptr;
  decltype(&::inflateReset) inflate_reset = nullptr;
  decltype(&::inflateEnd) inflate_end = nullptr;
  decltype(&::inflate) inflate = nullptr;
  std::string error;  // why they cannot be used; empty when they can
};

namespace {

// The budget for members inflated whole, and the bytes of it that readers hold now. Shared by
// all threads, as the memory it stands for is.
std::atomic<uint64_t> whole_budget{WholeMemberBudget(16)};
std::atomic<uint64_t> whole_bytes_held{0};

bool TakeBudget(uint64_t bytes) {
  const uint64_t budget = whole_budget.load(std::memory_order_relaxed);
  uint64_t held = whole_bytes_held.load();
  do {
    if (held > budget || bytes > budget - held) return false;
  } while (!whole_bytes_held.compare_exchange_weak(held, held + bytes));
  return true;
}

std::string Declared(const ZipMember& member) {
  return "its declared " + std::to_string(member.Size) + " bytes";
}

}  // namespace

uint64_t WholeMemberBudget(int threads) {
  // What each thread more holds of its own and keeps of freed members.
  constexpr uint64_t kPerThread = 400ull << 10;
  const auto more = static_cast<uint64_t>(std::clamp(threads, 1, 16) - 1);
  return (11ull << 20) - more * kPerThread;
}

void SetMemberThreads(int threads) {
  whole_budget.store(WholeMemberBudget(threads), std::memory_order_relaxed);
}

ZipMemberReader::ZipMemberReader(size_t buffer_size, bool inflate_whole)
    : buffer_size_(std::max<size_t>(buffer_size, 512)), inflate_whole_(inflate_whole) {}

ZipMemberReader::~ZipMemberReader() {
  Release();
  if (decompressor_) libraries_->release(decompressor_);
  if (zlib_started_) libraries_->inflate_end(zlib_.get());
}

void ZipMemberReader::Release() {
  whole_.reset();
  decoded_ = false;
  whole_bytes_held -= budget_;
  budget_ = 0;
}

bool ZipMemberReader::Fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

void ZipMemberReader::Start(platform::File& file, const ZipMember& member) {
  Release();
  file_ = &file;
  member_ = &member;
  position_ = 0;
  crc_ = 0;
  finished_ = false;
  error_.clear();
  if (!libraries_) libraries_ = std::make_unique<Inflaters>();
  if (!libraries_->error.empty()) {
    Fail("cannot be inflated: " + libraries_->error);
    return;
  }
  if (member.Method == kZipStored) {
    mode_ = Mode::kStored;
    return;
  }
  const uint64_t need = member.CompressedSize + member.Size;
  if (inflate_whole_ && TakeBudget(need)) {
    mode_ = Mode::kWhole;
    budget_ = need;
    return;
  }
  mode_ = Mode::kStream;
  if (!zlib_) {
    zlib_ = std::make_unique<z_stream_s>();
    input_ = std::make_unique<uint8_t[]>(buffer_size_);
  }
  if (!zlib_started_) {
    // Raw deflate data, without zlib's header: the CRC-32 is checked on the way.
    zlib_started_ = libraries_->inflate_init(zlib_.get(), -MAX_WBITS, ZLIB_VERSION,
                                             static_cast<int>(sizeof(z_stream))) == Z_OK;
  } else {
    libraries_->inflate_reset(zlib_.get());
  }
  zlib_->avail_in = 0;
  stream_ended_ = false;
  compressed_read_ = 0;
}

void ZipMemberReader::Rewind() {
  if (mode_ == Mode::kWhole && decoded_) {
    position_ = 0;
    finished_ = false;
    return;
  }
  if (member_) Start(*file_, *member_);
}

bool ZipMemberReader::ReadCompressed(void* dst, size_t n, uint64_t offset) {
  size_t got = 0;
  platform::Status read = file_->ReadAt(dst, n, member_->DataOffset + offset, &got);
  if (!read.Ok()) return Fail("cannot be read" + read.Because());
  if (got < n) return Fail("is cut short");
  return true;
}

bool ZipMemberReader::InflateWhole() {
  const ZipMember& member = *member_;
  std::unique_ptr<uint8_t[]> compressed(new uint8_t[std::max<uint64_t>(member.CompressedSize, 1)]);
  if (!ReadCompressed(compressed.get(), member.CompressedSize, 0)) return false;
  whole_.reset(new uint8_t[std::max<uint64_t>(member.Size, 1)]);
  if (!decompressor_) decompressor_ = libraries_->alloc();
  if (!decompressor_) return Fail("cannot be inflated: out of memory");
  size_t used = 0, made = 0;
  const libdeflate_result result =
      libraries_->decompress(decompressor_, compressed.get(), member.CompressedSize, whole_.get(),
                             member.Size, &used, &made);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return Fail("holds more than " + Declared(member));
  if (result != LIBDEFLATE_SUCCESS) return Fail("has damaged compressed data");
  if (made < member.Size) return Fail("holds less than " + Declared(member));
  if (used < member.CompressedSize) return Fail("has data after the end of its compressed stream");
  if (libraries_->crc32(0, whole_.get(), made) != member.Crc) return Fail("has a bad CRC-32");
  decoded_ = true;
  // Only the decoded bytes stay.
  compressed.reset();
  whole_bytes_held -= member.CompressedSize;
  budget_ -= member.CompressedSize;
  return true;
}

bool ZipMemberReader::Refill() {
  const size_t n = static_cast<size_t>(
      std::min<uint64_t>(buffer_size_, member_->CompressedSize - compressed_read_));
  if (!ReadCompressed(input_.get(), n, compressed_read_)) return false;
  compressed_read_ += n;
  zlib_->next_in = input_.get();
  zlib_->avail_in = static_cast<uInt>(n);
  return true;
}

// One call of zlib's inflate into where next_out and avail_out point, after more compressed
// data when it needs it; false at a damage.
bool ZipMemberReader::InflateStep() {
  z_stream_s& z = *zlib_;
  if (z.avail_in == 0 && compressed_read_ < member_->CompressedSize && !Refill()) return false;
  const int result = libraries_->inflate(&z, Z_NO_FLUSH);
  if (result == Z_STREAM_END) {
    stream_ended_ = true;
  } else if (result == Z_BUF_ERROR && z.avail_in == 0) {
    return Fail("has compressed data that ends before its stream does");
  } else if (result != Z_OK) {
    return Fail("has damaged compressed data");
  }
  return true;
}

bool ZipMemberReader::Inflate(uint8_t* dst, size_t n, size_t* got) {
  z_stream_s& z = *zlib_;
  z.next_out = dst;
  z.avail_out = static_cast<uInt>(std::min<size_t>(n, UINT32_MAX));
  const uInt asked = z.avail_out;
  while (z.avail_out > 0 && !stream_ended_) {
    if (!InflateStep()) return false;
  }
  *got = asked - z.avail_out;
  if (stream_ended_ && position_ + *got < member_->Size) {
    return Fail("holds less than " + Declared(*member_));
  }
  return true;
}

// At the member's declared size: its compressed stream must end here, exactly at the end
// of its compressed data, and the check sum must be right.
bool ZipMemberReader::Finish() {
  if (mode_ == Mode::kStream) {
    z_stream_s& z = *zlib_;
    while (!stream_ended_) {
      uint8_t probe;
      z.next_out = &probe;
      z.avail_out = 1;
      if (!InflateStep()) return false;
      if (z.avail_out == 0) return Fail("holds more than " + Declared(*member_));
    }
    if (z.avail_in != 0 || compressed_read_ != member_->CompressedSize) {
      return Fail("has data after the end of its compressed stream");
    }
  }
  if (mode_ != Mode::kWhole && crc_ != member_->Crc) return Fail("has a bad CRC-32");
  finished_ = true;
  return true;
}

bool ZipMemberReader::Read(void* dst, size_t n, size_t* got) {
  *got = 0;
  if (!error_.empty() || !member_) return false;
  const uint64_t size = member_->Size;
  if (position_ == size) return finished_ || Finish();
  const size_t want = static_cast<size_t>(std::min<uint64_t>(n, size - position_));
  if (want == 0) return true;
  auto* out = static_cast<uint8_t*>(dst);
  switch (mode_) {
    case Mode::kStored:
      if (!ReadCompressed(out, want, position_)) return false;
      *got = want;
      break;
    case Mode::kWhole:
      if (!decoded_ && !InflateWhole()) return false;
      std::memcpy(out, whole_.get() + position_, want);
      *got = want;
      break;
    case Mode::kStream:
      if (!zlib_started_) return Fail("cannot be inflated: out of memory");
      if (!Inflate(out, want, got)) return false;
      break;
  }
  if (mode_ != Mode::kWhole) crc_ = static_cast<uint32_t>(libraries_->crc32(crc_, out, *got));
  position_ += *got;
  if (position_ == size && !Finish()) {
    *got = 0;
    return false;
  }
  return true;
}

}  // namespace pak
