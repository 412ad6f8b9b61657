#pragma once

// Reading ARCmail bundles: ZIP archives that hold packets (0000ABCD.MO0, .TU1, ... .SU9).
// libarchive reads the archive, through a file of the host layer, so that every read is
// one the fault hook of tests sees; what it gives of an entry is read in blocks into a
// stream, so that memory does not grow with the size of an entry.
//
// Bundles come from strangers: an entry's name is never used as a path. Only its last name
// part counts, and only when it is a plain packet name (PlainPacketName).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "packet/buffered_stream.h"
#include "packet/packet_file.h"
#include "platform/file.h"
#include "platform/status.h"

struct archive;

namespace pak {

// The most that the packets of one bundle may add up to once unpacked.
constexpr uint64_t kMaxUnpackedBundle = 1ull << 30;
// The most entries a bundle that is unpacked may hold.
constexpr uint32_t kMaxBundleEntries = 1000;

// One entry of a bundle as its directory describes it.
struct BundleEntry {
  enum Kind {
    kPacket,     // a regular file whose name ends in ".PKT" and whose last part is plain
    kRefused,    // a regular file whose name ends in ".PKT", but not in a plain packet name
    kOther,      // a regular file that is no packet
    kNotFile,    // a link, a device or anything else that is not a regular file
    kDirectory,  // holds nothing of its own
  };
  Kind Type = kOther;
  std::string Name;        // as stored in the archive
  std::string PacketName;  // kPacket: the last name part
  bool SizeKnown = false;
  uint64_t Size = 0;  // when known
};

// Whether the last name part of an archive entry is a packet's name that may be given to a
// file: 1 to 64 letters, digits and "_-~!#%&@^+=$", then ".PKT" in any case. Gives that
// part, or empty when the name is no plain packet name.
std::string PlainPacketName(std::string_view entry_name);
// Whether a name ends in ".PKT", in any case.
bool HasPacketExtension(std::string_view name);
// The name of a packet inside a bundle in lines and listings: "BUNDLE:ENTRY".
std::string EntryShown(std::string_view bundle, std::string_view entry);

// One reading of a bundle from its start. Not copyable; one thread at a time.
class BundleReader {
 public:
  BundleReader();
  ~BundleReader();
  BundleReader(const BundleReader&) = delete;
  BundleReader& operator=(const BundleReader&) = delete;

  // Starts reading the bundle that file holds (a descriptor of its own is kept, read at its
  // own offsets), through a buffer of buffer_size bytes. False when it is no archive this
  // program reads (Error() says why).
  bool Open(const platform::File& file, size_t buffer_size);

  // The next entry, or false after the last one or at a damage (Error() is then set).
  bool Next(BundleEntry* entry);
  // Moves on to the entry with this index (from 0, in reading order); false when there is
  // none or the archive cannot be read that far.
  bool SkipTo(uint32_t index, BundleEntry* entry);
  // Index of the entry Next gave last.
  uint32_t Index() const { return index_; }

  // Reads up to n bytes of the current entry's data; *got is 0 at its end. False at a damage.
  bool ReadData(void* dst, size_t n, size_t* got);
  // A stream over the current entry's data from its start, named name; it reads forward
  // only and is good until the next call of Next or SkipTo. Size() is the size the
  // archive gives, or the size found by reading to the end.
  std::unique_ptr<BufferedStream> EntryStream(const std::string& name, size_t buffer_size);
  // Whether the current entry's data ends where it has been read to (its check sum is
  // tested there); false (and Error()) when it holds more or is damaged.
  bool AtEndOfEntry();

  // What went wrong, in libarchive's words; empty while nothing did.
  const std::string& Error() const { return error_; }
  // The bytes of the current entry read so far.
  uint64_t EntryRead() const { return entry_read_; }

 private:
  class EntrySource;
  struct Callbacks;  // libarchive's reads, seeks and skips of the file
  friend class EntrySource;
  friend struct Callbacks;
  void Fail(std::string_view what);

  archive* archive_ = nullptr;
  platform::File file_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  uint64_t offset_ = 0;  // of the next read from the file
  uint32_t index_ = 0;
  bool started_ = false;  // Next has given an entry
  BundleEntry current_;
  uint64_t entry_read_ = 0;
  std::string error_;
};

// Whether the file at path is a bundle this program reads (a ZIP archive), by its content.
bool LooksLikeBundle(const std::string& path);

// How the packets inside the bundle at path read their texts: a long one, which an entry
// read forward only cannot give twice, is copied to a scratch file beside the bundle.
TextOptions BundleTexts(const std::string& path);

}  // namespace pak
