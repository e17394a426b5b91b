// The decoder of the logger's memory image, on any bytes.
#include "logger/core/logdecode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LogPointArray_S points;
  DecodeLogImage(data, size, points);
  if (points.count < 0 || (points.count > 0 && !points.items)) __builtin_trap();
  return 0;
}
