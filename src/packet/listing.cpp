#include "packet/listing.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "packet/line_splitter.h"
#include "util/blanks.h"
#include "util/charset.h"
#include "util/dates.h"

namespace pak {

const std::string_view kDashes =
    "------------------------------------------------------------------------";

const std::array<std::string_view, 16> AttributeNames = {
    "Private",
    "Crash",
    "Recd",
    "Sent",
    "FileAttached",
    "Intransit",
    "Orphan",
    "KillSent",
    "Local",
    "HoldForPickup",
    "Unused",
    "FileRequest",
    "ReturnReceiptRequest",
    "IsReturnReceipt",
    "AuditRequest",
    "FileUpdateReq",
};

namespace {

// Writes the bytes of one message to a stream: as they are, or, when the stream shows
// UTF-8, decoded from the character set the message names.
class MessageText {
 public:
  MessageText(platform::TextOut& out, const PacketMessage& m)
      : out_(out), charset_(out.ShowsUtf8() ? CharsetOfMessage(m) : nullptr) {}

  bool Decodes() const { return charset_ != nullptr; }
  void Write(std::string_view bytes) {
    if (!charset_) {
      out_.Write(bytes);
      return;
    }
    decoded_.clear();
    charset_->AppendUtf8(bytes, decoded_);
    out_.Write(decoded_);
  }
  void WriteLine(std::string_view bytes) {
    Write(bytes);
    out_.EndLine();
  }

 private:
  platform::TextOut& out_;
  std::shared_ptr<const Charset> charset_;
  std::string decoded_;
};

// Writes " at net/node".
void WriteAddress(platform::TextOut& out, uint16_t net, uint16_t node) {
  char text[16] = " at ";
  char* end = std::to_chars(text + 4, text + sizeof text, net).ptr;
  *end++ = '/';
  end = std::to_chars(end, text + sizeof text, node).ptr;
  out.Write(std::string_view(text, static_cast<size_t>(end - text)));
}

void WriteHeader(platform::TextOut& out, MessageText& text, std::string_view prefix,
                 const PacketMessage& m) {
  out.Write(prefix);
  out.Write("Attributes:  ");
  for (int bit = 0; bit < 16; ++bit) {
    if (m.Attribute & (1u << bit)) {
      out.Write(AttributeNames[bit]);
      out.Write(" ");
    }
  }
  out.EndLine();
  out.Write(prefix);
  out.Write("From:        ");
  text.Write(m.FromView());
  WriteAddress(out, m.OrigNet, m.OrigNode);
  out.EndLine();
  out.Write(prefix);
  out.Write("To:          ");
  text.Write(m.ToView());
  WriteAddress(out, m.DestNet, m.DestNode);
  out.EndLine();
  out.Write(prefix);
  out.Write("Subject:     ");
  text.WriteLine(m.SubjectView());
  out.Write(prefix);
  out.Write("Date:        ");
  text.WriteLine(m.DateView());
}

class Excerpt {
 public:
  Excerpt(platform::TextOut& out, MessageText& text, std::string_view prefix,
          const PacketMessage& m)
      : out_(out), text_(text), prefix_(prefix), m_(m) {}

  // Writes line k (its first 255 bytes, as GetLine gives it) with its number.
  void Line(uint64_t k, uint64_t offset, uint64_t length) {
    char number[32];
    std::snprintf(number, sizeof number, "%3llu:", static_cast<unsigned long long>(k + 1));
    out_.Write(prefix_);
    out_.Write(number);
    text_.WriteLine(
        m_.Body.Piece(offset, static_cast<size_t>(std::min<uint64_t>(length, Text::kMaxLength))));
  }
  void Plain(std::string_view text) {
    out_.Write(prefix_);
    out_.WriteLine(text);
  }

