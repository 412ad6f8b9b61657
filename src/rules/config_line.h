#pragma once

#include <cstdint>
#include <string>

namespace pak {

// The line of the configuration file that made a rule or switched a check on, so that a
// finding can name it. Kept with the rule, read only during the scan.
struct ConfigLine {
  uint32_t Number = 0;  // from 1; 0 for a rule no line made
  std::string Text;     // the line after its leading blanks, as far as it was read

  friend bool operator==(const ConfigLine&, const ConfigLine&) = default;
};

}  // namespace pak
