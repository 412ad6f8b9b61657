#include "util/charset.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "util/lines.h"
#include "util/upper_case.h"

namespace pak {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);
// How many character sets Named keeps; a packet naming more only costs their opening.
constexpr size_t kKept = 16;
// The longest identifier taken; a longer one names nothing.
constexpr size_t kMaxIdentifier = 32;

// FidoNet's names of character sets that the host knows by another name.
constexpr std::pair<std::string_view, std::string_view> kFidoNames[] = {
    {"IBMPC", "CP437"},         {"+7_FIDO", "CP866"},      {"+7", "CP866"},
    {"LATIN-1", "ISO-8859-1"},  {"LATIN-2", "ISO-8859-2"}, {"LATIN-5", "ISO-8859-9"},
    {"LATIN-9", "ISO-8859-15"}, {"MAC", "MACINTOSH"},      {"CANADIAN", "ISO646-CA"},
    {"DANISH", "ISO646-DK"},    {"FINNISH", "ISO646-FI"},  {"FRENCH", "ISO646-FR"},
    {"GERMAN", "ISO646-DE"},    {"ITALIAN", "ISO646-IT"},  {"NORWEIG", "ISO646-NO"},
    {"PORTU", "ISO646-PT"},     {"SPANISH", "ISO646-ES"},  {"SWEDISH", "ISO646-SE"},
    {"UK", "ISO646-GB"},
};

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// The host's name for an identifier in upper case, or empty when it cannot be a name: only
// letters, digits and "_+.:-" are taken, so that nothing reaches iconv but a plain name.
std::string HostName(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > kMaxIdentifier) return "";
  std::string name;
  for (char c : identifier) {
    const char u = AsciiUpper(c);
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       std::string_view("_+.:-").find(u) != std::string_view::npos;
    if (!plain) return "";
    name += u;
  }
  for (const auto& [fido, host] : kFidoNames) {
    if (name == fido) return std::string(host);
  }
  return name;
}

// Runs one conversion of in through handle, from its initial state, and gives what came out;
// false when it stopped at a byte that does not decode (EILSEQ) or does not end (EINVAL).
bool ConvertWhole(iconv_t handle, std::string_view in, std::string& out) {
  iconv(handle, nullptr, nullptr, nullptr, nullptr);
  char buffer[64];
  char* from = const_cast<char*>(in.data());
  size_t left = in.size();
  char* to = buffer;
  size_t room = sizeof buffer;
  bool whole = iconv(handle, &from, &left, &to, &room) != static_cast<size_t>(-1) &&
               iconv(handle, nullptr, nullptr, &to, &room) != static_cast<size_t>(-1);
  out.assign(buffer, static_cast<size_t>(to - buffer));
  return whole;
}

}  // namespace

// A character set is converted through a table of the UTF-8 form of each byte when each
// byte is a character of its own, and through the host's conversion otherwise.
struct Charset::Conversion {
  iconv_t Handle = kNoHandle;  // open only for character sets of more than one byte a character
  std::mutex Lock;             // one conversion at a time on Handle
  std::array<std::array<char, 8>, 256> Forms{};
  std::array<uint8_t, 256> Lengths{};
  std::array<bool, 256> Same{};  // the form is the byte itself

  ~Conversion() {
    if (Handle != kNoHandle) iconv_close(Handle);
  }
};

Charset::Charset(std::string name) : name_(std::move(name)), conversion_(new Conversion) {
  Conversion& c = *conversion_;
  iconv_t handle = iconv_open("UTF-8", name_.c_str());
  std::string form;
  const std::string_view kept_as_is = "\r\n\x01 AZaz09";
  converts_ = handle != kNoHandle && ConvertWhole(handle, kept_as_is, form) && form == kept_as_is;
  bool single_byte = true;
  for (int byte = 0; byte < 256; ++byte) {
    const char b = static_cast<char>(byte);
    form.clear();
    if (IsControl(static_cast<unsigned char>(byte))) {
      form = std::string(1, b);
    } else if (converts_ && ConvertWhole(handle, std::string_view(&b, 1), form)) {
      if (form.empty() || form.size() > c.Forms[byte].size()) form = kReplacement;
    } else if (converts_ && errno == EINVAL) {
      single_byte = false;  // the byte begins a longer sequence
      break;
    } else {
      form = byte < 0x80 && !converts_ ? std::string(1, b) : std::string(kReplacement);
    }
    std::copy(form.begin(), form.end(), c.Forms[byte].begin());
    c.Lengths[byte] = static_cast<uint8_t>(form.size());
    c.Same[byte] = form.size() == 1 && form[0] == b;
  }
  if (converts_ && !single_byte) {
    c.Handle = handle;
  } else if (handle != kNoHandle) {
    iconv_close(handle);
  }
}

