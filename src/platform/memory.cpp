#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void LimitMemoryOfThreads() {
#if defined(__GLIBC__)
  // Blocks of a megabyte and more are mapped and given back at once; smaller ones, such as
  // the members of bundles inflated whole, are kept for the next: mapping each afresh
  // would fault in every page and have every core flush its address cache at the unmap. A
  // fixed threshold also ends glibc's raising of it after big blocks were freed.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  // The scan allocates little once its message is read again and again, so few pools cost
  // no speed.
  mallopt(M_ARENA_MAX, 4);
#endif
}

}  // namespace platform
