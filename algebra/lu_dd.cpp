#include "lu_dd.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "lu.h"

namespace {

using qv::dd;
namespace steps = qv::dd_steps;

long long at(long long ld, long long i, long long j) { return ld * i + j; }

constexpr int kLanes = 8, kCols = qv::lu_ext_product_cols;

/* The plain forms' bodies, inlined into a copy built for FMA and a generic one. */
__attribute__((always_inline)) inline void scaled_body(dd* row, dd l, const dd* u, int from, int to) {
  for (int j = from; j < to; j++) row[j] -= l * u[j];
}

__attribute__((always_inline)) inline void product_body(int m, int w, int k, const dd* a, long long lda, const dd* b,
                                                        long long ldb, dd* c, long long ldc) {
  for (int s0 = 0; s0 < k; s0 += qv::lu_panel) {
    const int depth = std::min(qv::lu_panel, k - s0);
    for (int i = 0; i < m; i++)
      for (int j = 0; j < w; j++) {
        double sh = 0, sl = 0;
        for (int s = s0; s < s0 + depth; s++) {
          const dd x = a[at(lda, i, s)], y = b[at(ldb, s, j)];
          steps::mul_acc(x.hi, x.lo, y.hi, y.lo, sh, sl);
        }
        dd sum;
        steps::two_sum(sh, sl, sum.hi, sum.lo);
        c[at(ldc, i, j)] -= sum;
      }
  }
}

__attribute__((target("fma"))) void scaled_fma(dd* row, dd l, const dd* u, int from, int to) {
  scaled_body(row, l, u, from, to);
}

void scaled_generic(dd* row, dd l, const dd* u, int from, int to) { scaled_body(row, l, u, from, to); }

__attribute__((target("fma"))) void product_fma(int m, int w, int k, const dd* a, long long lda, const dd* b,
                                                long long ldb, dd* c, long long ldc) {
  product_body(m, w, k, a, lda, b, ldb, c, ldc);
}

void product_generic(int m, int w, int k, const dd* a, long long lda, const dd* b, long long ldb, dd* c,
                     long long ldc) {
  product_body(m, w, k, a, lda, b, ldb, c, ldc);
}

__attribute__((target("fma"))) dd quotient_fma(dd a, dd b) { return a / b; }

bool has_fma() { return __builtin_cpu_supports("fma"); }
std::atomic<bool> wide_allowed{true};

bool has_wide() { return wide_allowed.load(std::memory_order_relaxed) && __builtin_cpu_supports("avx512f"); }

/* B's rows [0, k) over nc columns into bp: for each group of eight columns and each s,
   the eight high parts, then the eight low parts; columns past nc are zero. */
void pack_panel(int k, const dd* b, long long ldb, int nc, double* bp) {
  for (int g = 0; g < nc; g += kLanes)
    for (int s = 0; s < k; s++, bp += 2 * kLanes)
      for (int l = 0; l < kLanes; l++) {
        const bool there = g + l < nc;
        bp[l] = there ? b[at(ldb, s, g + l)].hi : 0.0;
        bp[kLanes + l] = there ? b[at(ldb, s, g + l)].lo : 0.0;
      }
}

}  // namespace

/* Eight lanes of AVX-512, the same steps as the plain forms lane by lane. The pragmas
   build what follows for AVX-512 and FMA; the headers, with their inline functions, come
   before them, so that none of those is built for AVX-512 and shared with generic code. */
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,fma")
#endif

template <>
inline void qv::dd_steps::fma<__m512d>(const __m512d& a, const __m512d& b, const __m512d& c, __m512d& r) {
  r = _mm512_fmadd_pd(a, b, c);
}

