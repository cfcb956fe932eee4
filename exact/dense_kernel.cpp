#include "dense_kernel.h"

#include <algorithm>
#include <cmath>

#include "crew.h"
#include "heap.h"
#include "kernel_lift.h"
#include "prime_pools.h"
#include "rank_mod50.h"
#include "word_arith.h"

namespace {

constexpr int kMostCheckPrimes = 16;
const bool kFma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

// Residues of the rows listed (ascending), in runs of consecutive rows, on the crew.
void residues_of(const qv::ResidueSource& src, const int* rows, int count, qv::Field q, qv::WideBlock block) {
  qv::run_crew(qv::crew_size(double(count) * src.m * 16, count), [&](qv::Crew& crew, int t) {
    long long from, to;
    qv::crew_span(count, t, crew.size, from, to);
    for (long long k = from, run; k < to; k = run) {
      for (run = k + 1; run < to && rows[run] == rows[run - 1] + 1;) run++;
      src.residues_wide(rows[k], rows[run - 1] + 1, q, block);
    }
  });
}

constexpr int kLanes = qv::kKernelWidth;
constexpr int kSolveBlock = 64;  // rows of L between reductions: 64 products below 2^45 each

// The first prime's factor L as the elimination left it (multipliers_in_order):
// L[i][s] at row i, column cols[s].
struct Factor {
  const float* w;
  int m;
  const int* cols;
  double at(int i, int s) const { return w[(long long)i * m + cols[s]]; }
};

// acc[s] += sum over rows j of [j0, j1) of z[j] L[j][s], for s in [s0, s1), every lane.
void add_rows(const Factor& l, int j0, int j1, int s0, int s1, const double* z, double* acc) {
  for (int j = j0; j < j1; j++) {
    const double* zj = z + (long long)j * kLanes;
    for (int s = s0; s < s1; s++) {
      double u = l.at(j, s);
      if (u == 0) continue;
      for (int t = 0; t < kLanes; t++) acc[(long long)s * kLanes + t] += u * zj[t];
    }
  }
}

// For each lane t, z (r x kLanes) with z L11 = -L[free_t] modulo f.p, L11 the unit lower
// triangle of the pivot rows: (z, 1 at free row free_t) is then a left kernel vector of
// the rows in pivot order. From the last pivot row up, in blocks of them: the block's
// own triangle on the first thread, then every thread adds the block to its share of
// the rows above. Sums of exact products, reduced once a block: the same bits for every
// split.
void solve_lanes(const Factor& l, int r, const int* free, int lanes, qv::Field f, double* z, qv::Crew& crew, int t) {
  long long from, to;
  qv::crew_span(r, t, crew.size, from, to);
  for (long long s = from; s < to; s++)
    for (int e = 0; e < kLanes; e++) z[s * kLanes + e] = e < lanes ? l.at(free[e], int(s)) : 0;
  crew.wait();
  for (int j1 = r; j1 > 0; j1 -= kSolveBlock) {
    int j0 = std::max(0, j1 - kSolveBlock);
    if (t == 0)
      for (int j = j1 - 1; j >= j0; j--) {
        for (int e = 0; e < kLanes; e++) z[(long long)j * kLanes + e] = qv::mod_small(-z[(long long)j * kLanes + e], f);
        add_rows(l, j, j + 1, j0, j, z, z);
      }
    crew.wait();
    qv::crew_span(j0, t, crew.size, from, to);
    add_rows(l, j0, j1, int(from), int(to), z, z);
    for (long long x = from * kLanes; x < to * kLanes; x++) z[x] = qv::mod_small(z[x], f);
    crew.wait();
  }
}

}  // namespace

int qv::left_kernel_settles(ResidueSource& src, long long p, int r, const int* rows, const int* cols,
                            const int* exchanged, float* w) {
  const int n = src.n, m = src.m, d = n - r;
  if (d <= 0 || r <= 0) return 0;
  // The solves cost d r^2 / 2 multiply-adds and the check up to d n m: worth it only
  // well below an elimination.
  if (double(d) * r * n > 0.25 * double(n) * m * std::min(n, m)) return 0;
  multipliers_in_order(w, m, r, cols, exchanged);
  const Factor l{w, m, cols};
  const Field f = small_field(p);
  Block<double> z = zalloc_block<double>((long long)r * kLanes);
  Block<std::uint64_t> v = zalloc_block<std::uint64_t>(n);
  Block<long long> whole = zalloc_block<long long>(n);
  Block<std::int32_t> lifted = zalloc_block<std::int32_t>((long long)d * n);
  if (!z || !v || !whole || !lifted) return -1;
  bool lifts = true;
  for (int b = 0; b < d && lifts; b += kLanes) {
    int lanes = std::min(kLanes, d - b);
    int free[kLanes];
    for (int e = 0; e < lanes; e++) free[e] = r + b + e;
    run_crew(crew_size(double(r) * r * kLanes / 2, r),
             [&](Crew& crew, int t) { solve_lanes(l, r, free, lanes, f, z.get(), crew, t); });
    // Each vector over the source's rows, lifted.
    for (int e = 0; e < lanes && lifts; e++) {
      std::fill(v.get(), v.get() + n, 0);
      for (int s = 0; s < r; s++) {
        double x = z[(long long)s * kLanes + e];
        v[rows[s]] = std::uint64_t(x < 0 ? x + double(p) : x);
      }
      v[rows[free[e]]] = 1;
      long long den;
      lifts = lift_residues(v.get(), n, std::uint64_t(p), whole.get(), &den);
      for (int i = 0; i < n && lifts; i++) lifted[(long long)(b + e) * n + i] = std::int32_t(whole[i]);
    }
  }
  if (!lifts) return 0;
  z = nullptr;
  const int* bits = src.row_bits();
  int most = 0;
  for (int i = 0; i < n; i++) most = std::max(most, bits[i]);
  std::uint64_t checks[kMostCheckPrimes];
  double bound = most + std::log2(double(n)) + std::log2(double(lift_bound(std::uint64_t(p)))) + 2;
  int k = check_primes(bound, checks, kMostCheckPrimes, true);
  if (k == 0) return 0;
  // Only the rows some vector uses take part in the check: small kernel vectors have
  // few of them, and the others' residues are never formed.
  const long long stride = (m + 3) & ~3ll;
  Block<double> a = zalloc_block<double>((long long)n * stride);
  Block<double> u = zalloc_block<double>(n), y = zalloc_block<double>(stride);
  Block<int> which = zalloc_block<int>(n), used = zalloc_block<int>(n);
  if (!a || !u || !y || !which || !used) return -1;
  int uses = 0;
  for (int i = 0; i < n; i++) {
    bool any = false;
    for (int e = 0; e < d && !any; e++) any = lifted[(long long)e * n + i] != 0;
    if (any) used[uses++] = i;
  }
  for (int c = 0; c < k; c++) {
    Field q{double(checks[c]), 1.0 / double(checks[c])};
    if (!src.begin_wide(q)) return -1;
    WideBlock block{a.get(), n, m, stride};
    residues_of(src, used.get(), uses, q, block);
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
