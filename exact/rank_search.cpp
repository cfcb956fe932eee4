#include "rank_search.h"

#include <algorithm>
#include <cassert>
#include <cmath>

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
  double seen_bits = 0;  // log2 of the product of the distinct primes tried

  void count(long long p, int r) {
    rank = std::max(rank, r);
    if (trace && trace->count < 33) trace->primes[trace->count++] = p;
    if (std::find(seen, seen + distinct, p) != seen + distinct) return;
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
  if (trace) trace->count = 0;
  const int n = src.n, m = src.m;
  const long long cells = (long long)n * m;
  Search s{src, std::min(n, m), trace};
  Block<float> w = zalloc_block<float>(cells);
  // Where the panels are a small part of the matrix, they are eliminated in doubles.
  Block<double> panel = m >= kPanelCopyColumns ? zalloc_block<double>((long long)n * kPanel) : nullptr;
  if (!w || (m >= kPanelCopyColumns && !panel)) return -1;
  long long first = kPrimeTop - 1;
  while (!is_small_prime(first)) first--;
  int r = rank_mod_small(src, first, w.get(), panel.get());
  if (r < 0) return -1;
  s.count(first, r);
  if (s.certain()) return s.rank;
  double bound = minor_bound_bits(s.sorted_bits(), s.full);
  int draws = draws_needed(bound, 22, kPoolA);
  const bool small = draws != 0 && draws <= kMostDrawsA;
  Block<std::uint64_t> large;
  if (!small) {
    w.reset();
    panel.reset();
    draws = draws_needed(bound, 61, kPoolB);
    assert(draws >= 1 && draws <= 8);
    large = zalloc_block<std::uint64_t>(cells);
    if (!large) return -1;
  }
  Draws d;
  if (!input_digest(src, d.seed)) return -1;
  for (int k = 0; k < draws && !s.certain(); k++) {
    long long p = small ? draw_small_prime(d) : draw_large_prime(d);
    r = small ? rank_mod_small(src, p, w.get(), panel.get()) : rank_mod_large(src, p, large.get());
    if (r < 0) return -1;
    s.count(p, r);
  }
  return s.rank;
}