namespace {

// Doubles [0, 2n) of a row of n elements (at most 8) in the masks of two vectors.
void masks(int n, __mmask8& m0, __mmask8& m1) {
  const int doubles = 2 * n;
  m0 = static_cast<__mmask8>(doubles >= 8 ? 0xff : (1u << doubles) - 1);
  m1 = static_cast<__mmask8>(doubles >= 16 ? 0xff : doubles <= 8 ? 0 : (1u << (doubles - 8)) - 1);
}

// n elements (at most 8) of a row, their high and low parts apart; lanes past n zero.
inline void load_parts(const dd* p, int n, __m512d& hi, __m512d& lo) {
  __mmask8 m0, m1;
  masks(n, m0, m1);
  const double* q = &p->hi;
  const __m512d v0 = _mm512_maskz_loadu_pd(m0, q), v1 = _mm512_maskz_loadu_pd(m1, q + 8);
  hi = _mm512_permutex2var_pd(v0, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), v1);
  lo = _mm512_permutex2var_pd(v0, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), v1);
}

inline void store_parts(dd* p, int n, const __m512d& hi, const __m512d& lo) {
  __mmask8 m0, m1;
  masks(n, m0, m1);
  double* q = &p->hi;
  _mm512_mask_storeu_pd(q, m0, _mm512_permutex2var_pd(hi, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), lo));
  _mm512_mask_storeu_pd(q + 8, m1, _mm512_permutex2var_pd(hi, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), lo));
}

// n elements of c become c - x, as dd.h's operator-.
inline void subtract_parts(dd* c, int n, const __m512d& xh, const __m512d& xl) {
  __m512d ch, cl, rh, rl;
  load_parts(c, n, ch, cl);
  steps::add(ch, cl, __m512d(-xh), __m512d(-xl), rh, rl);
  store_parts(c, n, rh, rl);
}

void scaled_wide(dd* row, dd l, const dd* u, int from, int to) {
  const __m512d lh = _mm512_set1_pd(l.hi), ll = _mm512_set1_pd(l.lo);
  for (int j = from; j < to; j += kLanes) {
    const int n = to - j < kLanes ? to - j : kLanes;
    __m512d uh, ul, ph, pl;
    load_parts(u + j, n, uh, ul);
    steps::mul(lh, ll, uh, ul, ph, pl);
    subtract_parts(row + j, n, ph, pl);
  }
}

/* R rows of C over G groups of eight columns (cols of them there) -= A's R rows times the
   packed groups, each group k steps of 16 doubles. The accumulators stay in registers:
   R x G x 2 of the 32. */
template <int R, int G>
void tile(int k, const dd* a, long long lda, const double* bp, dd* c, long long ldc, int cols) {
  __m512d sh[R][G], sl[R][G];
  for (int r = 0; r < R; r++)
    for (int g = 0; g < G; g++) sh[r][g] = sl[r][g] = _mm512_setzero_pd();
  for (int s = 0; s < k; s++) {
    __m512d bh[G], bl[G];
    for (int g = 0; g < G; g++) {
      const double* q = bp + (static_cast<long long>(g) * k + s) * 2 * kLanes;
      bh[g] = _mm512_loadu_pd(q);
      bl[g] = _mm512_loadu_pd(q + kLanes);
    }
    for (int r = 0; r < R; r++) {
      const dd* x = a + at(lda, r, s);
      const __m512d ah = _mm512_set1_pd(x->hi), al = _mm512_set1_pd(x->lo);
      for (int g = 0; g < G; g++) steps::mul_acc(ah, al, bh[g], bl[g], sh[r][g], sl[r][g]);
    }
  }
  for (int r = 0; r < R; r++)
    for (int g = 0; g < G; g++) {
      const int n = cols - g * kLanes < kLanes ? cols - g * kLanes : kLanes;
      if (n <= 0) continue;
      __m512d xh, xl;
      steps::two_sum(sh[r][g], sl[r][g], xh, xl);
      subtract_parts(c + at(ldc, r, g * kLanes), n, xh, xl);
    }
}

using Tile = void (*)(int, const dd*, long long, const double*, dd*, long long, int);
constexpr Tile tiles[4][2] = {
    {tile<1, 1>, tile<1, 2>}, {tile<2, 1>, tile<2, 2>}, {tile<3, 1>, tile<3, 2>}, {tile<4, 1>, tile<4, 2>}};

