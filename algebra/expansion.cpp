#include "expansion.h"

#include <immintrin.h>

#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ext.h"
#include "ext_fast.h"

namespace {

// sum + sign * prod as the literal expansion forms it; out of line and out of constant
// propagation so that the sign is a run-time operand (a NaN keeps its sign).
QV_OPAQUE double add_term(double sum, double sign, double prod) { return qv::ext_mul_add(sum, sign, prod); }

struct X87 {
  static double mul(double a, double b) { return qv::ext_mul(a, b); }
  static double add(double sum, double prod, bool negative) { return add_term(sum, negative ? -1.0 : 1.0, prod); }
};

struct Fma {
  __attribute__((always_inline)) static double mul(double a, double b) { return qv::fast_ext_mul(a, b); }
  // For a finite product the sign only flips it; anything else takes the literal form.
  __attribute__((always_inline)) static double add(double sum, double prod, bool negative) {
    double s;
    if (__builtin_expect(qv::try_ext_add(sum, negative ? -prod : prod, s), 1)) return s;
    return add_term(sum, negative ? -1.0 : 1.0, prod);
  }
};

struct Gathers;

/* One level of the depth-first walk in lexicographic order: rows row..n remain (R of
   them), free holds the R unused columns in increasing order, prod is the product over
   the rows above, shared by every term below, and negative the parity of the inversions
   so far. Taking the i-th free column adds i inversions, so the sign alternates from one
   sibling to the next. */

template <class Ops, int R, class = void>
struct Walk {
  __attribute__((always_inline)) static void run(const double* row, const int* free, double prod, bool negative,
                                                 double& sum, const Gathers* g) {
    int rest[R - 1];
    for (int k = 0; k < R - 1; k++) rest[k] = free[k + 1];
    for (int i = 0; i < R; i++) {
      Walk<Ops, R - 1>::run(row + qv::expansion_stride, rest, Ops::mul(row[free[i]], prod), negative, sum, g);
      negative = !negative;
      if (i < R - 1) rest[i] = free[i];
    }
  }
};

template <class Ops>
struct Walk<Ops, 1> {
  __attribute__((always_inline)) static void run(const double* row, const int* free, double prod, bool negative,
                                                 double& sum, const Gathers*) {
    sum = Ops::add(sum, Ops::mul(row[free[0]], prod), negative);
  }
};

/* The last three rows on the fast path, six terms at a time: the fifteen products and
   the six sums are formed on plain doubles and their exactness tests made four lanes at
   once; only where a test fails are they formed again one operation at a time. */
#define QV_AVX2 __attribute__((target("avx2,fma")))

namespace lanes {

// qv::fast_detail::rounds_once, lane by lane: all ones where it holds.
QV_AVX2 inline __m256d rounds_once(__m256d r, __m256d e) {
  return _mm256_cmp_pd(_mm256_fmadd_pd(e, _mm256_set1_pd(qv::fast_detail::widen), r), r, _CMP_EQ_OQ);
}

// x * y, and whether each lane is qv::ext_mul(x, y). Without zero operands a zero
// product can only be an underflow, which the range test already sends to the slow path.
template <bool Zeros>
QV_AVX2 inline __m256d mul(__m256d x, __m256d y, __m256i& ok) {
  const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffll));
  __m256d r = _mm256_mul_pd(x, y);
  __m256d in_range =
      _mm256_cmp_pd(_mm256_and_pd(r, abs_mask), _mm256_set1_pd(qv::fast_detail::smallest_product), _CMP_GE_OQ);
  if (Zeros) {
    __m256d zero = _mm256_setzero_pd();
    in_range =
        _mm256_or_pd(in_range, _mm256_or_pd(_mm256_cmp_pd(x, zero, _CMP_EQ_OQ), _mm256_cmp_pd(y, zero, _CMP_EQ_OQ)));
  }
  ok = _mm256_and_si256(ok, _mm256_castpd_si256(_mm256_and_pd(in_range, rounds_once(r, _mm256_fmsub_pd(x, y, r)))));
  return r;
}

// Whether each lane's next = prev + term is qv::ext_add(prev, term).
QV_AVX2 inline __m256i add_ok(__m256d prev, __m256d term, __m256d next) {
  __m256d bb = _mm256_sub_pd(next, prev);
  __m256d e = _mm256_add_pd(_mm256_sub_pd(prev, _mm256_sub_pd(next, bb)), _mm256_sub_pd(term, bb));
  return _mm256_castpd_si256(rounds_once(next, e));
}

