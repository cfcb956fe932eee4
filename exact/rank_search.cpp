#include "rank_search.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "certificate.h"
#include "dense_kernel.h"
#include "heap.h"
#include "prime_draw.h"
#include "prime_pools.h"
#include "row_bound.h"

namespace {

struct Search {
  qv::ResidueSource& src;
  int full;
  qv_exact_trace* trace;
  int* bits = nullptr;  // sorted descending, once asked for
  int rank = 0;
  int distinct = 0;
  long long seen[34] = {};
  double seen_bits = 0;  // log2 of the product of the distinct primes that gave their rank

  // p gave rank r; `exact` when r is the rank modulo p, which alone counts for certainty.
  void count(long long p, int r, bool exact) {
    rank = std::max(rank, r);
    if (trace && trace->count < 33) trace->primes[trace->count++] = p;
    if (!exact || std::find(seen, seen + distinct, p) != seen + distinct) return;
    assert(distinct < 34);
    seen[distinct++] = p;
    seen_bits += std::log2(double(p));
  }
  const int* sorted_bits() {
    if (!bits) {
      bits = src.row_bits();
      std::sort(bits, bits + src.n, [](int x, int y) { return x > y; });
    }
    return bits;
  }
  // The rank found is certain: full, or no (rank+1)-minor can be a multiple of the primes.
  bool certain() { return rank == full || seen_bits > qv::minor_bound_bits(sorted_bits(), rank + 1); }
};

}  // namespace

int qv::rank_search(ResidueSource& src, qv_exact_trace* trace) {
  if (trace) trace->count = 0, trace->kernel = 0, trace->digits = 0;
  const int n = src.n, m = src.m;
  Search s{src, std::min(n, m), trace};
  Certificate cert;
  {
    Block<float> w = zalloc_block<float>((long long)n * m);
    // Where the panels are a small part of the matrix, they are eliminated in doubles.
    Block<double> panel = m >= kPanelCopyColumns ? zalloc_block<double>((long long)n * kPanel) : nullptr;
    Block<int> pivots = zalloc_block<int>((long long)n + 2 * s.full);  // rows, columns, exchanges
    if (!w || (m >= kPanelCopyColumns && !panel) || !pivots) return -1;
    long long first = kPrimeTop - 1;
    while (!is_small_prime(first)) first--;
    int* cols = pivots.get() + n;
    int* exchanged = cols + s.full;
    int r = rank_mod_small(src, first, w.get(), panel.get(), pivots.get(), cols, exchanged);
    if (r < 0) return -1;
    s.count(first, r, true);
    if (s.certain()) return s.rank;
    // The draws' residues are the kernel certificate's workspace: untouched where it
    // settles the rank, in place where it does not.
    if (!cert.make(n, m, s.full)) return -1;
    int digits = 0, settled = kernel_settles(src, first, r, pivots.get(), cols, exchanged, w.get(), cert.a, &digits);
    if (settled < 0) return -1;
    if (settled > 0) {
      if (trace) trace->kernel = settled, trace->digits = digits;
      return r;
    }
    std::copy(pivots.get(), pivots.get() + n, cert.rows);
    std::copy(cols, cols + r, cert.cols);
  }
  const int draws = draws_needed(minor_bound_bits(s.sorted_bits(), s.full));
  Draws d;
  if (!input_digest(src, d.seed)) return -1;
  for (int k = 0; k < draws && !s.certain(); k++) {
    long long p = draw_wide_prime(d);
    bool whole = false;
    int r = certify(src, s.rank, p, d, cert, &whole);
    if (r < 0) return -1;
    s.count(p, r, whole);
  }
  return s.rank;
}
