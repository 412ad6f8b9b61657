#include "bundle/zip_inflate.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/shared_library.h"

namespace pak {
namespace {

// libdeflate and igzip, opened when the first member is read: a run without bundles never
// loads them. Shared by every reader of the process.
struct Inflaters {
  Inflaters() : deflate(PAK_LIBDEFLATE_SONAME), igzip(PAK_ISAL_SONAME) {
    alloc = deflate.Function<decltype(alloc)>("libdeflate_alloc_decompressor");
    release = deflate.Function<decltype(release)>("libdeflate_free_decompressor");
    decompress = deflate.Function<decltype(decompress)>("libdeflate_deflate_decompress_ex");
    crc32 = deflate.Function<decltype(crc32)>("libdeflate_crc32");
    inflate_init = igzip.Function<decltype(inflate_init)>("isal_inflate_init");
    inflate = igzip.Function<decltype(inflate)>("isal_inflate");
    error = !deflate.Error().empty() ? deflate.Error() : igzip.Error();
  }

  platform::SharedLibrary deflate, igzip;
  decltype(&libdeflate_alloc_decompressor) alloc = nullptr;
  decltype(&libdeflate_free_decompressor) release = nullptr;
  decltype(&libdeflate_deflate_decompress_ex) decompress = nullptr;
  decltype(&libdeflate_crc32) crc32 = nullptr;
  decltype(&isal_inflate_init) inflate_init = nullptr;
  decltype(&isal_inflate) inflate = nullptr;
  std::string error;  // why they cannot be used; empty when they can
};

Inflaters& Libraries() {
  static Inflaters inflaters;
  return inflaters;
}

// The bytes of kWholeMemberBudget that readers hold now. Shared by all threads, as the
// memory it stands for is.
std::atomic<uint64_t> whole_bytes_held{0};

bool TakeBudget(uint64_t bytes) {
  uint64_t held = whole_bytes_held.load();
  do {
    if (bytes > kWholeMemberBudget - held) return false;
  } while (!whole_bytes_held.compare_exchange_weak(held, held + bytes));
  return true;
}

std::string Declared(const ZipMember& member) {
  return "its declared " + std::to_string(member.Size) + " bytes";
}

}  // namespace

ZipMemberReader::ZipMemberReader(size_t buffer_size, bool inflate_whole)
    : buffer_size_(std::max<size_t>(buffer_size, 512)), inflate_whole_(inflate_whole) {}

ZipMemberReader::~ZipMemberReader() {
  Release();
  if (decompressor_) Libraries().release(decompressor_);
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
  if (!Libraries().error.empty()) {
    Fail("cannot be inflated: " + Libraries().error);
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
  if (!igzip_) {
    igzip_ = std::make_unique<inflate_state>();
    input_ = std::make_unique<uint8_t[]>(buffer_size_);
  }
  Libraries().inflate_init(igzip_.get());
  igzip_->crc_flag = ISAL_DEFLATE;  // raw deflate data; the CRC-32 is checked on the way
  igzip_->next_in = input_.get();
  igzip_->avail_in = 0;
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
  if (!decompressor_) decompressor_ = Libraries().alloc();
  if (!decompressor_) return Fail("cannot be inflated: out of memory");
  size_t used = 0, made = 0;
  const libdeflate_result result =
      Libraries().decompress(decompressor_, compressed.get(), member.CompressedSize, whole_.get(),
                             member.Size, &used, &made);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return Fail("holds more than " + Declared(member));
  if (result != LIBDEFLATE_SUCCESS) return Fail("has damaged compressed data");
  if (made < member.Size) return Fail("holds less than " + Declared(member));
  if (used < member.CompressedSize) return Fail("has data after the end of its compressed stream");
  if (Libraries().crc32(0, whole_.get(), made) != member.Crc) return Fail("has a bad CRC-32");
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
  igzip_->next_in = input_.get();
  igzip_->avail_in = static_cast<uint32_t>(n);
  return true;
}

// One call of igzip's inflate into where next_out and avail_out point, after more compressed
// data when it needs it; false at a damage.
bool ZipMemberReader::InflateStep() {
  inflate_state& z = *igzip_;
  if (z.avail_in == 0 && compressed_read_ < member_->CompressedSize && !Refill()) return false;
  // With all its input given, a call that yields nothing and does not end the stream tells
  // that the data ends before the stream does.
  const bool all_given = z.avail_in == 0;
  const uint32_t room = z.avail_out;
  const int result = Libraries().inflate(&z);
  if (result != ISAL_DECOMP_OK) return Fail("has damaged compressed data");
  if (z.block_state == ISAL_BLOCK_FINISH) {
    stream_ended_ = true;
  } else if (all_given && z.avail_out == room) {
    return Fail("has compressed data that ends before its stream does");
  }
  return true;
}

bool ZipMemberReader::Inflate(uint8_t* dst, size_t n, size_t* got) {
  inflate_state& z = *igzip_;
  z.next_out = dst;
  z.avail_out = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
  const uint32_t asked = z.avail_out;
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
    inflate_state& z = *igzip_;
    while (!stream_ended_) {
      uint8_t probe;
      z.next_out = &probe;
      z.avail_out = 1;
      if (!InflateStep()) return false;
      if (z.avail_out == 0) return Fail("holds more than " + Declared(*member_));
    }
    // igzip holds a few bytes it read ahead among the bits it has not used.
    const uint64_t unused = z.avail_in + static_cast<uint64_t>(z.read_in_length) / 8;
    if (unused != 0 || compressed_read_ != member_->CompressedSize) {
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
      if (!Inflate(out, want, got)) return false;
      break;
  }
  if (mode_ != Mode::kWhole) crc_ = static_cast<uint32_t>(Libraries().crc32(crc_, out, *got));
  position_ += *got;
  if (position_ == size && !Finish()) {
    *got = 0;
    return false;
  }
  return true;
}

}  // namespace pak