// The same for two lanes.
QV_AVX2 inline __m128d add_ok(__m128d prev, __m128d term, __m128d next) {
  __m128d bb = _mm_sub_pd(next, prev);
  __m128d e = _mm_add_pd(_mm_sub_pd(prev, _mm_sub_pd(next, bb)), _mm_sub_pd(term, bb));
  return _mm_cmp_pd(_mm_fmadd_pd(e, _mm_set1_pd(qv::fast_detail::widen), next), next, _CMP_EQ_OQ);
}

}  // namespace lanes

/* The operand lanes of the last three rows for every set of three free columns
   c1 < c2 < c3, found by the set's bit mask: a[c1..c3]; b for the six v products;
   c for the six terms. */
struct Gathers {
  alignas(32) double block[220][20];
  short index[1 << (qv::expansion_max + 1)];

  Gathers(const double* a, const double* b, const double* c, int n) {
    assert(n >= 3 && n <= qv::expansion_max);
    int k = 0;
    for (int c1 = 1; c1 <= n; c1++)
      for (int c2 = c1 + 1; c2 <= n; c2++)
        for (int c3 = c2 + 1; c3 <= n; c3++, k++) {
          const double lanes[20] = {a[c1], a[c2], a[c3], a[c3], b[c2], b[c3], b[c1], b[c3], b[c1], b[c2],
                                    b[c1], b[c2], c[c3], c[c2], c[c3], c[c1], c[c2], c[c1], c[c2], c[c1]};
          for (int l = 0; l < 20; l++) block[k][l] = lanes[l];
          index[(1 << c1) | (1 << c2) | (1 << c3)] = static_cast<short>(k);
        }
  }
};

template <bool Zeros>
struct Avx2 : Fma {};

// The levels above, compiled for the same processor so that the last three inline.
template <bool Zeros, int R>
struct Walk<Avx2<Zeros>, R, std::enable_if_t<(R > 4)>> {
  QV_AVX2 __attribute__((always_inline)) static void run(const double* row, const int* free, double prod, bool negative,
                                                         double& sum, const Gathers* g) {
    int rest[R - 1];
    for (int k = 0; k < R - 1; k++) rest[k] = free[k + 1];
    for (int i = 0; i < R; i++) {
      Walk<Avx2<Zeros>, R - 1>::run(row + qv::expansion_stride, rest, Fma::mul(row[free[i]], prod), negative, sum, g);
      negative = !negative;
      if (i < R - 1) rest[i] = free[i];
    }
  }
};

// The six terms of the last three rows in lexicographic order, 123 132 213 231 | 312 321,
// before their signs (+ - - + | + -); the two spare lanes hold copies.
struct Six {
  __m256d lo, hi;
};

template <bool Zeros>
QV_AVX2 __attribute__((always_inline)) inline Six terms(const double* row, const int* free, double prod,
                                                        const Gathers* g) {
  const int c1 = free[0], c2 = free[1], c3 = free[2];
  const double* x = g->block[g->index[(1 << c1) | (1 << c2) | (1 << c3)]];
  __m256i ok = _mm256_set1_epi64x(-1);
  __m256d u = lanes::mul<Zeros>(_mm256_load_pd(x), _mm256_set1_pd(prod), ok);
  __m256d u1 = _mm256_permute4x64_pd(u, 0x00), u2 = _mm256_permute4x64_pd(u, 0x55), u3 = _mm256_permute4x64_pd(u, 0xaa);
  __m256d v_lo = lanes::mul<Zeros>(_mm256_load_pd(x + 4), _mm256_blend_pd(u1, u2, 0xc), ok);
  __m256d v_hi = lanes::mul<Zeros>(_mm256_load_pd(x + 8), u3, ok);
  Six w = {lanes::mul<Zeros>(_mm256_load_pd(x + 12), v_lo, ok), lanes::mul<Zeros>(_mm256_load_pd(x + 16), v_hi, ok)};
  if (__builtin_expect(_mm256_movemask_pd(_mm256_castsi256_pd(ok)) == 0xf, 1)) return w;
  const double* a = row;
  const double* b = row + qv::expansion_stride;
  const double* c = row + 2 * qv::expansion_stride;
  double v1 = Fma::mul(a[c1], prod), v2 = Fma::mul(a[c2], prod), v3 = Fma::mul(a[c3], prod);
  double w5 = Fma::mul(c[c1], Fma::mul(b[c2], v3));
  w.lo = _mm256_setr_pd(Fma::mul(c[c3], Fma::mul(b[c2], v1)), Fma::mul(c[c2], Fma::mul(b[c3], v1)),
                        Fma::mul(c[c3], Fma::mul(b[c1], v2)), Fma::mul(c[c1], Fma::mul(b[c3], v2)));
  w.hi = _mm256_setr_pd(Fma::mul(c[c2], Fma::mul(b[c1], v3)), w5, w5, w5);
  return w;
}