// k at most lu_panel; bp holds lu_panel x lu_ext_product_cols elements.
void product_panel_wide(int m, int w, int k, const dd* a, long long lda, const dd* b, long long ldb, dd* c,
                        long long ldc, double* bp) {
  for (int j0 = 0; j0 < w; j0 += kCols) {
    const int nc = w - j0 < kCols ? w - j0 : kCols;
    pack_panel(k, b + j0, ldb, nc, bp);
    for (int i = 0; i < m; i += 4) {
      const int rows = m - i < 4 ? m - i : 4;
      for (int g = 0; g < nc; g += 2 * kLanes) {
        const int cols = nc - g < 2 * kLanes ? nc - g : 2 * kLanes;
        tiles[rows - 1][cols > kLanes ? 1 : 0](k, a + at(lda, i, 0), lda,
                                               bp + static_cast<long long>(g / kLanes) * k * 2 * kLanes,
                                               c + at(ldc, i, j0 + g), ldc, cols);
      }
    }
  }
}

/* The panel of columns [k0, k1) over rows k0 up, laid out by columns (stride rows, a
   multiple of the lanes), high parts then low parts of each column, in w. */
struct Strip {
  double* hi;
  double* lo;
  long long stride;
  double* col_hi(int j) const { return hi + j * stride; }
  double* col_lo(int j) const { return lo + j * stride; }
};

void gather(const dd* a, int n, int k0, int k1, const Strip& s) {
  for (int r = k0; r < n; r++)
    for (int j = k0; j < k1; j++) {
      const dd v = a[at(n, r, j)];
      s.col_hi(j - k0)[r - k0] = v.hi;
      s.col_lo(j - k0)[r - k0] = v.lo;
    }
}

void scatter(dd* a, int n, int k0, int k1, const Strip& s) {
  for (int r = k0; r < n; r++)
    for (int j = k0; j < k1; j++) a[at(n, r, j)] = dd(s.col_hi(j - k0)[r - k0], s.col_lo(j - k0)[r - k0]);
}

// No std::swap here: its instances would be built for AVX-512 and shared.
template <class X>
void exchange(X& x, X& y) {
  const X t = x;
  x = y;
  y = t;
}

// Lanes [first, first + 8) that are rows after `from` and before `end`.
__mmask8 rows_after(int first, int from, int end) {
  unsigned m = 0;
  for (int l = 0; l < kLanes; l++) m |= (first + l > from && first + l < end ? 1u : 0u) << l;
  return static_cast<__mmask8>(m);
}

/* Column j0's step on the rows after `after` of columns [0, w) laid out by columns
   (column j's high parts at hi + j * stride, its low parts at lo + j * stride), rows
   local: each row's multiplier is its quotient by the pivot, and each element right of
   j0 of a row whose multiplier is not zero takes element - multiplier * the pivot row's
   element, as dd.h's operators; the pivot row's element j is (uh, ul)[j * ustride]. */
void eliminate(double* hi, double* lo, long long stride, int rows, int after, int j0, int w, dd pivot, const double* uh,
               const double* ul, long long ustride) {
  const int start = (after + 1 > 0 ? after + 1 : 0) / kLanes * kLanes;
  const __m512d ph = _mm512_set1_pd(pivot.hi), pl = _mm512_set1_pd(pivot.lo);
  double* lh = hi + j0 * stride;
  double* ll = lo + j0 * stride;
  for (int r0 = start; r0 < rows; r0 += kLanes) {
    const __mmask8 m = rows_after(r0, after, rows);
    __m512d qh, ql;
    steps::div(_mm512_loadu_pd(lh + r0), _mm512_loadu_pd(ll + r0), ph, pl, qh, ql);
    _mm512_mask_storeu_pd(lh + r0, m, qh);
    _mm512_mask_storeu_pd(ll + r0, m, ql);
  }
  for (int j = j0 + 1; j < w; j++) {
    const __m512d vh = _mm512_set1_pd(uh[j * ustride]), vl = _mm512_set1_pd(ul[j * ustride]);
    double* xh = hi + j * stride;
    double* xl = lo + j * stride;
    for (int r0 = start; r0 < rows; r0 += kLanes) {
      const __m512d mh = _mm512_loadu_pd(lh + r0), ml = _mm512_loadu_pd(ll + r0);
      const __mmask8 m = rows_after(r0, after, rows) & (_mm512_cmp_pd_mask(mh, _mm512_setzero_pd(), _CMP_NEQ_UQ) |
                                                        _mm512_cmp_pd_mask(ml, _mm512_setzero_pd(), _CMP_NEQ_UQ));
      __m512d prh, prl, rh, rl;
      steps::mul(mh, ml, vh, vl, prh, prl);
      steps::add(_mm512_loadu_pd(xh + r0), _mm512_loadu_pd(xl + r0), __m512d(-prh), __m512d(-prl), rh, rl);
      _mm512_mask_storeu_pd(xh + r0, m, rh);
      _mm512_mask_storeu_pd(xl + r0, m, rl);
    }
  }
}