 private:
  platform::TextOut& out_;
  MessageText& text_;
  std::string_view prefix_;
  const PacketMessage& m_;
};

}  // namespace

void ListMessage(platform::TextOut& out, std::string_view prefix, PacketMessage& m) {
  const std::string separator = PadRight(Text(), '-', 25).Str();
  MessageText text(out, m);
  Excerpt excerpt(out, text, prefix, m);
  excerpt.Plain(separator);
  WriteHeader(out, text, prefix, m);
  excerpt.Plain(separator);

  // Two passes over the lines, without an index of them, so that a message of a million
  // lines takes no more memory than one of ten: the first finds the number of the line
  // where the end part starts (the line before the first of the tear line, the Origin line
  // and the PATH block; one at line 0 does not count), the second writes.
  std::optional<uint64_t> structural[3];
  if (std::optional<LineRef> tear = m.LastTearLine()) structural[0] = tear->Offset;
  if (std::optional<LineRef> origin = m.LastOriginLine()) structural[1] = origin->Offset;
  if (PathRun path = m.LastPathRun(); path.Count > 0) structural[2] = path.First.Offset;
  uint64_t lines = 0;
  int64_t limit = -1;  // the first line of the end part; -1 until known
  ForEachLine(m.Body, [&](uint64_t offset, uint64_t) {
    for (const std::optional<uint64_t>& at : structural) {
      if (at && *at == offset && lines > 0) {
        const int64_t before = static_cast<int64_t>(lines) - 1;
        limit = limit < 0 ? before : std::min(limit, before);
      }
    }
    ++lines;
  });
  const uint64_t end_part = limit < 0 ? lines : static_cast<uint64_t>(limit);
  const uint64_t head = (m.FindArea() == 0 ? 1 : 0) + 3;  // the area line and three more
  uint64_t k = 0;
  bool gap = false;
  ForEachLine(m.Body, [&](uint64_t offset, uint64_t length) {
    if (k < head || k >= end_part) {
      excerpt.Line(k, offset, length);
    } else if (length > 0 && m.Body.At(offset) == '\x01') {
      excerpt.Line(k, offset, length);
      gap = false;
    } else if (!gap) {
      excerpt.Plain("    ...");
      gap = true;
    }
    ++k;
  });
  excerpt.Plain(separator);
}

void DumpMessage(platform::TextOut& out, PacketMessage& m) {
  MessageText text(out, m);
  WriteHeader(out, text, std::string_view(), m);
  out.WriteLine(kDashes);
  if (!text.Decodes()) {
    WriteTextLines(out, m.Body);
    return;
  }
  ForEachShownLine(m.Body, [&text](std::string_view line) { text.WriteLine(line); });
}

namespace {

// A kludge line of a long text as the character set cares for it: the bytes after its
// 0x01 with each run of blanks as one blank (a value follows its name after any number of
// them), and no more than a name and a value need.
std::string KludgeForCharset(const PacketMessage& m, LineRef line) {
  constexpr size_t kEnough = 300;
  std::string shown;
  m.Body.ForEachWindow(line.Offset + 1, line.Offset + line.Length, 0,
                       [&shown](std::string_view window, uint64_t) {
                         for (char c : window) {
                           if (c == ' ' && !shown.empty() && shown.back() == ' ') continue;
                           shown += c;
                           if (shown.size() == kEnough) return false;
                         }
                         return true;
                       });
  return shown;
}

// Whether a long text is all ASCII, well-formed UTF-8 with a character beyond ASCII, or
// neither, as IsUtf8BeyondAscii of the whole would tell: read a window at a time, each cut
// before a sequence that it would cut.
enum class Utf8 { kAscii, kBeyondAscii, kNot };

Utf8 Utf8OfLongText(const TextBytes& text) {
  Utf8 found = Utf8::kAscii;
  for (uint64_t at = 0; at < text.Size();) {
    std::string_view part;
    text.ForEachWindow(at, text.Size(), 0, [&part](std::string_view window, uint64_t) {
      part = window;
      return false;
    });
    if (at + part.size() < text.Size()) {
      for (size_t back = 1; back <= 3 && back < part.size(); ++back) {
        const unsigned char c = static_cast<unsigned char>(part[part.size() - back]);
        if (c < 0x80) break;
        if (c >= 0xC0) {
          part.remove_suffix(back);
          break;
        }
      }
    }
    const bool ascii = std::all_of(part.begin(), part.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
      if (!IsUtf8BeyondAscii(part)) return Utf8::kNot;
      found = Utf8::kBeyondAscii;
    }
    at += part.size();
  }
  return found;
}

}  // namespace

std::shared_ptr<const Charset> CharsetOfMessage(const PacketMessage& m) {
  const std::initializer_list<std::string_view> parts = {m.FromView(), m.ToView(), m.SubjectView()};
  if (m.Body.Held()) return CharsetOfText(m.TextView(), parts);
  // Of a long text, what decides is the first CHRS (or CHARSET) and the first CODEPAGE
  // kludge that names a value: those lines alone name the same character set.
  std::string kludges;
  bool codepage = false;
  std::string first_chrs;
  for (std::optional<LineRef> line = m.NextKludgeLine(0); line;
       line = m.NextKludgeLine(line->Offset + line->Length)) {
    const std::string kludge = KludgeForCharset(m, *line);
    std::string_view value = KludgeValue(kludge, "CHRS:");
    if (value.empty()) value = KludgeValue(kludge, "CHARSET:");
    const bool names_chrs = first_chrs.empty() && !value.empty();
    const bool names_codepage = !codepage && !KludgeValue(kludge, "CODEPAGE:").empty();
    if (!names_chrs && !names_codepage) continue;
    if (names_chrs) first_chrs = std::string(value);
    codepage = codepage || names_codepage;
    kludges += '\x01';
    kludges += kludge;
    kludges += '\r';
    if (!first_chrs.empty() && (codepage || !IsPcCharset(first_chrs))) break;
  }
  const std::string identifier = CharsetIdentifier(kludges);
  if (!identifier.empty()) {
    if (std::shared_ptr<const Charset> named = Charset::Named(identifier)) return named;
  }
  // A text that names none, or none the host knows: as UTF-8 as the whole text is, which
  // one character stands for beside the other parts.
  const Utf8 text = Utf8OfLongText(m.Body);
  return CharsetOfText(text == Utf8::kNot           ? "\xFF"
                       : text == Utf8::kBeyondAscii ? "\xC3\xA9"
                                                    : "",
                       parts);
}

int32_t MessageDate(const PacketMessage& m) {
  const Text day_first("dd nnn yy");
  Text date(std::string_view(m.DateTime, 9));
  int32_t day = ParseDate(day_first, date);
  if (day != kNoDate) return day;
  day = ParseDate(Text("d nnn yy "), date);
  if (day != kNoDate) return day;
  return ParseDate(day_first, Text(std::string_view(m.DateTime + 4, 9)));
}

}  // namespace pak
