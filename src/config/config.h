#pragma once

// The configuration of the scanner: one text file named on the command line, read once
// before any packet is touched. Lines end with LF or CR LF; a UTF-8 byte-order mark at the
// start of the file is skipped; a line whose first character after leading blanks and
// control characters is ";" is a comment. KEY=value lines set the settings and rules;
// keywords ignore case, values keep it; a value may be quoted with single quotes. Every
// accepted line is confirmed in the log at priority 6, and a value that looks as if it
// meant something else (a comment after it, double quotes around it) is warned about at
// priority 3 right after. Every rule, and every setting that switches a check on, keeps
// the line that made it (the last one, for a setting).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/log.h"
#include "rules/action.h"
#include "rules/address.h"
#include "rules/config_line.h"
#include "rules/level_lists.h"
#include "rules/search_criteria.h"
#include "util/text.h"

namespace pak {

// The settings of a scan, with their defaults. Set only while the configuration is read.
// (The log thresholds LogLevel and ScreenLevel live in the Log.)
struct ScanSettings {
  int16_t Count = 5;                   // bad messages a packet must exceed to be bad
  int32_t OldestLegalDate = -1;        // day number; earlier messages are too old
  int32_t NewestLegalDate = -1;        // day number; later messages are too new
  Action CurrentAction = kStopPacket;  // the level of every rule line read from now on
  Action AgeLevel = kNoAction;
  Action BadDateLevel = kNoAction;
  Action OneOriginLevel = kNoAction;
  Action OnePathLevel = kNoAction;
  Action CircularAllLevel = kNoAction;
  uint8_t WrongPathMode = 0;  // 1: the origin's net must start the PATH; 2: net and node
  Action WrongPathLevel = kNoAction;
  Action WrongMsgIdLevel = kNoAction;
  // The lines that switched the checks on: AGE=n (n > 0), AGE=n (n <= 0), DATE=BAD, ...
  ConfigLine OldestDateLine;
  ConfigLine NewestDateLine;
  ConfigLine BadDateLine;
  ConfigLine OneOriginLine;
  ConfigLine OnePathLine;
  ConfigLine CircularAllLine;
  ConfigLine WrongPathLine;
  ConfigLine WrongMsgIdLine;
  int16_t LogBadMsg = 0;  // bad messages of each packet listed in full
  std::string LogFile;
  Text Extension = "SFT";  // given to a bad packet, at most 3 characters
  int16_t Percent = 0;     // percentage of bad messages a packet must exceed

  int32_t JunkDate = -1;  // 1 January 1980, never judged by age
  // Derived at the end of the configuration: which checks the scan runs.
  bool OriginNeeded = false;
  bool DateCheckOn = false;
  bool PathCheckOn = false;
  bool KnownUserCheckOn = false;
};

// One DATE=dd mmm yy line: a day on which no message may be dated.
struct IllegalDate {
  int32_t Day;
  ConfigLine Line;
};

// Everything the configuration file sets up for the scan. Only read once the file has been
// read, also by several threads at once.
struct Configuration {
  ScanSettings Settings;
  LevelLists<IllegalDate> IllegalDates;
  LevelLists<HitPattern> HitLists;
  HitSearch Search;  // HitLists ranked for the scan, built when the file has been read
  LevelLists<PathRule> PathRules;
  LevelLists<KnownUserEntry> KnownUsers;
  std::vector<NetNode> AlwaysWrongList;
  std::vector<PacketAddress> IgnorePktFromList;
  std::vector<std::string> PacketFileSets;
  std::vector<std::string> BundleFileSets;  // of ARCmail bundles of packets
  std::vector<ConfigLine> PacketLines;      // the line of each of PacketFileSets
  std::vector<ConfigLine> BundleLines;      // the line of each of BundleFileSets
};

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
// program name) into config. A name without an extension is tried with ".CFG", and with
// ".cfg" when no such file exists. Stops at the first line that cannot be taken ("Bad
// config line N: ..." with the line's invisible characters shown); the lines before it
// have taken effect.
ConfigResult ReadConfiguration(const std::vector<std::string>& args, Configuration& config,
                               Log& log);
// The same for the text of a configuration file.
ConfigResult ReadConfigurationText(std::string_view text, Configuration& config, Log& log);

// The syntax screen with the current values of the settings, on the screen stream, or on
// to when given.
void ShowSyntax(const Configuration& config, Log& log, platform::TextOut* to = nullptr);

}  // namespace pak
