/* The extended-precision products and sums of ext.h, formed faster and with the same bits.
   A double operation rounds once; ext.h rounds to the 64-bit significand and then to
   double. The two differ only where the first rounding lands exactly on a midpoint
   between two doubles; the exact error e of the double result r (by fma, or two-sum)
   then lies within 2^-11 of a half unit in the last place on its side of r, so
   r + e * (1 + 2^-10), rounded once, is no longer r. Where it is r, r is the 80-bit
   result. Products below 2^-960, whose fma error need not be exact, and every non-finite
   result take the 80-bit path.

   Inline only into functions compiled for FMA (target("fma")), or the fma becomes a
   library call. Internal. */
#ifndef QUORVEL_EXT_FAST_H
#define QUORVEL_EXT_FAST_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "ext.h"

namespace qv {

namespace fast_detail {

constexpr double widen = 1 + 0x1p-10;
constexpr double smallest_product = 0x1p-960;

inline std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// Whether r, the double nearest to r + e (e exact), is also what rounding first to 64 bits
// gives. A NaN or infinite r fails: e is then NaN.
__attribute__((always_inline)) inline bool rounds_once(double r, double e) { return __builtin_fma(e, widen, r) == r; }

// Kept out of line and out of constant propagation so that these are the very operations
// of ext.h on run-time operands, NaN payloads and signs included.
#if defined(__clang__)
#define QV_OPAQUE __attribute__((noinline, optnone))
#else
#define QV_OPAQUE __attribute__((noipa))
#endif
QV_OPAQUE inline double slow_mul(double a, double b) { return ext_mul(a, b); }
QV_OPAQUE inline double slow_add(double a, double b) { return ext_add(a, b); }

}  // namespace fast_detail

/* r = a * b in double; true when r is ext_mul(a, b). */
__attribute__((always_inline)) inline bool try_ext_mul(double a, double b, double& r) {
  r = a * b;
  if (__builtin_expect(
          fast_detail::rounds_once(r, __builtin_fma(a, b, -r)) && !(std::fabs(r) < fast_detail::smallest_product), 1))
    return true;
  return r == 0.0 && (a == 0.0 || b == 0.0);  // exact, signed as the 80-bit product
}

/* s = a + b in double; true when s is ext_add(a, b). The two-sum error is exact at every
   magnitude, and a sum in the subnormals is exact itself. */
__attribute__((always_inline)) inline bool try_ext_add(double a, double b, double& s) {
  s = a + b;
  double bb = s - a;
  double e = (a - (s - bb)) + (b - bb);
  return fast_detail::rounds_once(s, e);
}

/* ext_mul(a, b), bit for bit. */
__attribute__((always_inline)) inline double fast_ext_mul(double a, double b) {
  double r;
  return try_ext_mul(a, b, r) ? r : fast_detail::slow_mul(a, b);
}

/* ext_add(a, b), bit for bit. */
__attribute__((always_inline)) inline double fast_ext_add(double a, double b) {
  double s;
  return try_ext_add(a, b, s) ? s : fast_detail::slow_add(a, b);
}

}  // namespace qv

#endif