QV_AVX2 __attribute__((always_inline)) inline void accumulate(Six w, bool negative, double& sum) {
  const long long flip = negative ? static_cast<long long>(0x8000000000000000ull) : 0;
  const long long minus = flip ^ static_cast<long long>(0x8000000000000000ull);
  const __m256d t_lo = _mm256_xor_pd(w.lo, _mm256_castsi256_pd(_mm256_setr_epi64x(flip, minus, minus, flip)));
  const __m256d t_hi = _mm256_xor_pd(w.hi, _mm256_castsi256_pd(_mm256_setr_epi64x(flip, minus, 0, 0)));
  alignas(32) double t[8];
  _mm256_store_pd(t, t_lo);
  _mm256_store_pd(t + 4, t_hi);
  const double s0 = sum, s1 = s0 + t[0], s2 = s1 + t[1], s3 = s2 + t[2], s4 = s3 + t[3], s5 = s4 + t[4], s6 = s5 + t[5];
  // Built from registers: a wide load of narrow stores would stall.
  const int lo = _mm256_movemask_pd(
      _mm256_castsi256_pd(lanes::add_ok(_mm256_setr_pd(s0, s1, s2, s3), t_lo, _mm256_setr_pd(s1, s2, s3, s4))));
  const int hi = _mm_movemask_pd(lanes::add_ok(_mm_setr_pd(s4, s5), _mm256_castpd256_pd128(t_hi), _mm_setr_pd(s5, s6)));
  if (__builtin_expect(lo == 0xf && hi == 0x3, 1)) {
    sum = s6;
    return;
  }
  alignas(32) double p[8];
  _mm256_store_pd(p, w.lo);
  _mm256_store_pd(p + 4, w.hi);
  constexpr bool odd[6] = {false, true, true, false, false, true};
  double r = sum;
  for (int k = 0; k < 6; k++) r = Fma::add(r, p[k], odd[k] != negative);
  sum = r;
}

template <bool Zeros>
struct Walk<Avx2<Zeros>, 3> {
  QV_AVX2 __attribute__((always_inline)) static void run(const double* row, const int* free, double prod, bool negative,
                                                         double& sum, const Gathers* g) {
    accumulate(terms<Zeros>(row, free, prod, g), negative, sum);
  }
};

// Four rows left: the terms of all four three-row walks first, then their sums, so that
// the products of one overlap the serial sums of another.
template <bool Zeros>
struct Walk<Avx2<Zeros>, 4> {
  QV_AVX2 __attribute__((always_inline)) static void run(const double* row, const int* free, double prod, bool negative,
                                                         double& sum, const Gathers* g) {
    const int f0 = free[0], f1 = free[1], f2 = free[2], f3 = free[3];
    const int rest[4][3] = {{f1, f2, f3}, {f0, f2, f3}, {f0, f1, f3}, {f0, f1, f2}};
    const double* below = row + qv::expansion_stride;
    __m256i ok = _mm256_set1_epi64x(-1);
    alignas(32) double p[4];
    _mm256_store_pd(p, lanes::mul<Zeros>(_mm256_setr_pd(row[f0], row[f1], row[f2], row[f3]), _mm256_set1_pd(prod), ok));
    if (__builtin_expect(_mm256_movemask_pd(_mm256_castsi256_pd(ok)) != 0xf, 0))
      for (int i = 0; i < 4; i++) p[i] = Fma::mul(row[free[i]], prod);
    Six w[4];
    for (int i = 0; i < 4; i++) w[i] = terms<Zeros>(below, rest[i], p[i], g);
    for (int i = 0; i < 4; i++) accumulate(w[i], negative != (i & 1), sum);
  }
};

template <class Ops>
__attribute__((always_inline)) inline double expand(const double* a, int n, const int* perm,
                                                    const Gathers* g = nullptr) {
  double sum = 0.0;
  switch (n) {
    case 2: Walk<Ops, 2>::run(a, perm, 1.0, false, sum, g); break;
    case 3: Walk<Ops, 3>::run(a, perm, 1.0, false, sum, g); break;
    case 4: Walk<Ops, 4>::run(a, perm, 1.0, false, sum, g); break;
    case 5: Walk<Ops, 5>::run(a, perm, 1.0, false, sum, g); break;
    case 6: Walk<Ops, 6>::run(a, perm, 1.0, false, sum, g); break;
    case 7: Walk<Ops, 7>::run(a, perm, 1.0, false, sum, g); break;
    case 8: Walk<Ops, 8>::run(a, perm, 1.0, false, sum, g); break;
    case 9: Walk<Ops, 9>::run(a, perm, 1.0, false, sum, g); break;
    case 10: Walk<Ops, 10>::run(a, perm, 1.0, false, sum, g); break;
    case 11: Walk<Ops, 11>::run(a, perm, 1.0, false, sum, g); break;
    case 12: Walk<Ops, 12>::run(a, perm, 1.0, false, sum, g); break;
    default: break;
  }
  return sum;
}

