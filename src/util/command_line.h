#pragma once

#include <string>
#include <vector>

namespace pak {

// What the three programs answer before anything else: a command line of the one word
// "--help" (or "-h") asks for the help screen, of "--version" for the program's name and
// version. Either ends the program with 0; any other command line is the program's to read.
enum class InfoAsked { kNone, kHelp, kVersion };

inline InfoAsked AsksForInfo(const std::vector<std::string>& args) {
  if (args.size() != 1) return InfoAsked::kNone;
  if (args[0] == "--help" || args[0] == "-h") return InfoAsked::kHelp;
  return args[0] == "--version" ? InfoAsked::kVersion : InfoAsked::kNone;
}

}  // namespace pak
