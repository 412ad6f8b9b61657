#pragma once

#include <string>

namespace testing_support {

// The lines of a message text as a listing shows them, worked out the plain way, a byte
// at a time: each line ends at its CR, the one LF right after a CR belongs to no line,
// text after the last CR is a last line, and every line is cut to 255 bytes and ended by
// "\n". The reference for the bulk copy of the listings.
inline std::string PlainLines(const std::string& text) {
  std::string lines, line;
  bool after_cr = false;
  for (char c : text) {
    if (c == '\n' && after_cr) {
      after_cr = false;
    } else if (c == '\r') {
      lines += line.substr(0, 255) + "\n";
      line.clear();
      after_cr = true;
    } else {
      line += c;
      after_cr = false;
    }
  }
  return line.empty() ? lines : lines + line.substr(0, 255) + "\n";
}

}  // namespace testing_support
