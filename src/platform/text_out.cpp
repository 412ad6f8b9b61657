#include "platform/text_out.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fault.h"
#include "platform/file.h"

namespace platform {
namespace {
bool NeedsCaret(unsigned char c) {
  return (c < 0x20 && c != '\t') || c == 0x7F;
}

std::atomic<int> first_output_failure{0};  // read by the threads of a run

// True when the descriptor is a terminal: the host's console.
bool IsConsole(int fd) {
  return ::isatty(fd) == 1;
}

// True when the character set of the user's locale (LC_ALL, LC_CTYPE or LANG, as
// setlocale(LC_CTYPE, "") reads them) is UTF-8. The program's own locale is not changed.
bool LocaleIsUtf8() {
  static const bool utf8 = [] {
    locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return false;  // taken as "C"
    const char* codeset = ::nl_langinfo_l(CODESET, locale);
    const bool is_utf8 = codeset != nullptr && (::strcasecmp(codeset, "UTF-8") == 0 ||
                                                ::strcasecmp(codeset, "UTF8") == 0);
    ::freelocale(locale);
    return is_utf8;
  }();
  return utf8;
}

}  // namespace

int OutputFailure() {
  return first_output_failure;
}

void TextOut::Fail(int error) {
  if (error == 0) error = EIO;
  int none = 0;
  first_output_failure.compare_exchange_strong(none, error);
  closed_ = true;
  fast_ = false;
  next_ = buffer_.get();
  Fill();
  TextOut& err = StandardError();
  if (this != &err) {
    err.WriteLine("Unable to write " + (name_.empty() ? std::string("output") : name_) + ": " +
                  std::strerror(error));
  }
}

TextOut::TextOut(int fd, bool unbuffered, bool owned)
    : fd_(fd), owned_(owned), unbuffered_(unbuffered), terminal_(IsConsole(fd)) {
  fast_ = !unbuffered_ && !terminal_;
  utf8_locale_ = terminal_ && LocaleIsUtf8();
  ShowUtf8(utf8_locale_);
  capacity_ = unbuffered_ ? kLineBuffer : kBufferSize;
  buffer_.reset(new char[capacity_]);
  next_ = buffer_.get();
  Fill();
}

TextOut::TextOut(std::string* capture, bool terminal) : terminal_(terminal), capture_(capture) {}

TextOut::~TextOut() {
  Close();
}

Status TextOut::OpenFile(const std::string& path, bool append, std::unique_ptr<TextOut>* stream) {
  stream->reset();
  if (FailInjected(Op::kOpen, path)) return Status::FromErrno(path);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(HostPath(path).c_str(), flags, 0666);
  if (fd < 0) return Status::FromErrno(path);
  *stream = std::make_unique<TextOut>(fd, false, true);
  (*stream)->SetName(path);
  return Status();
}

void TextOut::WriteOut(const char* data, size_t n) {
  if (capture_) {
    capture_->append(data, n);
    return;
  }
  while (n > 0) {
    ssize_t w = ::write(fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void TextOut::Put(std::string_view raw) {
  if (closed_ || raw.empty()) return;
  if (capture_) {
    WriteOut(raw.data(), raw.size());
    return;
  }
  if (raw.size() > static_cast<size_t>(buffer_.get() + capacity_ - next_)) {
    Flush();
    if (raw.size() >= capacity_) {
      WriteOut(raw.data(), raw.size());
      return;
    }
  }
  std::memcpy(next_, raw.data(), raw.size());
  next_ += raw.size();
  Fill();
}

void TextOut::WriteSlowly(std::string_view bytes) {
  if (!terminal_) {
    Put(bytes);
    return;
  }
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (NeedsCaret(c)) {
      Put(bytes.substr(start, i - start));
      const char caret[2] = {'^', static_cast<char>(c ^ 0x40)};
      Put(std::string_view(caret, 2));
      start = i + 1;
    } else if (c == 0xC2 && escapes_c1_ && i + 1 < bytes.size() &&
               (static_cast<unsigned char>(bytes[i + 1]) & 0xE0) == 0x80) {
      Put(bytes.substr(start, i - start));
      const char caret[4] = {'M', '-', '^', static_cast<char>((bytes[i + 1] & 0x1F) ^ 0x40)};
      Put(std::string_view(caret, 4));
      start = i + 2;
      ++i;
    }
  }
  Put(bytes.substr(start));
}

void TextOut::Flush() {
  if (!buffer_ || next_ == buffer_.get()) return;
  size_t pending = static_cast<size_t>(next_ - buffer_.get());
  next_ = buffer_.get();
  Fill();
  WriteOut(buffer_.get(), pending);
}

void TextOut::Close() {
  if (closed_) return;
  Flush();
  closed_ = true;
  fast_ = false;
  Fill();
  if (owned_ && fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) Fail(errno);
  fd_ = -1;
}

TextOut& StandardOutput() {
  static TextOut out(STDOUT_FILENO, false, false);
  if (out.Name().empty()) out.SetName("standard output");
  return out;
}

TextOut& StandardError() {
  static TextOut err(STDERR_FILENO, true, false);
  if (err.Name().empty()) err.SetName("standard error");
  return err;
}

void Exit(int code) {
  StandardOutput().Flush();
  StandardError().Flush();
  std::exit(OutputFailure() != 0 ? OutputFailure() : code);
}

}  // namespace platform
