#include "dense_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "crew.h"
#include "heap.h"
#include "kernel_lift.h"
#include "prime_pools.h"
#include "rank_mod50.h"
#include "word_arith.h"

namespace {

constexpr int kMostCheckPrimes = 16;
const bool kFma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

// The pivot columns' residues of every row, transposed: r rows of n, the rows of the
// source now its columns.
void gather_transposed(const float* w, int n, int m, int r, const int* cols, float* t) {
  for (int s = 0; s < r; s++)
    for (int i = 0; i < n; i++) t[(long long)s * n + i] = w[(long long)i * m + cols[s]];
}

// Residues of every row, in runs of rows on the crew.
template <class Rows>
void all_rows(int n, int m, const Rows& rows) {
  qv::run_crew(qv::crew_size(double(n) * m * 16, n), [&](qv::Crew& crew, int t) {
    int from, to;
    qv::crew_rows(0, n, t, crew.size, from, to);
    rows(from, to);
  });
}

}  // namespace

int qv::left_kernel_settles(ResidueSource& src, long long p, int r, const int* pivot_cols, float* w) {
  const int n = src.n, m = src.m, d = n - r;
  if (d <= 0 || r <= 0) return 0;
  // The solve costs d r n / 2 multiply-adds; worth it only well below an elimination.
  if (double(d) * r * n > 0.25 * double(n) * m * std::min(n, m)) return 0;
  Field f = small_field(p);
  if (!src.begin_small(f)) return -1;
  all_rows(n, m, [&](int from, int to) { src.residues_small(from, to, f, w); });
  Block<float> t = zalloc_block<float>((long long)r * n);
  Block<int> pivots = zalloc_block<int>(r);
  if (!t || !pivots) return -1;
  gather_transposed(w, n, m, r, pivot_cols, t.get());
  int rt = echelon_mod_small(p, t.get(), r, n, pivots.get());
  if (rt < 0) return -1;
  if (rt != r) return 0;
  // The free rows, and |(y A)_j| <= n 2^bits lift_bound for the check.
  Block<unsigned char> pivot_row = zalloc_block<unsigned char>(n);
  Block<int> free = zalloc_block<int>(d);
  Block<std::uint32_t> x = zalloc_block<std::uint32_t>((long long)n * kKernelWidth);
  Block<std::uint64_t> v = zalloc_block<std::uint64_t>(n);
  Block<long long> whole = zalloc_block<long long>(n);
  Block<std::int32_t> lifted = zalloc_block<std::int32_t>((long long)d * n);
  if (!pivot_row || !free || !x || !v || !whole || !lifted) return -1;
  for (int s = 0; s < r; s++) pivot_row[pivots[s]] = 1;
  for (int i = 0, k = 0; i < n; i++)
    if (!pivot_row[i]) free[k++] = i;
  for (int b = 0; b < d; b += kKernelWidth) {
    int width = std::min(kKernelWidth, d - b);
    std::memset(x.get(), 0, sizeof(std::uint32_t) * n * kKernelWidth);
    for (int s = 0; s < width; s++) x[(long long)free[b + s] * kKernelWidth + s] = 1;
    solve_echelon(t.get(), n, r, pivots.get(), std::uint64_t(p), x.get(), width);
    for (int s = 0; s < width; s++) {
      for (int i = 0; i < n; i++) v[i] = x[(long long)i * kKernelWidth + s];
      long long den;
      if (!lift_residues(v.get(), n, std::uint64_t(p), whole.get(), &den)) return 0;
      for (int i = 0; i < n; i++) lifted[(long long)(b + s) * n + i] = std::int32_t(whole[i]);
    }
  }
  t = nullptr;
  const int* bits = src.row_bits();
  int most = 0;
  for (int i = 0; i < n; i++) most = std::max(most, bits[i]);
  std::uint64_t checks[kMostCheckPrimes];
  double bound = most + std::log2(double(n)) + std::log2(double(lift_bound(std::uint64_t(p)))) + 2;
  int k = check_primes(bound, checks, kMostCheckPrimes, true);
  if (k == 0) return 0;
  const long long stride = (m + 3) & ~3ll;
  Block<double> a = zalloc_block<double>((long long)n * stride);
  Block<double> u = zalloc_block<double>(n), y = zalloc_block<double>(stride);
  Block<int> which = zalloc_block<int>(n);
  if (!a || !u || !y || !which) return -1;
  for (int c = 0; c < k; c++) {
    Field q{double(checks[c]), 1.0 / double(checks[c])};
    if (!src.begin_wide(q)) return -1;
    WideBlock block{a.get(), n, m, stride};
    all_rows(n, m, [&](int from, int to) { src.residues_wide(from, to, q, block); });
    for (int e = 0; e < d; e++) {
      int count = 0;
      for (int i = 0; i < n; i++) {
        u[i] = lifted[(long long)e * n + i];
        if (u[i] != 0) which[count++] = i;
      }
      (kFma ? combine50_fma : combine50_generic)(block, u.get(), which.get(), count, 0, int(stride), q, y.get());
      for (int j = 0; j < m; j++)
        if (y[j] != 0) return 0;
    }
  }
  return 1;
}