Charset::~Charset() = default;

void Charset::AppendUtf8(std::string_view bytes, std::string& out) const {
  Conversion& c = *conversion_;
  if (c.Handle == kNoHandle) {
    for (size_t at = 0; at < bytes.size();) {
      size_t same = at;
      while (same < bytes.size() && c.Same[static_cast<unsigned char>(bytes[same])]) ++same;
      out.append(bytes.data() + at, same - at);
      if (same == bytes.size()) break;
      const unsigned char byte = static_cast<unsigned char>(bytes[same]);
      out.append(c.Forms[byte].data(), c.Lengths[byte]);
      at = same + 1;
    }
    return;
  }
  std::lock_guard<std::mutex> lock(c.Lock);
  iconv(c.Handle, nullptr, nullptr, nullptr, nullptr);
  char* from = const_cast<char*>(bytes.data());
  size_t left = bytes.size();
  char buffer[1024];
  while (left > 0) {
    char* to = buffer;
    size_t room = sizeof buffer;
    const size_t done = iconv(c.Handle, &from, &left, &to, &room);
    const int error = errno;
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done != static_cast<size_t>(-1) || error == E2BIG) continue;
    // EILSEQ or EINVAL: the byte at from does not decode, or its sequence does not end.
    out += kReplacement;
    ++from;
    --left;
  }
  char* to = buffer;
  size_t room = sizeof buffer;
  iconv(c.Handle, nullptr, nullptr, &to, &room);
  out.append(buffer, static_cast<size_t>(to - buffer));
}

std::shared_ptr<const Charset> Charset::Named(std::string_view identifier) {
  const std::string name = HostName(identifier);
  if (name.empty()) return nullptr;
  static std::mutex lock;
  static std::vector<std::pair<std::string, std::shared_ptr<const Charset>>> kept;
  std::lock_guard<std::mutex> guard(lock);
  auto found = std::find_if(kept.begin(), kept.end(),
                            [&name](const auto& entry) { return entry.first == name; });
  if (found == kept.end()) {
    std::shared_ptr<const Charset> charset(new Charset(name));
    if (!charset->converts_) charset = nullptr;
    if (kept.size() == kKept) kept.pop_back();
    found = kept.insert(kept.begin(), {name, std::move(charset)});
  }
  std::rotate(kept.begin(), found, found + 1);  // the last one asked for first
  return kept.front().second;
}

std::shared_ptr<const Charset> Charset::Cp437() {
  if (std::shared_ptr<const Charset> cp437 = Named("CP437")) return cp437;
  static const std::shared_ptr<const Charset> ascii(new Charset(""));
  return ascii;
}

namespace {

// True when text begins with prefix (written in upper case), letter case aside.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiUpper(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view KludgeValue(std::string_view line, std::string_view name) {
  if (!StartsWithNoCase(line, name)) return {};
  line.remove_prefix(name.size());
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line.substr(0, line.find_first_of(" \r\n"));
}

bool IsPcCharset(std::string_view identifier) {
  return identifier.size() == 5 && StartsWithNoCase(identifier, "IBMPC");
}

std::string CharsetIdentifier(std::string_view text) {
  std::string_view chrs, codepage;
  for (size_t at = text.find('\x01'); at != std::string_view::npos;
       at = text.find('\x01', at + 1)) {
    if (!BeginsLine(at, [text](uint64_t i) { return text[i]; })) continue;
    const std::string_view line = text.substr(at + 1);
    if (chrs.empty()) {
      chrs = KludgeValue(line, "CHRS:");
      if (chrs.empty()) chrs = KludgeValue(line, "CHARSET:");
    }
    if (codepage.empty()) codepage = KludgeValue(line, "CODEPAGE:");
    if (!chrs.empty() && (!IsPcCharset(chrs) || !codepage.empty())) break;
  }
  if (codepage.empty() || !(chrs.empty() || IsPcCharset(chrs))) return std::string(chrs);
  const bool number = codepage.find_first_not_of("0123456789") == std::string_view::npos;
  return (number ? "CP" : "") + std::string(codepage);
}