/* factor_panel's steps on the strip (rows and columns from 0), a vector of rows at a
   time, each column's by eliminate. */
int factor_strip(const Strip& s, int rows, int w, int k0, int* perm, int* pivots, qv::LuInfo* info, dd largest) {
  for (int c = 0; c < w; c++) {
    const double* ch = s.col_hi(c);
    const double* cl = s.col_lo(c);
    int p = c;
    dd top = qv::fabs(dd(ch[c], cl[c]));
    for (int r = c + 1; r < rows; r++)
      if (const dd v = qv::fabs(dd(ch[r], cl[r])); v > top) p = r, top = v;
    const dd pivot(ch[p], cl[p]);
    if (!(qv::fabs(pivot) > 0)) {
      info->stopped_at = static_cast<double>(pivot);
      return c;
    }
    info->smallest_ratio = std::fmin(info->smallest_ratio, static_cast<double>(qv::fabs(pivot) / largest));
    if (pivots) pivots[k0 + c] = k0 + p;
    if (p != c) {
      for (int j = 0; j < w; j++) {
        exchange(s.col_hi(j)[p], s.col_hi(j)[c]);
        exchange(s.col_lo(j)[p], s.col_lo(j)[c]);
      }
      exchange(perm[k0 + p], perm[k0 + c]);
      info->odd = !info->odd;
    }
    eliminate(s.hi, s.lo, s.stride, rows, c, c, w, pivot, s.hi + c, s.lo + c, s.stride);
  }
  return -1;
}

}  // namespace

void qv::dd_rows_eliminate(DdRows& s, int c, dd pivot, const dd* part) {
  eliminate(s.hi, s.lo, s.stride, s.to - s.from, c - s.from, c - s.k0, s.k1 - s.k0, pivot, &part->hi, &part->lo, 2);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool qv::dd_factor_panel(dd* a, int n, int k0, int k1, int* perm, int* pivots, LuInfo* info, dd largest, int& stopped) {
  if (!has_wide()) return false;
  const long long stride = (n - k0 + kLanes - 1) / kLanes * kLanes;
  auto* block = static_cast<double*>(std::malloc(2 * sizeof(double) * static_cast<size_t>(stride) * (k1 - k0)));
  if (!block) return false;
  std::fill(block, block + 2 * stride * (k1 - k0), 0.0);
  const Strip s{block, block + stride * (k1 - k0), stride};
  gather(a, n, k0, k1, s);
  const int c = factor_strip(s, n - k0, k1 - k0, k0, perm, pivots, info, largest);
  stopped = c < 0 ? -1 : k0 + c;
  scatter(a, n, k0, k1, s);
  std::free(block);
  return true;
}

bool qv::dd_rows_take(const dd* a, int n, int k0, int k1, int from, int to, DdRows& rows) {
  if (!has_wide()) return false;
  const long long stride = (to - from + kLanes - 1) / kLanes * kLanes, count = 2 * stride * (k1 - k0);
  auto* block = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(std::max(1ll, count))));
  if (!block) return false;
  // The lanes past the rows are read, never written: zeros, so that they raise nothing.
  std::fill(block, block + count, 0.0);
  rows = DdRows{block, block + stride * (k1 - k0), stride, from, to, k0, k1};
  for (int r = from; r < to; r++)
    for (int j = k0; j < k1; j++) {
      const dd v = a[at(n, r, j)];
      rows.hi[(j - k0) * stride + (r - from)] = v.hi;
      rows.lo[(j - k0) * stride + (r - from)] = v.lo;
    }
  return true;
}

