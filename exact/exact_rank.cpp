/*
 * Wraps the caller's array and two per-row int arrays in a StoredSource, on which rank_search
 * finds the rank.
 */
#include "exact_rank.h"

#include <algorithm>
#include <cassert>

#include "heap.h"
#include "rank_search.h"
#include "stored_source.h"

extern "C" int qv_exact_rank_of(const void* a, int width, int n, int m, qv_exact_trace* trace) {
  assert(a && n >= 1 && m >= 1);
  assert(width == 1 || width == 2 || width == 4 || width == 8);
  // Cleared before the allocation, so that a return of -1 leaves a trace with no primes.
  if (trace) trace->count = 0;
  // Two arrays of n ints in one block; 2ll keeps the product from overflowing int from n = 2^30
  // on.
  qv::Block<int> scales = qv::zalloc_block<int>(2ll * n);
  if (!scales) return -1;
  qv::StoredSource src({a, width}, n, m, scales.get(), scales.get() + n);
  return qv::rank_search(src, trace);
}

extern "C" int qv_exact_rank(const double* a, int n, int m) { return qv_exact_rank_of(a, 8, n, m, nullptr); }
