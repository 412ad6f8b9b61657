// The line index of a message text and the finders of its structural lines.

#include <cstring>

#include "packet/line_splitter.h"
#include "packet/packet_file.h"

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

void PacketMessage::IndexLines() {
  Lines.clear();
  Lines.reserve(TextLength / 32 + 4);  // most texts need no second allocation
  ForEachLine(TextView(), [this](size_t offset, size_t length) {
    Lines.push_back(LineRef{static_cast<uint32_t>(offset), static_cast<uint32_t>(length)});
  });
}

pak::Text PacketMessage::GetLine(uint32_t index) const { return pak::Text(LineView(index)); }

int32_t PacketMessage::FindArea() {
  EnsureLines();
  AreaLine = !Lines.empty() && StartsWith(LineView(0), kAreaPrefix) ? 0 : NotFound;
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

}  // namespace pak
