#include "platform/text_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/fault.h"
#include "platform/file.h"

namespace platform {
namespace {
bool NeedsCaret(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

int first_output_failure = 0;
}  // namespace

int OutputFailure() { return first_output_failure; }

void TextOut::Fail(int error) {
  if (error == 0) error = EIO;
  if (first_output_failure == 0) first_output_failure = error;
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

bool IsConsole(int fd) { return ::isatty(fd) == 1; }

TextOut::TextOut(int fd, bool unbuffered, bool owned)
    : fd_(fd), owned_(owned), unbuffered_(unbuffered), terminal_(IsConsole(fd)) {
  fast_ = !unbuffered_ && !terminal_;
  if (!unbuffered_) buffer_.reset(new char[kBufferSize]);
  next_ = buffer_.get();
  Fill();
}

TextOut::TextOut(std::string* capture, bool terminal) : terminal_(terminal), capture_(capture) {}

TextOut::~TextOut() { Close(); }

std::unique_ptr<TextOut> TextOut::OpenFile(const std::string& path, bool append, int* error) {
  if (FailInjected(Op::kOpen, path)) {
    *error = errno;
    return nullptr;
  }
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(HostPath(path).c_str(), flags, 0666);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  auto stream = std::make_unique<TextOut>(fd, false, true);
  stream->SetName(path);
  return stream;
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
  if (unbuffered_ || capture_) {
    WriteOut(raw.data(), raw.size());
    return;
  }
  if (raw.size() > static_cast<size_t>(buffer_.get() + kBufferSize - next_)) {
    Flush();
    if (raw.size() >= kBufferSize) {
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
    if (!NeedsCaret(c)) continue;
    Put(bytes.substr(start, i - start));
    const char caret[2] = {'^', static_cast<char>(c ^ 0x40)};
    Put(std::string_view(caret, 2));
    start = i + 1;
  }
  Put(bytes.substr(start));
}

void TextOut::WriteSeparated(std::string_view text, char separator) {
  if (!fast_) {
    for (size_t at; (at = text.find(separator)) != std::string_view::npos;) {
      Write(text.substr(0, at));
      EndLine();
      text.remove_prefix(at + 1);
    }
    Write(text);
    return;
  }
  while (!text.empty()) {
    if (next_ == end_) Flush();
    size_t n = std::min(text.size(), static_cast<size_t>(end_ - next_));
    const char* from = text.data();
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a separator differs from '\n' in the bits of fix.
    const __m128i sep = _mm_set1_epi8(separator);
    const __m128i fix = _mm_set1_epi8(static_cast<char>(separator ^ '\n'));
    for (; i + 16 <= n; i += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      __m128i hits = _mm_cmpeq_epi8(bytes, sep);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(next_ + i),
                       _mm_xor_si128(bytes, _mm_and_si128(hits, fix)));
    }
#endif
    for (; i < n; ++i) next_[i] = from[i] == separator ? '\n' : from[i];
    next_ += n;
    text.remove_prefix(n);
  }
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
  std::exit(OutputFailure() != 0 ? OutputFailure() : code);
}

}  // namespace platform