std::shared_ptr<const Charset> CharsetOfText(std::string_view text,
                                             std::initializer_list<std::string_view> parts) {
  const std::string identifier = CharsetIdentifier(text);
  std::shared_ptr<const Charset> charset;
  if (!identifier.empty()) charset = Charset::Named(identifier);
  if (charset) return charset;
  // Mail written in UTF-8 without a kludge: every part decodes as UTF-8, one beyond ASCII.
  auto ascii = [](std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  bool beyond = false;
  for (std::string_view part : parts) {
    if (ascii(part)) continue;
    if (!IsUtf8BeyondAscii(part)) return Charset::Cp437();
    beyond = true;
  }
  if (!ascii(text)) {
    if (!IsUtf8BeyondAscii(text)) return Charset::Cp437();
    beyond = true;
  }
  if (beyond) {
    static const std::shared_ptr<const Charset> utf8 = Charset::Named("UTF-8");
    if (utf8) return utf8;
  }
  return Charset::Cp437();
}

namespace {

// The code point of the well-formed UTF-8 sequence at text[*at], which moves past it; -1
// for a byte that begins none.
int32_t NextCodePoint(std::string_view text, size_t* at) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*at);
  if (lead < 0x80) {
    ++*at;
    return lead;
  }
  // The length of the sequence, the bits of the lead byte that belong to the code point, and
  // the lowest code point that needs that length (a lower one is an overlong form).
  size_t length;
  int32_t point, lowest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    lowest = 0x10000;
  } else {
    return -1;
  }
  if (text.size() - *at < length) return -1;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(*at + i) & 0xC0) != 0x80) return -1;
    point = (point << 6) | (byte(*at + i) & 0x3F);
  }
  if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return -1;
  *at += length;
  return point;
}

void AppendUtf8Point(int32_t point, std::string& out) {
  if (point < 0x80) {
    out += static_cast<char>(point);
    return;
  }
  // The lead byte carries the length and the highest bits, each continuation byte six more.
  const int continuations = point < 0x800 ? 1 : point < 0x10000 ? 2 : 3;
  static constexpr int32_t kLeads[] = {0, 0xC0, 0xE0, 0xF0};
  out += static_cast<char>(kLeads[continuations] | (point >> (6 * continuations)));
  for (int k = continuations - 1; k >= 0; --k) {
    out += static_cast<char>(0x80 | ((point >> (6 * k)) & 0x3F));
  }
}

}  // namespace

bool IsUtf8BeyondAscii(std::string_view bytes) {
  bool beyond = false;
  for (size_t at = 0; at < bytes.size();) {
    const int32_t point = NextCodePoint(bytes, &at);
    if (point < 0) return false;
    beyond = beyond || point >= 0x80;
  }
  return beyond;
}

std::optional<std::string> FromUtf8(std::string_view utf8, const char* charset) {
  iconv_t handle = iconv_open(charset, "UTF-8");
  if (handle == kNoHandle) return std::nullopt;
  std::string out(4 * utf8.size() + 16, '\0');
  char* from = const_cast<char*>(utf8.data());
  size_t left = utf8.size();
  char* to = out.data();
  size_t room = out.size();
  const bool whole = iconv(handle, &from, &left, &to, &room) != static_cast<size_t>(-1) &&
                     iconv(handle, nullptr, nullptr, &to, &room) != static_cast<size_t>(-1);
  iconv_close(handle);
  if (!whole) return std::nullopt;
  out.resize(static_cast<size_t>(to - out.data()));
  return out;
}

std::string Utf8Case(std::string_view utf8, bool upper) {
  // The host's case map, whatever locale the program runs in.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (unicode == locale_t{}) return std::string(utf8);
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    const size_t start = at;
    const int32_t point = NextCodePoint(utf8, &at);
    if (point < 0) {
      out += utf8[start];
      at = start + 1;
      continue;
    }
    const auto wide = static_cast<wint_t>(point);
    const auto other =
        static_cast<int32_t>(upper ? towupper_l(wide, unicode) : towlower_l(wide, unicode));
    AppendUtf8Point(point >= 0x80 && other >= 0x80 && other <= 0x10FFFF ? other : point, out);
  }
  return out;
}

}  // namespace pak