void qv::dd_rows_give(dd* a, int n, DdRows& rows) {
  for (int r = rows.from; r < rows.to; r++)
    for (int j = rows.k0; j < rows.k1; j++) a[at(n, r, j)] = rows.at(r, j);
  std::free(rows.hi);
  rows.hi = rows.lo = nullptr;
}

void qv::dd_rows_read(const DdRows& rows, int r, dd* part) {
  for (int j = rows.k0; j < rows.k1; j++) part[j - rows.k0] = rows.at(r, j);
}

void qv::dd_rows_write(DdRows& rows, int r, const dd* part) {
  for (int j = rows.k0; j < rows.k1; j++) {
    rows.hi[(j - rows.k0) * rows.stride + (r - rows.from)] = part[j - rows.k0].hi;
    rows.lo[(j - rows.k0) * rows.stride + (r - rows.from)] = part[j - rows.k0].lo;
  }
}

bool qv::dd_suits(const double* a, long long count) {
  bool wild = false;
  for (long long k = 0; k < count;) {
    const long long stop = std::min(count, k + 4096);
    for (; k < stop; k++) {
      const double v = std::fabs(a[k]);
      wild |= !(v == 0 || (v >= dd_smallest && v <= dd_largest));
    }
    if (wild) return false;
  }
  return true;
}

void qv::dd_sub_scaled_plain(dd* row, dd l, const dd* u, int from, int to) {
  if (has_fma())
    scaled_fma(row, l, u, from, to);
  else
    scaled_generic(row, l, u, from, to);
}

void qv::dd_sub_product_plain(int m, int w, int k, const dd* a, long long lda, const dd* b, long long ldb, dd* c,
                              long long ldc) {
  if (has_fma())
    product_fma(m, w, k, a, lda, b, ldb, c, ldc);
  else
    product_generic(m, w, k, a, lda, b, ldb, c, ldc);
}

void qv::dd_sub_scaled(dd* row, dd l, const dd* u, int from, int to) {
  if (to > from && has_wide())
    scaled_wide(row, l, u, from, to);
  else
    dd_sub_scaled_plain(row, l, u, from, to);
}

void qv::dd_sub_product(int m, int w, int k, const dd* a, long long lda, const dd* b, long long ldb, dd* c,
                        long long ldc, dd* pack) {
  if (!has_wide()) return dd_sub_product_plain(m, w, k, a, lda, b, ldb, c, ldc);
  for (int s0 = 0; s0 < k; s0 += lu_panel)
    product_panel_wide(m, w, std::min(lu_panel, k - s0), a + s0, lda, b + at(ldb, s0, 0), ldb, c, ldc, &pack->hi);
}

void qv::dd_allow_wide(bool allowed) { wide_allowed.store(allowed, std::memory_order_relaxed); }

qv::dd qv::dd_quotient(dd a, dd b) { return has_fma() ? quotient_fma(a, b) : a / b; }

/* The pivots' product in double-double with the exponent kept apart, rounded once where
   the result is normal. */
template <>
double qv::lu_det<qv::dd>(const dd* lu, int n, bool odd) {
  dd m = odd ? -1.0 : 1.0;
  long long e = 0;
  for (int k = 0; k < n; k++) {
    m = m * lu[at(n, k, k)];
    int ex = 0;
    const double f = std::frexp(m.hi, &ex);
    m = dd(f, std::ldexp(m.lo, -ex));
    e += ex;
  }
  e = std::max(-5000ll, std::min(5000ll, e));
  // m.hi lies in [0.5, 1): the result is normal from 2^-1021 on, and then exact.
  if (e >= -1021) return std::ldexp(m.hi, static_cast<int>(e));
  return static_cast<double>(std::ldexp(static_cast<long double>(m), static_cast<int>(e)));
}
