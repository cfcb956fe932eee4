// A test-only heap layer: the library's qv_zalloc with the same limits, which can be made
// to refuse a chosen request and counts the requests it sees. Linked instead of the
// library's own heap by test builds only (quorvel_failing_heap).
#ifndef QUORVEL_TESTING_FAILING_HEAP_H
#define QUORVEL_TESTING_FAILING_HEAP_H

#include <cstddef>

namespace qvtest::heap {

// From now on request number k (1 = the next one; 0: none) fails; with `from_then_on`,
// every request from the k-th on; `also`, when not 0, is one more request that fails.
// Resets the request and refusal counts.
void fail_at(long long k, bool from_then_on = false, long long also = 0);
// Serves every request again (the count keeps running).
void disarm();
// Requests seen since the last fail_at (refused ones included).
long long requests();
// Requests refused because of fail_at.
long long refusals();
inline bool fired() { return refusals() > 0; }
// A lower block limit in bytes, so a harness can keep big counts on the not-enough-memory
// path; 0 restores the library's limit.
void set_block_limit(unsigned long long bytes);

// Heap bytes in use right now (glibc's count); a leak shows as growth across a call.
std::size_t bytes_in_use();

}  // namespace qvtest::heap

#endif
