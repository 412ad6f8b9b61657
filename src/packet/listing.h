#pragma once

// Messages written for people: a numbered excerpt for logs, and the whole message.
//
// Names, subject, date and text lines are written as they are, escaped on a terminal as
// the stream escapes. When the stream shows UTF-8 (TextOut::ShowsUtf8) they are first
// decoded from the character set the message names in its CHRS kludge, code page 437 when
// it names none.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "packet/packet_file.h"
#include "platform/text_out.h"

namespace pak {

// The line of 72 dashes that ends the header lines of a whole message.
extern const std::string_view kDashes;

// The name of each bit of the attribute word, bit 0 first.
extern const std::array<std::string_view, 16> AttributeNames;

// Writes an excerpt of a message, every line led by prefix: a separator, the header
// lines, a separator, the area line and the next three lines, then only the kludge
// lines of the body (each run of other lines shown as one "    ..." line), the end of
// the message from the line just before its tear line, origin line or PATH block, and a
// closing separator. Text lines carry their number. Needs no line index: the memory it takes
// does not grow with the number of lines.
void ListMessage(platform::TextOut& out, std::string_view prefix, PacketMessage& message);

// Writes the header lines, kDashes and every line of the text, each cut to 255 bytes.
void DumpMessage(platform::TextOut& out, PacketMessage& message);

class Charset;
// The character set a message names, as CharsetOfText of its text gives it (code page 437
// when it names none), for a text of any length.
std::shared_ptr<const Charset> CharsetOfMessage(const PacketMessage& message);

// The day number of the message's date field, in either FTS-0001 form ("01 Jan 94  ..."
// or "Mon  1 Jan 94 ..."); -1 when it cannot be read.
int32_t MessageDate(const PacketMessage& message);

}  // namespace pak
