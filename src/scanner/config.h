#pragma once

// The configuration of the scanner: one text file named on the command line, read once
// before any packet is touched. Lines end with LF or CR LF; a line whose first character
// after leading blanks and control characters is ";" is a comment. KEY=value lines set
// the settings and rules; keywords ignore case, values keep it; a value may be quoted
// with single quotes. Every accepted line is confirmed in the log at priority 6.

#include <string>
#include <vector>

#include "scanner/log.h"
#include "scanner/settings.h"

namespace pak {

struct ConfigResult {
  enum Kind {
    kOk,
    kSyntax,  // the command line was not one argument: the syntax screen only
    kAbort,   // Message says why; the run ends after "Aborting: " and the syntax screen
  };
  Kind Result = kOk;
  std::string Message;
};

// Reads the configuration named by the command line (args: the arguments after the
// program name; ".CFG" is added to a name without an extension) into config. Stops at
// the first line that cannot be taken; the lines before it have taken effect.
ConfigResult ReadConfiguration(const std::vector<std::string>& args, Configuration& config,
                               Log& log);

// The syntax screen with the current values of the settings, on the screen stream, or on
// out when given.
void ShowSyntax(const Configuration& config, Log& log, platform::TextOut* out = nullptr);

}  // namespace pak
