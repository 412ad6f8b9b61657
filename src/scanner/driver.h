#pragma once

#include <string>
#include <vector>

#include "platform/text_out.h"

namespace pak {

// Exit codes of a run, the first that applies: 6 the directory of a file set could not be
// read, 5 a packet could not be renamed under any name, 4 a name failed, 3 a packet was
// renamed, 2 messages were moved out, 1 a message got a verdict, 0 nothing; 99 the
// command line or configuration was rejected. The arguments --help (or -h) and --version
// alone print the syntax screen or the version on out and give 0.
int RunSift(const std::vector<std::string>& arguments, platform::TextOut& out,
            platform::TextOut& screen);

}  // namespace pak
