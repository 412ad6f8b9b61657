#include "support/unzip_model.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace testing_support {
namespace {

// A model that inflates without end would make a fuzzer run out of memory: more than this
// counts as a file whose bytes are unknown.
constexpr size_t kMostOutput = size_t{1} << 30;

uint32_t Le(std::string_view bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  }
  return value;
}

bool Signature(std::string_view bytes, size_t at, uint32_t signature) {
  return at <= bytes.size() && bytes.size() - at >= 4 && Le(bytes, at, 4) == signature;
}

// The raw deflate stream at the start of input: what it inflates to, how many bytes of
// input it takes, and whether it ended as a stream must.
struct Inflated {
  std::string Data;
  size_t Used = 0;
  bool Ended = false;
};

Inflated Inflate(std::string_view input) {
  Inflated result;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return result;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT32_MAX));
  char buffer[64 * 1024];
  int status = Z_OK;
  while (status == Z_OK && result.Data.size() <= kMostOutput) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    result.Data.append(buffer, sizeof buffer - z.avail_out);
  }
  result.Ended = status == Z_STREAM_END;
  result.Used = static_cast<size_t>(z.total_in);
  inflateEnd(&z);
  return result;
}

// The name unzip takes for an entry named name: that of an Info-ZIP Unicode path field
// among its extra fields that is of version 1 and was made for that name (its CRC-32 says),
// when it is not empty and the name given is not flagged as UTF-8 already. Which of several
// such fields unzip takes the model does not follow: *sure is then false.
std::string Unicode(std::string_view name, std::string_view extra, bool utf8, bool* sure) {
  std::string_view found;
  int fields = 0;
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
  for (size_t at = 0; !utf8 && at + 4 <= extra.size();) {
    const uint32_t id = Le(extra, at, 2), length = Le(extra, at + 2, 2);
    if (extra.size() - at - 4 < length) break;
    if (id == 0x7075) ++fields;
    if (id == 0x7075 && length >= 5 && extra[at + 4] == 1 && Le(extra, at + 5, 4) == crc) {
      found = extra.substr(at + 4 + 5, length - 5);
    }
    at += 4 + length;
  }
  *sure = fields <= 1;
  return std::string(found.empty() ? name : found);
}

// The name as a file gets it: up to a NUL (a C string to unzip) and without control bytes,
// which unzip drops.
std::string Cleaned(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  std::string shown;
  for (char c : name) {
    if (static_cast<uint8_t>(c) >= 0x20) shown += c;
  }
  return shown;
}

// Whether unzip takes the backslashes in a name for separators: in an archive made on DOS
// (the upper byte of "version made by" is 0), for a name without a "/".
bool BackslashSeparates(uint32_t made_by, const std::string& name) {
  return made_by >> 8 == 0 && name.find('/') == std::string::npos;
}

std::string LastPart(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The data of an entry at data in the archive, compressed size bytes long by method.
void ReadData(std::string_view archive, size_t data, uint64_t size, uint32_t method,
              Extracted* file) {
  if (data > archive.size()) {
    file->Known = false;
    return;
  }
  const std::string_view rest = archive.substr(data);
  const bool whole = size <= rest.size();
  const std::string_view stored =
      rest.substr(0, static_cast<size_t>(std::min<uint64_t>(size, rest.size())));
  if (method == 0) {
    file->Data = std::string(stored);
    file->Known = whole;
  } else if (method == 8) {
    Inflated inflated = Inflate(stored);
    file->Data = std::move(inflated.Data);
    file->Known = whole && inflated.Ended;
  } else {
    file->Known = false;
  }
}

}  // namespace

