// paksift: searches packet files for undesirable messages and tells its caller, by the
// exit code, what it found and did.

#include <string>
#include <vector>

#include "platform/signals.h"
#include "platform/text_out.h"
#include "scanner/driver.h"
#include "util/dates.h"

int main(int argc, char** argv) {
  platform::CatchInterrupts();
  platform::IgnoreFileSizeLimit();
  pak::StartDates();
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = pak::RunSift(args, platform::StandardOutput(), platform::StandardError());
  platform::Exit(code);
}
