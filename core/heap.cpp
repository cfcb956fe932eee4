#include "heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The block's bytes, or 0 where there is no such block. The limit is tested before
// multiplying, so no count can wrap the byte count.
long long bytes_of(long long count, size_t size) {
  if (count < 1 || size == 0 || static_cast<unsigned long long>(count) > QV_BLOCK_LIMIT / size) return 0;
  return count * static_cast<long long>(size);
}

// The kept block, its size in its first bytes: one atomic word, so that taking and giving
// back need no lock, nor one that a fork could leave held.
std::atomic<void*> kept{nullptr};

long long size_of(const void* block) {
  long long bytes;
  std::memcpy(&bytes, block, sizeof bytes);
  return bytes;
}

// Whether a block of this size is kept between calls.
bool kept_size(long long bytes) { return bytes >= qv::spare_least && bytes <= qv::spare_most; }

struct KeptCloser {
  ~KeptCloser() { std::free(kept.exchange(nullptr)); }
} closer;

}  // namespace

extern "C" void* qv_zalloc(long long count, size_t size) {
  return bytes_of(count, size) > 0 ? std::calloc(static_cast<size_t>(count), size) : nullptr;
}

void* qv::take_spare(long long count, size_t size) {
  if (const long long bytes = bytes_of(count, size); kept_size(bytes)) {
    void* block = kept.exchange(nullptr);
    if (block && size_of(block) >= bytes) return block;
    std::free(block);
  }
  return qv_zalloc(count, size);
}

void qv::give_spare(void* block, long long count, size_t size) {
  if (const long long bytes = bytes_of(count, size); block && kept_size(bytes)) {
    std::memcpy(block, &bytes, sizeof bytes);
    block = kept.exchange(block);
  }
  std::free(block);
}