std::vector<Extracted> UnzipJ(std::string_view archive) {
  std::vector<Extracted> files;
  const size_t n = archive.size();
  if (n < 4) return files;
  // The last end record within a comment's reach. unzip looks for its signature up to the
  // last bytes of a small file, and reads the part of the record that the file lacks from
  // whatever its buffer holds: the model cannot tell what comes of that.
  size_t end = n - 4;
  const size_t lowest = end - std::min<size_t>(end, 22 - 4 + 0xFFFF);
  while (!Signature(archive, end, 0x06054b50)) {
    if (end == lowest) return files;
    --end;
  }
  if (end + 22 > n) {
    files.push_back(Extracted{"", "", false});
    return files;
  }
  if (end >= 20 && Signature(archive, end - 20, 0x07064b50)) {
    // ZIP64: the model does not follow its records.
    files.push_back(Extracted{"", "", false});
    return files;
  }
  const uint64_t size = Le(archive, end + 12, 4), offset = Le(archive, end + 16, 4);
  // Bytes before the archive shift every offset by as many.
  int64_t shift = static_cast<int64_t>(end) - static_cast<int64_t>(offset + size);
  auto at = [&shift](uint64_t o) { return static_cast<size_t>(static_cast<int64_t>(o) + shift); };
  if (!Signature(archive, at(offset), 0x02014b50)) {
    shift = 0;
    if (!Signature(archive, offset, 0x02014b50)) return files;
  }
  std::string previous;
  for (size_t record = at(offset); record + 46 <= n && Signature(archive, record, 0x02014b50);) {
    const uint32_t made_by = Le(archive, record + 4, 2), flags = Le(archive, record + 8, 2);
    const uint32_t method = Le(archive, record + 10, 2);
    const uint32_t compressed = Le(archive, record + 20, 4);
    const size_t name_length = Le(archive, record + 28, 2),
                 extra_length = Le(archive, record + 30, 2);
    const size_t comment_length = Le(archive, record + 32, 2);
    const uint32_t external = Le(archive, record + 38, 4);
    const uint64_t header = Le(archive, record + 42, 4);
    // Fields that run past the end of the file are read as far as they go.
    // An entry without a name keeps the name of the one before, in unzip's buffer.
    std::string_view given = archive.substr(record + 46).substr(0, name_length);
    if (given.empty()) given = previous;
    bool sure = true;
    previous = Unicode(
        given, archive.substr(std::min(n, record + 46 + name_length)).substr(0, extra_length),
        (flags & 0x0800) != 0, &sure);
    std::string name = Cleaned(previous);
    if (BackslashSeparates(made_by, name)) std::replace(name.begin(), name.end(), '\\', '/');
    record += 46 + name_length + extra_length + comment_length;
    if (!sure) {
      files.push_back(Extracted{LastPart(name), "", false});
      continue;
    }
    if (name.ends_with('/') || LastPart(name).empty()) continue;
    Extracted file{LastPart(name), "", true};
    // Which name unzip makes of bytes outside ASCII depends on the character sets it converts
    // between: the model does not follow it.
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<uint8_t>(c) >= 0x7F; })) {
      file.Known = false;
    }
    // Where no local header is at the shifted offset, unzip tries the offset unshifted.
    size_t local = at(header);
    if (!Signature(archive, local, 0x04034b50) && shift != 0) local = static_cast<size_t>(header);
    // A link to any file, by the Unix mode of any host, as unzip reads it for most.
    if ((external >> 16 & 0170000) == 0120000 || (flags & 1) ||
        !Signature(archive, local, 0x04034b50) || n - local < 30) {
      file.Known = false;
    } else if (Le(archive, local + 6, 2) != flags || Le(archive, local + 8, 2) != method ||
               (!(flags & 8) && Le(archive, local + 18, 4) != compressed)) {
      // unzip takes some of these from the local header and some from the central record.
      file.Known = false;
    } else if (file.Known) {
      ReadData(archive, local + 30 + Le(archive, local + 26, 2) + Le(archive, local + 28, 2),
               compressed, method, &file);
    }
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<Extracted> StreamingUnzip(std::string_view archive) {
  std::vector<Extracted> files;
  const size_t n = archive.size();
  for (size_t header = 0; header + 30 <= n && Signature(archive, header, 0x04034b50);) {
    const uint32_t flags = Le(archive, header + 6, 2), method = Le(archive, header + 8, 2);
    const uint32_t compressed = Le(archive, header + 18, 4);
    const size_t name_length = Le(archive, header + 26, 2),
                 extra_length = Le(archive, header + 28, 2);
    const size_t data = header + 30 + name_length + extra_length;
    if (data > n) break;
    bool sure = true;
    const std::string name = Cleaned(Unicode(
        archive.substr(header + 30, name_length),
        archive.substr(header + 30 + name_length, extra_length), (flags & 0x0800) != 0, &sure));
    Extracted file{LastPart(name), "", sure};
    size_t next = 0;
    if (flags & 8) {
      // The data runs to the end of its deflate stream; a descriptor follows.
      if (method != 8) {
        files.push_back(Extracted{file.Name, "", false});
        break;
      }
      Inflated inflated = Inflate(archive.substr(data));
      file.Data = std::move(inflated.Data);
      file.Known = inflated.Ended;
      next = data + inflated.Used;
      next += Signature(archive, next, 0x08074b50) ? 16 : 12;
    } else {
      ReadData(archive, data, compressed, method, &file);
      next = data + compressed;
    }
    if (flags & 1) file.Known = false;
    if (!name.ends_with('/') && !file.Name.empty()) files.push_back(std::move(file));
    if (!files.empty() && !files.back().Known) break;
    header = next;
  }
  return files;
}

}  // namespace testing_support
