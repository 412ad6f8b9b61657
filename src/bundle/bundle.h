#pragma once

// Reading ARCmail bundles: ZIP archives that hold packets (0000ABCD.MO0, .TU1, ... .SU9).
// The archive's structure is read strictly (zip_archive.h): a bundle that any ZIP reader
// could take for something else than the entries found is refused as a whole, before any
// entry is read. The data of an entry is decoded and checked as it is read
// (zip_inflate.h), in blocks, so that memory does not grow with the size of an entry.
//
// Bundles come from strangers: an entry's name is never used as a path. Only its last name
// part counts, and only when it is a plain packet name (PlainPacketName).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/zip_archive.h"
#include "bundle/zip_inflate.h"
#include "packet/buffered_stream.h"
#include "packet/packet_file.h"
#include "platform/file.h"

namespace pak {

// The most that the entries of one bundle may add up to, which protects the disk: a bundle
// that declares more is neither judged nor unpacked. An entry of any size is, since a packet
// of any size is read in the memory of a small one.
constexpr uint64_t kMaxUnpackedBundle = 1ull << 30;
// The most entries a bundle may hold: far more than mailers put into one, and few enough
// that the list of a bundle's entries stays small.
constexpr uint32_t kMaxBundleEntries = 1000;
// The largest central directory a bundle may have: kMaxBundleEntries records of 1 KB (a
// name of 255 bytes and some 700 bytes of extra fields and comment each), where zip writes
// about 80 bytes for a packet. It is read through a small window, so the bound is one of
// work, not of memory.
constexpr uint64_t kMaxBundleDirectory = kMaxBundleEntries * 1024;

// One entry of a bundle. Every entry of a bundle that could be opened is a regular file.
struct BundleEntry {
  enum Kind {
    kPacket,   // its name ends in ".PKT" and its last part is plain
    kRefused,  // its name ends in ".PKT", but not in a plain packet name
    kOther,    // no packet
  };
  Kind Type = kOther;
  std::string Name;        // as stored in the archive
  std::string PacketName;  // kPacket: the last name part
  uint64_t Size = 0;       // of its data, as the archive declares it
};

// Whether the last name part of an archive entry is a packet's name that may be given to a
// file: 1 to 64 letters, digits and "_-~!#%&@^+=$", then ".PKT" in any case. Gives that
// part, or empty when the name is no plain packet name.
std::string PlainPacketName(std::string_view entry_name);
// Whether a name ends in ".PKT", in any case.
bool HasPacketExtension(std::string_view name);
// The name of a packet inside a bundle in lines and listings: "BUNDLE:ENTRY".
std::string EntryShown(std::string_view bundle, std::string_view entry);

// One reading of a bundle. Not copyable; one thread at a time.
class BundleReader {
 public:
  BundleReader() = default;
  BundleReader(const BundleReader&) = delete;
  BundleReader& operator=(const BundleReader&) = delete;

  // Reads the structure of the bundle that file holds (a descriptor of its own is kept,
  // read at its own offsets); compressed data is read in blocks of buffer_size bytes. False
  // when it is no plain ZIP archive of at most kMaxBundleEntries entries that add up to at
  // most kMaxUnpackedBundle bytes, or when the file is empty (Empty(); Error() says why).
  bool Open(const platform::File& file, size_t buffer_size);
  // A second reading of the bundle that other reads, for another thread: the same entries,
  // shared and not read again (a descriptor of its own is kept). False when no descriptor
  // can be had.
  bool Share(const BundleReader& other, size_t buffer_size);
  // The file is empty: no archive yet, and none that is damaged.
  bool Empty() const { return empty_; }

  // Every entry, in the order of the archive.
  const std::vector<BundleEntry>& Entries() const { return contents_->Entries; }
  // The next entry, or false after the last one.
  bool Next(BundleEntry* entry);
  // Goes to the entry with this index (from 0, in the order of the archive), before or
  // after the current one; false when there is none.
  bool SkipTo(uint32_t index, BundleEntry* entry);
  // Index of the entry Next or SkipTo gave last.
  uint32_t Index() const { return index_; }

  // Reads up to n bytes of the current entry's data; *got is 0 at its end. False at a
  // damage (Error() says why); the last bytes of an entry come only once it was found whole.
  bool ReadData(void* dst, size_t n, size_t* got);
  // A stream over the current entry's data from its start, named name; it is good until
  // the next call of Next or SkipTo. Size() is the size the archive gives.
  std::unique_ptr<BufferedStream> EntryStream(const std::string& name, size_t buffer_size);
  // Reads what is left of the current entry's data and checks it whole: its size, its
  // compressed stream and its check sum. False (and Error()) when any is wrong.
  bool AtEndOfEntry();

  // What went wrong, as the end of "Bundle B cannot be judged: "; empty while nothing did.
  const std::string& Error() const { return error_; }
  // The bytes of the current entry read so far.
  uint64_t EntryRead() const { return data_ ? data_->Position() : 0; }

 private:
  class EntrySource;
  friend class EntrySource;
  bool Fail(const std::string& why);

  // What the structure of the archive gave, shared by the readings of one bundle.
  struct Contents {
    std::vector<ZipMember> Members;
    std::vector<BundleEntry> Entries;
  };

  platform::File file_;
  std::shared_ptr<const Contents> contents_ = std::make_shared<const Contents>();
  std::unique_ptr<ZipMemberReader> data_;
  uint32_t index_ = 0;
  bool started_ = false;  // Next or SkipTo has given an entry
  bool empty_ = false;
  std::string error_;
};

// Whether the file at path looks like a ZIP archive by its first bytes, which a bundle's are.
bool LooksLikeBundle(const std::string& path);

// How the packets inside the bundle at path read their texts: a long one, which an entry
// read forward only cannot give twice, is copied to a scratch file beside the bundle.
TextOptions BundleTexts(const std::string& path);

}  // namespace pak
