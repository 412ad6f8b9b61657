#include "platform/open_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

size_t OpenFilesAllowed() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<size_t>(files.rlim_cur);
}

void ReserveOpenFiles(size_t count) {
  const size_t allowed = OpenFilesAllowed();
  if (allowed != 0) count = std::min(count, allowed);
  if (count == 0) return;
  // A descriptor numbered count - 1 makes the table that large; closing it keeps the table.
  const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (any < 0) return;
  const int last = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(count - 1));
  if (last >= 0) ::close(last);
  ::close(any);
}

}  // namespace platform