__attribute__((target("fma"))) double expand_fma(const double* a, int n, const int* perm) {
  return expand<Fma>(a, n, perm);
}

// expand() for the lane kernels, which only inline into code for the same processor.
template <bool Zeros, int R = qv::expansion_max>
QV_AVX2 double expand_lanes(const double* a, int n, const int* perm, const Gathers& g) {
  if constexpr (R >= 3) {
    if (n < R) return expand_lanes<Zeros, R - 1>(a, n, perm, g);
    double sum = 0.0;
    Walk<Avx2<Zeros>, R>::run(a, perm, 1.0, false, sum, &g);
    return sum;
  }
  return 0.0;
}

__attribute__((target("avx2,fma"))) double expand_avx2(const double* a, int n, const int* perm) {
  if (n < 3) return expand<Fma>(a, n, perm);
  const double* last = a + qv::expansion_stride * (n - 3);
  const Gathers g(last, last + qv::expansion_stride, last + 2 * qv::expansion_stride, n);
  bool zeros = false;
  for (int i = 0; i < n; i++)
    for (int j = 1; j <= n; j++) zeros |= a[qv::expansion_stride * i + j] == 0.0;
  return zeros ? expand_lanes<true>(a, n, perm, g) : expand_lanes<false>(a, n, perm, g);
}

// What every entry point is given: the walks index rows, columns and the gathers by these
// alone, and a wrong n or permutation reads outside the block or sums the wrong terms.
void expect_arguments([[maybe_unused]] const double* a, [[maybe_unused]] int n, [[maybe_unused]] const int* perm) {
  assert(a && perm);
  assert(n >= 2 && n <= qv::expansion_max);
  for (int k = 0; k < n; k++) assert(perm[k] == k + 1);
}

}  // namespace

double qv::expand_det_x87(const double* a, int n, const int* perm) {
  expect_arguments(a, n, perm);
  return expand<X87>(a, n, perm);
}

double qv::expand_det_fma(const double* a, int n, const int* perm) {
  expect_arguments(a, n, perm);
  return expand_fma(a, n, perm);
}

// Asked on every call (a load of what the runtime found at start), so that C callers
// need no C++ runtime for a guarded static.
double qv::expand_det(const double* a, int n, const int* perm) {
  expect_arguments(a, n, perm);
  if (!__builtin_cpu_supports("fma")) return expand_det_x87(a, n, perm);
  return __builtin_cpu_supports("avx2") ? expand_avx2(a, n, perm) : expand_fma(a, n, perm);
}

/* Why a NaN. A term through an infinite element (i, j) is NaN when it also holds a zero
   (0 * inf, in whatever order its products meet them) and otherwise an infinity of the
   term's own sign (an infinity times a non-zero finite value stays infinite, and a NaN
   stays NaN). If the rows and columns other than i and j hold a zero, some term holds
   both. If they hold none, they form a block of 3 rows or more without zeros, in which
   terms of both signs exist: otherwise every 2 x 2 block of two rows and two columns
   would have its four signs multiply to -1 (exchanging two columns of a term flips the
   permutation's sign), and the three such blocks of three rows and two columns would
   multiply to -1, where each element counts twice. Both infinities, or a NaN, make the
   sum NaN in any order. An element that is NaN makes every term through it NaN.

   Which NaN. x87 arithmetic hands on the NaN operand of larger significand (a signalling
   one made quiet), the positive one of two equals, and makes the negative default NaN
   for 0 * inf and inf - inf; every NaN element reaches the sum through its terms. */
double qv::expand_det_not_finite(const double* matr, int n) {
  assert(n >= 4 && n <= expansion_max);
  constexpr std::uint64_t quiet = 1ull << 51, sign = 1ull << 63, payload = (1ull << 52) - 1;
  std::uint64_t best = 0xfff8000000000000ull;  // the default NaN
  for (int k = 0; k < n * n; k++) {
    if (matr[k] == matr[k]) continue;
    std::uint64_t bits;
    std::memcpy(&bits, &matr[k], sizeof bits);
    bits |= quiet;
    const std::uint64_t key = (bits & payload) << 1 | !(bits & sign), best_key = (best & payload) << 1 | !(best & sign);
    if (key > best_key) best = bits;
  }
  double r;
  std::memcpy(&r, &best, sizeof r);
  return r;
}
