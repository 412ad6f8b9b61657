#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace testing_support {

// The lines of a log with each stamp replaced by its priority: "2 Msg 1:  found X".
// Lines without a stamp are kept as they are.
inline std::vector<std::string> LogLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    static const std::string kPriorities = "!*+:# ";
    size_t priority = line.empty() ? std::string::npos : kPriorities.find(line[0]);
    bool stamped = line.size() >= 23 && priority != std::string::npos && line[1] == ' ' &&
                   line[11] == ':' && line[14] == ':' && line.compare(18, 5, "SIFT ") == 0;
    lines.push_back(stamped ? std::to_string(priority + 1) + " " + line.substr(23) : line);
  }
  return lines;
}

// The lines with the run time made "2 Run time: N sec", for comparing two runs' logs: a
// run may cross a second where the other does not.
inline std::vector<std::string> WithoutRunTime(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    if (line.rfind("2 Run time: ", 0) == 0) line = "2 Run time: N sec";
  }
  return lines;
}

// Whether the lines hold this one.
inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace testing_support
