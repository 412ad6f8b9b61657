// The entry point of one libFuzzer target; FUZZ_TARGET names its function.

#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FUZZ_TARGET(data, size);
}
