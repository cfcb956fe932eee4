#include "heap.h"

#include <cstdlib>

extern "C" void* qv_zalloc(long long count, size_t size) {
  if (count < 1 || size == 0) return nullptr;
  // Test the limit before multiplying, so no count can wrap the byte count.
  if (static_cast<unsigned long long>(count) > QV_BLOCK_LIMIT / size) return nullptr;
  return std::calloc(static_cast<size_t>(count), size);
}
