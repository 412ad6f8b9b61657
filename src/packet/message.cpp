#include "packet/message.h"

#include <string.h>  // memrchr

#include <algorithm>
#include <cstring>
#include <optional>

#include "packet/line_splitter.h"

namespace pak {
namespace {

constexpr std::string_view kAreaPrefix = "AREA:";
constexpr std::string_view kMsgIdPrefix = "\x01MSGID:";
constexpr std::string_view kOriginPrefix = " * Origin:";
constexpr std::string_view kTearPrefix = "---";
constexpr std::string_view kPathPrefix = "\x01PATH:";

bool StartsWith(std::string_view line, std::string_view prefix) {
  // Most lines differ in their first byte: test it before the rest.
  return line.size() >= prefix.size() && line[0] == prefix[0] &&
         std::memcmp(line.data() + 1, prefix.data() + 1, prefix.size() - 1) == 0;
}

// The last of lines 0 to n - 1 that begins with prefix, or NotFound.
int32_t FindLastBefore(const PacketMessage& m, uint32_t n, std::string_view prefix) {
  for (uint32_t i = n; i-- > 0;) {
    if (StartsWith(m.LineView(i), prefix)) return static_cast<int32_t>(i);
  }
  return NotFound;
}

// The lines of a text without the index. A line ends at a CR or at the end of the text;
// the next one begins after the CR and after one LF right after it.

size_t LineEnd(std::string_view text, size_t start) {
  const void* cr = std::memchr(text.data() + start, '\r', text.size() - start);
  return cr ? static_cast<size_t>(static_cast<const char*>(cr) - text.data()) : text.size();
}

LineRef LineAt(std::string_view text, size_t start) {
  return LineRef{static_cast<uint32_t>(start), static_cast<uint32_t>(LineEnd(text, start) - start)};
}

// Where the line after the CR at cr begins (perhaps at the end of the text).
size_t StartAfter(std::string_view text, size_t cr) {
  size_t start = cr + 1;
  if (start < text.size() && text[start] == '\n') ++start;
  return start;
}

// True when a line begins at pos, which holds no LF.
bool IsLineStart(std::string_view text, size_t pos) {
  return pos == 0 || text[pos - 1] == '\r' ||
         (text[pos - 1] == '\n' && pos >= 2 && text[pos - 2] == '\r');
}

// The start of the line that ends at the CR at cr.
size_t StartOfLineEndingAt(std::string_view text, size_t cr) {
  const void* before = cr == 0 ? nullptr : memrchr(text.data(), '\r', cr);
  return before
             ? StartAfter(text, static_cast<size_t>(static_cast<const char*>(before) - text.data()))
             : 0;
}

std::optional<LineRef> LastLine(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const void* cr = memrchr(text.data(), '\r', text.size());
  if (!cr) return LineAt(text, 0);
  const size_t last_cr = static_cast<size_t>(static_cast<const char*>(cr) - text.data());
  const size_t start = StartAfter(text, last_cr);
  if (start < text.size()) return LineAt(text, start);
  return LineAt(text, StartOfLineEndingAt(text, last_cr));
}

std::optional<LineRef> LineBefore(std::string_view text, LineRef line) {
  if (line.Offset == 0) return std::nullopt;
  const size_t cr = text[line.Offset - 1] == '\r' ? line.Offset - 1 : line.Offset - 2;
  return LineAt(text, StartOfLineEndingAt(text, cr));
}

// The first line that begins with prefix and begins from `from` on and before limit, or
// none. memchr finds the first byte of the prefix that is no blank (blanks are the
// commonest bytes of a text, the others of the prefixes rare), and an occurrence is kept
// when it begins a line.
std::optional<LineRef> FirstStartingWith(std::string_view text, std::string_view prefix,
                                         size_t from, size_t limit) {
  const size_t anchor = std::min(prefix.find_first_not_of(' '), prefix.size() - 1);
  const char* base = text.data();
  // Where the anchor byte of an occurrence that begins before limit can be.
  const size_t end = std::min(text.size(), limit + anchor);
  for (size_t at = from + anchor; at < end;) {
    const void* hit = std::memchr(base + at, prefix[anchor], end - at);
    if (!hit) break;
    const size_t found = static_cast<size_t>(static_cast<const char*>(hit) - base);
    const size_t start = found - anchor;
    if (start + prefix.size() <= text.size() &&
        std::memcmp(base + start, prefix.data(), prefix.size()) == 0 && IsLineStart(text, start)) {
      return LineAt(text, start);
    }
    at = found + 1;
  }
  return std::nullopt;
}

// The lines searched one by one from the end before the rest is searched forward: the
// structural lines sit among the last few.
constexpr int kTailLines = 12;

std::optional<LineRef> LastStartingWith(std::string_view text, std::string_view prefix) {
  std::optional<LineRef> line = LastLine(text);
  for (int k = 0; line && k < kTailLines; ++k) {
    if (StartsWith(std::string_view(text.data() + line->Offset, line->Length), prefix)) {
      return line;
    }
    line = LineBefore(text, *line);
  }
  if (!line) return std::nullopt;
  // The last occurrence that begins a line, among the lines up to this one.
  const size_t limit = line->Offset + line->Length;
  std::optional<LineRef> found;
  for (auto next = FirstStartingWith(text, prefix, 0, limit); next;
       next = FirstStartingWith(text, prefix, next->Offset + next->Length, limit)) {
    found = next;
  }
  return found;
}

PathBlock FindPathIn(const PacketMessage& m, uint32_t n) {
  int32_t last = FindLastBefore(m, n, kPathPrefix);
  if (last == NotFound) return PathBlock{NotFound, 0};
  int32_t first = last;
  while (first > 0 && StartsWith(m.LineView(static_cast<uint32_t>(first - 1)), kPathPrefix)) {
    --first;
  }
  return PathBlock{first, last - first + 1};
}

}  // namespace

void PacketMessage::Clear() {
  // What a long text or a big index took goes back; the room of the usual ones stays.
  if (Text.capacity() > kLongText) std::string().swap(Text);
  if (Lines.capacity() > 4096) std::vector<LineRef>().swap(Lines);
  std::string text = std::move(Text);
  std::vector<LineRef> lines = std::move(Lines);
  *this = PacketMessage();
  text.clear();
  lines.clear();
  Text = std::move(text);
  Lines = std::move(lines);
}

void PacketMessage::IndexLines() {
  Lines.clear();
  Lines.reserve(TextLength / 32 + 4);  // most texts need no second allocation
  ForEachLine(TextView(), [this](size_t offset, size_t length) {
    Lines.push_back(LineRef{static_cast<uint32_t>(offset), static_cast<uint32_t>(length)});
  });
}

pak::Text PacketMessage::GetLine(uint32_t index) const {
  return pak::Text(LineView(index));
}

int32_t PacketMessage::FindArea() {
  // The prefix holds no CR: the text begins with it exactly when its first line does.
  AreaLine = StartsWith(TextView(), kAreaPrefix) ? 0 : NotFound;
  return AreaLine;
}

int32_t PacketMessage::FindMsgId() {
  EnsureLines();
  MsgIdLine = NotFound;
  for (uint32_t i = 0; i < LineCount(); ++i) {
    if (StartsWith(LineView(i), kMsgIdPrefix)) {
      MsgIdLine = static_cast<int32_t>(i);
      break;
    }
  }
  return MsgIdLine;
}

int32_t PacketMessage::FindOrigin() {
  EnsureLines();
  OriginLine = FindLastBefore(*this, LineCount(), kOriginPrefix);
  return OriginLine;
}

int32_t PacketMessage::FindTearLine() {
  EnsureLines();
  TearLine = FindLastBefore(*this, LineCount(), kTearPrefix);
  return TearLine;
}

PathBlock PacketMessage::FindPath() {
  EnsureLines();
  PathBlock block = FindPathIn(*this, LineCount());
  PathFirst = block.First;
  PathCount = block.Count;
  return block;
}

int32_t PacketMessage::FindOriginBefore(uint32_t n) {
  EnsureLines();
  return FindLastBefore(*this, std::min(n, LineCount()), kOriginPrefix);
}

PathBlock PacketMessage::FindPathBefore(uint32_t n) {
  EnsureLines();
  return FindPathIn(*this, std::min(n, LineCount()));
}

std::optional<LineRef> PacketMessage::LastOriginLine() const {
  return LastStartingWith(TextView(), kOriginPrefix);
}

std::optional<LineRef> PacketMessage::LastTearLine() const {
  return LastStartingWith(TextView(), kTearPrefix);
}

std::optional<LineRef> PacketMessage::FirstMsgIdLine() const {
  return FirstStartingWith(TextView(), kMsgIdPrefix, 0, TextLength);
}

PathRun PacketMessage::LastPathRun() const {
  const std::string_view text = TextView();
  std::optional<LineRef> last = LastStartingWith(text, kPathPrefix);
  if (!last) return PathRun{};
  PathRun run{*last, 1};
  for (std::optional<LineRef> before = LineBefore(text, run.First);
       before && StartsWith(View(*before), kPathPrefix); before = LineBefore(text, run.First)) {
    run.First = *before;
    ++run.Count;
  }
  return run;
}

bool PacketMessage::OriginLineBefore(uint32_t offset) const {
  return FirstStartingWith(TextView(), kOriginPrefix, 0, offset).has_value();
}

bool PacketMessage::PathLineBefore(uint32_t offset) const {
  return FirstStartingWith(TextView(), kPathPrefix, 0, offset).has_value();
}

std::optional<LineRef> PacketMessage::NextKludgeLine(uint32_t offset) const {
  return FirstStartingWith(TextView(), "\x01", offset, TextLength);
}

std::optional<LineRef> PacketMessage::LineAfter(LineRef line) const {
  const std::string_view text = TextView();
  const size_t end = line.Offset + line.Length;
  if (end >= text.size()) return std::nullopt;
  const size_t start = StartAfter(text, end);
  if (start >= text.size()) return std::nullopt;
  return LineAt(text, start);
}

}  // namespace pak
