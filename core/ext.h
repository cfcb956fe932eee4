/* Extended-precision arithmetic. Every sum, product and quotient of the library is formed
   in the x87 80-bit format (64-bit significand, round to nearest) and rounded to a
   double where it is stored; the double rounding is part of the results. Internal. */
#ifndef QUORVEL_EXT_H
#define QUORVEL_EXT_H

#include <cfloat>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(LDBL_MANT_DIG == 64, "quorvel needs long double with a 64-bit significand");

namespace qv {

typedef long double ext;

inline double ext_add(double a, double b) { return static_cast<double>(static_cast<ext>(a) + b); }
inline double ext_mul(double a, double b) { return static_cast<double>(static_cast<ext>(a) * b); }
inline double ext_div(double a, double b) { return static_cast<double>(static_cast<ext>(a) / b); }
/* sum + a*b with the product rounded to extended, not to double, before the addition. */
inline double ext_mul_add(double sum, double a, double b) {
  return static_cast<double>(static_cast<ext>(sum) + static_cast<ext>(a) * b);
}

/* The library's zero test: exact, -0.0 is zero, and NaN counts as zero too so that no
   reduction can stall on it. */
inline bool is_zero(double x) { return !(x < 0.0 || x > 0.0); }

/* Whether all count elements are finite: the passes stop on the first value that is
   not, and the fallbacks need finite input. Two lanes at a time, a block between exits:
   it runs over rows of the passes and over whole matrices alike. */
inline bool all_finite(const double* a, long long count) {
  long long k = 0;
#if defined(__SSE2__)
  const __m128d top = _mm_set1_pd(DBL_MAX), sign = _mm_set1_pd(-0.0);
  while (k + 2 <= count) {
    __m128d wild = _mm_setzero_pd();  // |x| > DBL_MAX, or unordered: inf or NaN
    long long stop = count - k >= 256 ? k + 256 : count - (count - k) % 2;
    for (; k < stop; k += 2) wild = _mm_or_pd(wild, _mm_cmpnle_pd(_mm_andnot_pd(sign, _mm_loadu_pd(a + k)), top));
    if (_mm_movemask_pd(wild)) return false;
  }
#endif
  for (; k < count; k++)
    if (!std::isfinite(a[k])) return false;
  return true;
}

}  // namespace qv

#endif
