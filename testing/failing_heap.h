// A test-only heap layer: the library's qv_zalloc with the same limits, which can be made
// to refuse a chosen request and counts the requests it sees. Linked instead of the
// library's own heap by test builds only (quorvel_failing_heap).
#ifndef QUORVEL_TESTING_FAILING_HEAP_H
#define QUORVEL_TESTING_FAILING_HEAP_H

#include <cstddef>

namespace qvtest::heap {

// From now on request number k (1 = the next one) fails; with `from_then_on`, every
// request from the k-th on fails. Resets the request count and the fired mark.
void fail_at(long long k, bool from_then_on = false);
// Serves every request again (the count keeps running).
void disarm();
// Requests seen since the last fail_at (refused ones included).
long long requests();
// Whether a request was refused because of fail_at.
bool fired();
// A lower block limit in bytes, so a harness can keep big counts on the not-enough-memory
// path; 0 restores the library's limit.
void set_block_limit(unsigned long long bytes);

// Heap bytes in use right now (glibc's count); a leak shows as growth across a call.
std::size_t bytes_in_use();

}  // namespace qvtest::heap

#endif
