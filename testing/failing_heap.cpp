#include "failing_heap.h"

#include <malloc.h>

#include <cstdlib>

#include "heap.h"

namespace {
long long fail_from = 0;  // 0: nothing fails
bool fail_on = false;     // every request from fail_from on, not just that one
long long fail_also = 0;  // one more request that fails
long long seen = 0;
long long refused = 0;
unsigned long long limit = QV_BLOCK_LIMIT;
}  // namespace

extern "C" void* qv_zalloc(long long count, size_t size) {
  ++seen;
  if ((fail_from > 0 && (seen == fail_from || (fail_on && seen > fail_from))) || seen == fail_also) {
    ++refused;
    return nullptr;
  }
  if (count < 1 || size == 0) return nullptr;
  if (static_cast<unsigned long long>(count) > limit / size) return nullptr;
  return std::calloc(static_cast<size_t>(count), size);
}

// Nothing is kept between calls, so that every walk's run asks for all it needs and leaves
// nothing in use.
void* qv::take_spare(long long count, size_t size) { return qv_zalloc(count, size); }

void qv::give_spare(void* block, long long, size_t) { std::free(block); }

namespace qvtest::heap {

void fail_at(long long k, bool from_then_on, long long also) {
  fail_from = k;
  fail_on = from_then_on;
  fail_also = also;
  seen = 0;
  refused = 0;
}

void disarm() { fail_from = fail_also = 0; }

long long requests() { return seen; }

long long refusals() { return refused; }

void set_block_limit(unsigned long long bytes) { limit = bytes ? bytes : QV_BLOCK_LIMIT; }

std::size_t bytes_in_use() { return mallinfo2().uordblks; }

}  // namespace qvtest::heap
