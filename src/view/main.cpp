// pakview: lists every message of the packets in the file sets on its command line.

#include <string>
#include <vector>

#include "platform/signals.h"
#include "platform/text_out.h"
#include "view/view.h"

int main(int argc, char** argv) {
  platform::IgnoreFileSizeLimit();
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = pak::RunView(args, platform::StandardOutput(), platform::StandardError());
  platform::Exit(code);
}
