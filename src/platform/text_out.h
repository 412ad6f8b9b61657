#pragma once

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

// A text output stream: standard output, standard error, a log file, or (in tests) a
// string. Lines end with "\n".
//
// Bytes taken from packets may hold terminal escape sequences. When the stream is a
// terminal, Write shows every control byte except the tab, and 0x7F, in caret notation
// (0x1B as ^[); the line ends of EndLine are written as they are. On a terminal that reads
// UTF-8 the C1 controls in UTF-8 form (U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F) are
// shown as cat -v shows the bytes 0x80 to 0x9F (U+009B as M-^[). Files and pipes get every
// byte unchanged.
//
// A stream also says whether listings show the bytes of messages in UTF-8, decoded from the
// message's character set, rather than as they are: by default a terminal does when the
// locale's character set is UTF-8, a file or pipe does not.
//
// A write that fails (a full disk, a closed pipe) closes the stream: later writes are
// dropped, the failure is told on standard error at once (unless that is the stream that
// failed) and kept, so that the program can stop at a point where no file is half changed
// (OutputFailure) and end with the errno of the failure as its exit code (Exit).
class TextOut {
 public:
  // A stream on an open descriptor. An unbuffered stream hands every line to the system as
  // it ends, in one write (and a part of a line at Flush, or once it fills a buffer of
  // kLineBuffer bytes). The descriptor is closed by Close() or the destructor only when
  // owned.
  TextOut(int fd, bool unbuffered, bool owned);
  // A stream into a string, for tests; terminal makes it escape as a terminal would (one
  // whose locale is not UTF-8, until ShowUtf8).
  explicit TextOut(std::string* capture, bool terminal = false);
  ~TextOut();
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // Opens a file into *stream: appended to, or created when missing (append), or created
  // empty.
  static Status OpenFile(const std::string& path, bool append, std::unique_ptr<TextOut>* stream);

  // Bytes, escaped on a terminal.
  void Write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (bytes.size() <= static_cast<size_t>(end_ - next_)) {
      std::memcpy(next_, bytes.data(), bytes.size());
      next_ += bytes.size();
    } else {
      WriteSlowly(bytes);
    }
  }
  // The line end, never escaped.
  void EndLine() {
    if (next_ < end_) {
      *next_++ = '\n';
    } else {
      Put("\n");
      if (unbuffered_) Flush();
    }
  }
  void WriteLine(std::string_view bytes) {
    Write(bytes);
    EndLine();
  }
  // The free part of the buffer of a stream that takes bytes as they are (buffered, not a
  // terminal, not a string, not closed), flushed first when fewer than min_room bytes (at
  // most 4,096) are free. Bytes put there are written by Advance(n), n at most its size.
  // Empty for every other stream: such a stream takes bytes through Write only.
  std::span<char> Room(size_t min_room) {
    if (!fast_) return {};
    if (static_cast<size_t>(end_ - next_) < min_room) Flush();
    return std::span<char>(next_, end_);
  }
  void Advance(size_t n) { next_ += n; }
  void Flush();
  // Flushes and closes the descriptor when owned; later writes are dropped.
  void Close();

  bool IsTerminal() const { return terminal_; }
  // Whether listings decode the bytes of messages to UTF-8 for this stream.
  bool ShowsUtf8() const { return shows_utf8_; }
  // Makes listings decode (or not) for this stream; on a terminal, decoding also shows the
  // C1 controls escaped.
  void ShowUtf8(bool on) {
    shows_utf8_ = on;
    escapes_c1_ = terminal_ && (on || utf8_locale_);
  }
  int Descriptor() const { return fd_; }
  // What failure messages call the stream: "standard output", "standard error" or the
  // name of the file.
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

 private:
  // Bytes go into the buffer between next_ and end_ directly. The room is empty when the
  // stream is unbuffered, escapes for a terminal, writes to a string or is closed, so
  // that such writes take the slow way.
  void WriteSlowly(std::string_view bytes);
  void Put(std::string_view raw);
  void WriteOut(const char* data, size_t n);
  void Fill() { end_ = fast_ ? buffer_.get() + capacity_ : next_; }
  // The stream cannot take what the program has to say: it closes, and the failure is told.
  void Fail(int error);

  static constexpr size_t kBufferSize = 64 * 1024;
  static constexpr size_t kLineBuffer = 4 * 1024;

  int fd_ = -1;
  bool owned_ = false;
  bool unbuffered_ = false;
  bool terminal_ = false;
  bool closed_ = false;
  bool fast_ = false;         // buffered, not a terminal, not a string
  bool utf8_locale_ = false;  // a terminal of a locale whose character set is UTF-8
  bool shows_utf8_ = false;
  bool escapes_c1_ = false;
  std::string* capture_ = nullptr;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// The process's standard output (buffered) and standard error (unbuffered) streams.
TextOut& StandardOutput();
TextOut& StandardError();

// The errno of the first write of any stream that failed; 0 while none has.
int OutputFailure();

// Ends the program with the given exit code, after flushing standard output. When any
// stream failed (this flush included), the errno of the first failure is the exit code.
[[noreturn]] void Exit(int code);

}  // namespace platform
