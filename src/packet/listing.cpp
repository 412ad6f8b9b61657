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
      : out_(out),
        charset_(out.ShowsUtf8()
                     ? CharsetOfText(m.TextView(), {m.FromView(), m.ToView(), m.SubjectView()})
                     : nullptr) {}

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

// The date field up to its first NUL, at most its 20 bytes.
std::string_view DateField(const PacketMessage& m) {
  const void* nul = std::memchr(m.DateTime, 0, sizeof m.DateTime);
  size_t n =
      nul ? static_cast<size_t>(static_cast<const char*>(nul) - m.DateTime) : sizeof m.DateTime;
  return std::string_view(m.DateTime, n);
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
  text.WriteLine(DateField(m));
}

class Excerpt {
 public:
  Excerpt(platform::TextOut& out, MessageText& text, std::string_view prefix,
          const PacketMessage& m)
      : out_(out), text_(text), prefix_(prefix), m_(m) {}

  // Writes line k (its first 255 bytes, as GetLine gives it) with its number.
  void Line(uint32_t k, size_t offset, size_t length) {
    char number[16];
    std::snprintf(number, sizeof number, "%3u:", k + 1);
    out_.Write(prefix_);
    out_.Write(number);
    text_.WriteLine(m_.TextView().substr(offset, std::min<size_t>(length, Text::kMaxLength)));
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
  const std::string_view body = m.TextView();
  std::optional<size_t> structural[3];
  if (std::optional<LineRef> tear = m.LastTearLine()) structural[0] = tear->Offset;
  if (std::optional<LineRef> origin = m.LastOriginLine()) structural[1] = origin->Offset;
  if (PathRun path = m.LastPathRun(); path.Count > 0) structural[2] = path.First.Offset;
  uint32_t lines = 0;
  int64_t limit = -1;  // the first line of the end part; -1 until known
  ForEachLine(body, [&](size_t offset, size_t) {
    for (const std::optional<size_t>& at : structural) {
      if (at && *at == offset && lines > 0) {
        limit = limit < 0 ? lines - 1 : std::min<int64_t>(limit, lines - 1);
      }
    }
    ++lines;
  });
  if (limit < 0) limit = lines;
  const uint32_t head = (m.FindArea() == 0 ? 1 : 0) + 3;  // the area line and three more
  uint32_t k = 0;
  bool gap = false;
  ForEachLine(body, [&](size_t offset, size_t length) {
    if (k < head || k >= limit) {
      excerpt.Line(k, offset, length);
    } else if (length > 0 && body[offset] == '\x01') {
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
    WriteTextLines(out, m.TextView());
    return;
  }
  ForEachShownLine(m.TextView(), [&text](std::string_view line) { text.WriteLine(line); });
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
