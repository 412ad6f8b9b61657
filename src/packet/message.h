#pragma once

// One message of a packet as the reader hands it out: its header fields, names, subject and
// text, the index of the lines of its text, and the finders of its structural lines (the
// area line, the MSGID kludge, the Origin line, the tear line and the PATH block). The
// finders that build the index (FindOrigin, FindPath, ...) are the reference, for texts held
// in memory; those that work without it (LastOriginLine, LastPathRun, ...) are what the
// programs use, on texts of any length (long_texts.h), and tests hold them to the
// reference. message.cpp implements the lines and finders; packet_file.cpp reads the fields.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packet/long_texts.h"
#include "util/text.h"

namespace pak {

// The longest to-name and from-name, and the longest subject, a message holds.
constexpr size_t kMaxUserNameLength = 36;
constexpr size_t kMaxSubjectLength = 72;

// Results of the finders of a message's structural lines.
constexpr int32_t NotSearched = -1;
constexpr int32_t NotFound = -2;

// One line of a message text: where it starts in Body and how many bytes it has, its CR
// not counted. The index points into the text and copies nothing.
struct LineRef {
  uint64_t Offset;
  uint64_t Length;
};

// A PATH block: the last run of consecutive PATH kludge lines.
struct PathBlock {
  int32_t First;  // index of its first line, or NotFound
  int32_t Count;  // lines in the block, 0 when there is none
};

// A PATH block found without the line index: its first line and how many lines it has
// (0 when there is none; First is then empty).
struct PathRun {
  LineRef First = {0, 0};
  int64_t Count = 0;
};

// The fields of a message that are plain values: a message cleared for the next one gets
// back these defaults in one assignment.
struct MessageFields {
  uint16_t OrigNode = 0;
  uint16_t DestNode = 0;
  uint16_t OrigNet = 0;
  uint16_t DestNet = 0;
  uint16_t Attribute = 0;
  uint16_t Cost = 0;
  char DateTime[20] = {};  // exactly as stored, not necessarily NUL-terminated
  char ToName[kMaxUserNameLength + 1] = {};
  char FromName[kMaxUserNameLength + 1] = {};
  char Subject[kMaxSubjectLength + 1] = {};
  uint16_t ToLength = 0;
  uint16_t FromLength = 0;
  uint16_t SubjectLength = 0;
  uint64_t TextLength = 0;

  // Finder results: NotSearched until the finder ran, then NotFound or a line index.
  int32_t AreaLine = NotSearched;
  int32_t MsgIdLine = NotSearched;
  int32_t OriginLine = NotSearched;
  int32_t TearLine = NotSearched;
  int32_t PathFirst = NotSearched;
  int32_t PathCount = NotSearched;  // NotSearched until FindPath ran, then 0 or more
};

// One message as read from a packet, owned by whoever asked for it.
class PacketMessage : public MessageFields {
 public:
  // TextLength bytes: held, or (a long text) where they lie in a file that must stay open
  // while the message lives.
  TextBytes Body;
  // The line index, empty until built.
  std::vector<LineRef> Lines;

  // The whole text, when it is held (Body.Held()); empty otherwise.
  std::string_view TextView() const { return Body.Whole(); }
  // Makes the message empty, as a new one, keeping the room of a short text and index.
  void Clear();
  // Gives the message a text held in memory, as the reader would: for tests and for
  // whoever makes a message by hand.
  void SetText(std::string_view text) {
    Body.Hold(text);
    TextLength = text.size();
  }
  std::string_view ToView() const { return std::string_view(ToName, ToLength); }
  std::string_view FromView() const { return std::string_view(FromName, FromLength); }
  std::string_view SubjectView() const { return std::string_view(Subject, SubjectLength); }
  // The date field up to its first NUL, at most its 20 bytes, as lines show it: no NUL byte
  // ever reaches a line.
  std::string_view DateView() const {
    return std::string_view(DateTime, ::strnlen(DateTime, sizeof DateTime));
  }

  // Builds Lines from a held text: lines end at CR, one LF right after a CR belongs to no
  // line, text after the last CR is a last line, and an empty text has no lines. The index
  // and the finders that use it are for held texts.
  void IndexLines();
  // Builds the index when it is still empty.
  void EnsureLines() {
    if (Lines.empty()) IndexLines();
  }
  uint32_t LineCount() const { return static_cast<uint32_t>(Lines.size()); }
  // The bytes of a line (index less than LineCount()).
  std::string_view LineView(uint32_t index) const { return View(Lines[index]); }
  // The line at index as a text: its first 255 characters.
  Text GetLine(uint32_t index) const;

  // Each finder builds the index when needed, searches and stores its result.
  int32_t FindArea();      // "AREA:" on line 0 only; needs no index
  int32_t FindMsgId();     // the first MSGID kludge
  int32_t FindOrigin();    // the last " * Origin:" line
  int32_t FindTearLine();  // the last line beginning with "---"
  PathBlock FindPath();    // the last run of PATH kludges

  // The same searches over lines 0 to n - 1 only; the cached fields stay as they were.
  int32_t FindOriginBefore(uint32_t n);
  PathBlock FindPathBefore(uint32_t n);

  // The lines that FindOrigin, FindTearLine, FindMsgId and FindPath find, found without
  // the line index: from the end of the text (from its start for the MSGID), giving the
  // line's place in Body and its length, or none. They store nothing. Line 0 is the line
  // at offset 0; a line before another has a smaller offset.
  std::optional<LineRef> LastOriginLine() const;
  std::optional<LineRef> LastTearLine() const;
  std::optional<LineRef> FirstMsgIdLine() const;
  PathRun LastPathRun() const;
  // True when a line that begins before offset is an Origin line (a PATH line), as
  // FindOriginBefore (FindPathBefore) of the index of the line at offset finds one.
  bool OriginLineBefore(uint64_t offset) const;
  bool PathLineBefore(uint64_t offset) const;
  // The first line beginning with byte 1 (with prefix, which begins with it) at or after
  // offset, or none.
  std::optional<LineRef> NextKludgeLine(uint64_t offset, std::string_view prefix = "\x01") const;
  // The line after line, or none when line is the last.
  std::optional<LineRef> LineAfter(LineRef line) const;
  // The first 255 bytes of a line that one of these gave, after its first skip bytes.
  Text LineText(LineRef line, uint64_t skip = 0) const;
  // The bytes of a line of a held text.
  std::string_view View(LineRef line) const {
    return TextView().substr(static_cast<size_t>(line.Offset), static_cast<size_t>(line.Length));
  }
};

}  // namespace pak
