#pragma once

// Character sets of message texts, and their conversion to UTF-8 for a terminal.
//
// A message names its character set in a CHRS kludge line: "\x01CHRS: CP866 2", an
// identifier and a level. Some software writes "\x01CHARSET:" instead, and older software
// only a code page ("\x01CODEPAGE: 866"). Mail that names none was written on a PC in code
// page 437. The conversion is the host's (iconv).

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pak {

class Charset {
 public:
  // The character set an identifier names, as kludges write it, letter case aside: a
  // FidoNet name (IBMPC, LATIN-1, +7_FIDO, GERMAN, ...) or a name the host knows (CP850,
  // CP1251, KOI8-R, UTF-8, ...). Null when it names none that the host can convert. The
  // last few character sets asked for are kept, so that asking again is cheap.
  static std::shared_ptr<const Charset> Named(std::string_view identifier);
  // Code page 437. Never null: should the host not know it, bytes from 0x80 up do not decode.
  static std::shared_ptr<const Charset> Cp437();

  // Appends bytes in UTF-8 to out. Control bytes (below 0x20, and 0x7F) stay as they are,
  // also where the character set gives them glyphs (code page 437 draws 0x01 as a face);
  // every byte that does not decode becomes U+FFFD. Each call starts afresh: a sequence
  // cut at the end of bytes does not continue into the next call.
  void AppendUtf8(std::string_view bytes, std::string& out) const;

  // The host's name of the character set, such as "CP866".
  const std::string& Name() const { return name_; }

  ~Charset();
  Charset(const Charset&) = delete;
  Charset& operator=(const Charset&) = delete;

 private:
  struct Conversion;

  // Opens the host's conversion from name. When the host cannot convert it, or it does not
  // keep ASCII's control bytes as they are (UTF-16), converts stays false and bytes from
  // 0x80 up do not decode.
  explicit Charset(std::string name);

  std::string name_;
  bool converts_ = false;
  std::unique_ptr<Conversion> conversion_;
};

// The first word of a kludge's value when line (without its 0x01) is that kludge, such as
// "CP866" of "CHRS: CP866 2" for the name "CHRS:" (written in capitals, matched whatever the
// case of the line); empty otherwise.
std::string_view KludgeValue(std::string_view line, std::string_view name);
// Whether an identifier is IBMPC, which names some PC code page.
bool IsPcCharset(std::string_view identifier);

// The identifier of the character set a message text names: that of its first CHRS (or
// CHARSET) kludge, unless it is IBMPC and a CODEPAGE kludge names the code page ("866"
// gives "CP866"); that of a CODEPAGE kludge when there is no CHRS. Empty when it names
// none. Only lines that begin with the kludge byte 0x01 are looked at, wherever they are.
std::string CharsetIdentifier(std::string_view text);

// The character set a message text names. When it names none, or one that the host cannot
// convert: UTF-8 when the text and the other parts of the message given (names, subject)
// are all well-formed UTF-8 and some part holds a character beyond ASCII; code page 437
// otherwise, as mail that names none was written on a PC.
std::shared_ptr<const Charset> CharsetOfText(std::string_view text,
                                             std::initializer_list<std::string_view> parts = {});

// Patterns that a sysop types in UTF-8 and that are looked for in messages of either kind.

// True when bytes are well-formed UTF-8 (no overlong form, surrogate or code point beyond
// U+10FFFF) and hold at least one character outside ASCII.
bool IsUtf8BeyondAscii(std::string_view bytes);

// Well-formed UTF-8 text in the character set the host names charset ("CP437"), converted
// by the host; none when a character has no form there, the text is no UTF-8, or the host
// does not know the character set.
std::optional<std::string> FromUtf8(std::string_view utf8, const char* charset);

// Well-formed UTF-8 text with every letter outside ASCII in capitals (upper) or in small
// letters, by the host's Unicode case map; ASCII, and a letter whose other case lies in
// ASCII (the dotless i), stay as they are. Without the host's map (no locale C.UTF-8) the
// text is given back unchanged.
std::string Utf8Case(std::string_view utf8, bool upper);

}  // namespace pak
