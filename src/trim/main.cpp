// paktrim: deletes numbered messages from a packet, keeping the old file as .BAK.

#include <string>
#include <vector>

#include "platform/signals.h"
#include "platform/text_out.h"
#include "trim/trim.h"

int main(int argc, char** argv) {
  platform::CatchInterrupts();
  platform::IgnoreFileSizeLimit();
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = pak::RunTrim(args, platform::StandardOutput(), platform::StandardError());
  platform::Exit(code);
}
