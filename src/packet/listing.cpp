#include "packet/listing.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "packet/line_splitter.h"
#include "util/charset.h"
#include "util/dates.h"
#include "util/trim.h"

namespace pak {

const std::string_view kDashes =
    "------------------------------------------------------------------------";

const std::array<std::string_view, 16> AttributeNames = {
    "Private",     "Crash",         "Recd",   "Sent",        "FileAttached",
    "Intransit",   "Orphan",        "KillSent", "Local",     "HoldForPickup",
    "Unused",      "FileRequest",   "ReturnReceiptRequest",  "IsReturnReceipt",
    "AuditRequest", "FileUpdateReq",
};

namespace {

// Writes the bytes of one message to a stream: as they are, or, when the stream shows
// UTF-8, decoded from the character set the message names.
class MessageText {
 public:
  MessageText(platform::TextOut& out, const PacketMessage& m)
      : out_(out), charset_(out.ShowsUtf8() ? CharsetOfText(m.TextView()) : nullptr) {}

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
  size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - m.DateTime)
                 : sizeof m.DateTime;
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

// A line as GetLine gives it: its first 255 bytes.
std::string_view LineText(const PacketMessage& m, uint32_t k) {
  return m.LineView(k).substr(0, Text::kMaxLength);
}

class Excerpt {
 public:
  Excerpt(platform::TextOut& out, MessageText& text, std::string_view prefix,
          const PacketMessage& m)
      : out_(out), text_(text), prefix_(prefix), m_(m) {}

  // Writes line k with its number, when the text has such a line.
  void Line(uint32_t k) {
    if (k >= m_.LineCount()) return;
    char number[16];
    std::snprintf(number, sizeof number, "%3u:", k + 1);
    out_.Write(prefix_);
    out_.Write(number);
    text_.WriteLine(LineText(m_, k));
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

  m.EnsureLines();
  if (m.AreaLine == NotSearched) m.FindArea();
  if (m.OriginLine == NotSearched) m.FindOrigin();
  if (m.TearLine == NotSearched) m.FindTearLine();
  if (m.PathFirst == NotSearched) m.FindPath();

  int64_t limit = m.LineCount();
  for (int32_t structural : {m.TearLine, m.OriginLine, m.PathFirst}) {
    if (structural > 0) limit = std::min<int64_t>(limit, structural - 1);
  }
  uint32_t current = 0;
  for (; static_cast<int64_t>(current) <= m.AreaLine; ++current) excerpt.Line(current);
  for (int i = 0; i < 3; ++i, ++current) excerpt.Line(current);
  bool gap = false;
  for (; current < limit; ++current) {
    if (m.Lines[current].Length > 0 && m.Text[m.Lines[current].Offset] == '\x01') {
      excerpt.Line(current);
      gap = false;
    } else if (!gap) {
      excerpt.Plain("    ...");
      gap = true;
    }
  }
  for (; current < m.LineCount(); ++current) excerpt.Line(current);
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
