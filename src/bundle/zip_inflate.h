#pragma once

// The data of one member of a ZIP archive (zip_archive.h), decoded and checked against what
// the central directory gives: its size, its CRC-32, and for deflated data a stream that
// ends exactly where the compressed data does. A member that yields more than its size is
// given up as soon as it does, so a small member that would inflate to gigabytes costs no
// more than its declared size.
//
// A deflated member is inflated whole by libdeflate when its compressed and decoded bytes fit
// into what the process sets aside for that (WholeMemberBudget, shared by every reader of
// the process, so that the memory of many threads stays bounded); libdeflate is about three
// times as fast as zlib. Otherwise zlib inflates it as a stream, through a buffer of the
// reader's own. Both libraries are opened when a reader first reads a member (a member cannot be
// read without them: "cannot be inflated: ..."), so that a run over bare packets never
// loads them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bundle/zip_archive.h"
#include "platform/file.h"

struct libdeflate_decompressor;
struct z_stream_s;

namespace pak {

// libdeflate and zlib, as a reader opened them.
struct Inflaters;

// What the members inflated whole may hold at one time in all readers of the process
// together, compressed and decoded bytes counted, when `threads` threads read members: with
// what each thread holds besides and what the allocator keeps of freed members, a peak under
// 16 MB. A packet of 8 MB is inflated whole on one thread; on sixteen, 5 MB in all.
uint64_t WholeMemberBudget(int threads);
// The budget of the process from now on is that of `threads` threads (at first, of sixteen).
void SetMemberThreads(int threads);

class ZipMemberReader {
 public:
  // A reader that reads compressed data in blocks of buffer_size bytes; with inflate_whole
  // false, every deflated member is streamed.
  explicit ZipMemberReader(size_t buffer_size, bool inflate_whole = true);
  ~ZipMemberReader();
  ZipMemberReader(const ZipMemberReader&) = delete;
  ZipMemberReader& operator=(const ZipMemberReader&) = delete;

  // Starts reading member, of the archive that file holds, from its start. The file and the
  // member must outlive the reading.
  void Start(platform::File& file, const ZipMember& member);
  // Starts the current member again; a member inflated whole is not inflated again.
  void Rewind();

  // Reads up to n bytes of the member's data into dst; *got is 0 at its end. The last bytes
  // come only once the whole member was found right. False when it is not, and on every
  // read after that; Error() then says why, as the end of "entry NAME ...".
  bool Read(void* dst, size_t n, size_t* got);

  // The bytes read so far.
  uint64_t Position() const { return position_; }
  const std::string& Error() const { return error_; }

 private:
  enum class Mode { kStored, kStream, kWhole };
  bool Fail(std::string why);
  bool ReadCompressed(void* dst, size_t n, uint64_t offset);
  bool InflateWhole();
  bool InflateStep();
  bool Inflate(uint8_t* dst, size_t n, size_t* got);
  bool Refill();
  bool Finish();
  void Release();

  std::unique_ptr<Inflaters> libraries_;  // opened at the first Start
  const size_t buffer_size_;
  const bool inflate_whole_;
  platform::File* file_ = nullptr;
  const ZipMember* member_ = nullptr;
  Mode mode_ = Mode::kStored;
  uint64_t position_ = 0;
  uint32_t crc_ = 0;
  bool finished_ = false;  // the member was read to its end and found right
  std::string error_;

  // kWhole: the decoded member, and the share of the budget it holds.
  std::unique_ptr<uint8_t[]> whole_;
  bool decoded_ = false;
  uint64_t budget_ = 0;
  libdeflate_decompressor* decompressor_ = nullptr;

  // kStream: zlib's state, the compressed bytes read so far and the block they came in.
  std::unique_ptr<z_stream_s> zlib_;
  bool zlib_started_ = false;
  bool stream_ended_ = false;
  uint64_t compressed_read_ = 0;
  std::unique_ptr<uint8_t[]> input_;
};

}  // namespace pak
