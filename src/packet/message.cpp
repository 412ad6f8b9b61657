#include "packet/message.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "packet/line_splitter.h"
#include "util/lines.h"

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

// The lines of a text without the index, by the line rule of util/lines.h.

constexpr uint64_t kNone = TextBytes::kNone;

uint64_t LineEnd(const TextBytes& text, uint64_t start) {
  const uint64_t cr = text.Find(kLineEnd, start, text.Size());
  return cr == kNone ? text.Size() : cr;
}

LineRef LineAt(const TextBytes& text, uint64_t start) {
  return LineRef{start, LineEnd(text, start) - start};
}

// The text as the line rule reads it: the byte at an offset.
auto ByteAt(const TextBytes& text) {
  return [&text](uint64_t i) { return text.At(i); };
}

// Where the line after the CR at cr begins (perhaps at the end of the text).
uint64_t StartAfter(const TextBytes& text, uint64_t cr) {
  return StartAfterLineEnd(cr, text.Size(), ByteAt(text));
}

// The start of the line that ends at the CR at cr.
uint64_t StartOfLineEndingAt(const TextBytes& text, uint64_t cr) {
  const uint64_t before = text.FindLast(kLineEnd, cr);
  return before == kNone ? 0 : StartAfter(text, before);
}

std::optional<LineRef> LastLine(const TextBytes& text) {
  if (text.Size() == 0) return std::nullopt;
  const uint64_t last_cr = text.FindLast(kLineEnd, text.Size());
  if (last_cr == kNone) return LineAt(text, 0);
  const uint64_t start = StartAfter(text, last_cr);
  if (start < text.Size()) return LineAt(text, start);
  return LineAt(text, StartOfLineEndingAt(text, last_cr));
}

std::optional<LineRef> LineBefore(const TextBytes& text, LineRef line) {
  if (line.Offset == 0) return std::nullopt;
  return LineAt(text, StartOfLineEndingAt(text, LineEndBefore(line.Offset, ByteAt(text))));
}

// Whether a line begins with prefix (which holds no CR).
bool LineStartsWith(const TextBytes& text, LineRef line, std::string_view prefix) {
  return line.Length >= prefix.size() && text.HasAt(line.Offset, prefix);
}

// The first line that begins with prefix and begins from `from` on and before limit, or
// none. memchr finds the first byte of the prefix that is no blank (blanks are the
// commonest bytes of a text, the others of the prefixes rare), and an occurrence is kept
// when it begins a line.
std::optional<LineRef> FirstStartingWith(const TextBytes& text, std::string_view prefix,
                                         uint64_t from, uint64_t limit) {
  const size_t anchor = std::min(prefix.find_first_not_of(' '), prefix.size() - 1);
  // Where the anchor byte of an occurrence that begins before limit can be.
  const uint64_t end = std::min(text.Size(), limit + anchor);
  for (uint64_t at = from + anchor; at < end;) {
    const uint64_t found = text.Find(prefix[anchor], at, end);
    if (found == kNone) break;
    const uint64_t start = found - anchor;
    if (text.HasAt(start, prefix) && BeginsLine(start, ByteAt(text))) return LineAt(text, start);
    at = found + 1;
  }
  return std::nullopt;
}

// The lines searched one by one from the end before the rest is searched forward: the
// structural lines sit among the last few.
constexpr int kTailLines = 12;

std::optional<LineRef> LastStartingWith(const TextBytes& text, std::string_view prefix) {
  std::optional<LineRef> line = LastLine(text);
  for (int k = 0; line && k < kTailLines; ++k) {
    if (LineStartsWith(text, *line, prefix)) return line;
    line = LineBefore(text, *line);
  }
  if (!line) return std::nullopt;
  // The last occurrence that begins a line, among the lines up to this one.
  const uint64_t limit = line->Offset + line->Length;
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
  // What a big index took goes back; the room of the usual text and index stays.
  if (Lines.capacity() > 4096) std::vector<LineRef>().swap(Lines);
  Lines.clear();
  Body.Clear();
  // Copied from one made once: cheaper than making a new one for every message.
  static const MessageFields kNew;
  static_cast<MessageFields&>(*this) = kNew;
}

void PacketMessage::IndexLines() {
  Lines.clear();
  Lines.reserve(TextView().size() / 32 + 4);  // most texts need no second allocation
  ForEachLine(TextView(), [this](size_t offset, size_t length) {
    Lines.push_back(LineRef{static_cast<uint32_t>(offset), static_cast<uint32_t>(length)});
  });
}

Text PacketMessage::GetLine(uint32_t index) const {
  return Text(LineView(index));
}

int32_t PacketMessage::FindArea() {
  // The prefix holds no CR: the text begins with it exactly when its first line does.
  AreaLine = Body.HasAt(0, kAreaPrefix) ? 0 : NotFound;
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
  return LastStartingWith(Body, kOriginPrefix);
}

std::optional<LineRef> PacketMessage::LastTearLine() const {
  return LastStartingWith(Body, kTearPrefix);
}

std::optional<LineRef> PacketMessage::FirstMsgIdLine() const {
  return FirstStartingWith(Body, kMsgIdPrefix, 0, Body.Size());
}

PathRun PacketMessage::LastPathRun() const {
  std::optional<LineRef> last = LastStartingWith(Body, kPathPrefix);
  if (!last) return PathRun{};
  PathRun run{*last, 1};
  for (std::optional<LineRef> before = LineBefore(Body, run.First);
       before && LineStartsWith(Body, *before, kPathPrefix); before = LineBefore(Body, run.First)) {
    run.First = *before;
    ++run.Count;
  }
  return run;
}

bool PacketMessage::OriginLineBefore(uint64_t offset) const {
  return FirstStartingWith(Body, kOriginPrefix, 0, offset).has_value();
}

bool PacketMessage::PathLineBefore(uint64_t offset) const {
  return FirstStartingWith(Body, kPathPrefix, 0, offset).has_value();
}

std::optional<LineRef> PacketMessage::NextKludgeLine(uint64_t offset,
                                                     std::string_view prefix) const {
  return FirstStartingWith(Body, prefix, offset, Body.Size());
}

std::optional<LineRef> PacketMessage::LineAfter(LineRef line) const {
  const uint64_t end = line.Offset + line.Length;
  if (end >= Body.Size()) return std::nullopt;
  const uint64_t start = StartAfter(Body, end);
  if (start >= Body.Size()) return std::nullopt;
  return LineAt(Body, start);
}

Text PacketMessage::LineText(LineRef line, uint64_t skip) const {
  if (skip >= line.Length) return Text();
  const size_t n = static_cast<size_t>(std::min<uint64_t>(line.Length - skip, Text::kMaxLength));
  return Text(Body.Piece(line.Offset + skip, n));
}

}  // namespace pak
