/* The extended-precision products and sums of ext.h, formed faster and with the same bits.
   A double operation rounds once; ext.h rounds to the 64-bit significand and then to
   double. The two differ only where the first rounding lands exactly on a midpoint
   between two doubles, so the exact error of the double operation (fma or two-sum) must
   then lie within 2^-11 of a half unit in the last place. Those rare cases, and every
   zero, tiny or non-finite result, take the 80-bit path.

   Inline only into functions compiled for FMA (target("fma")), or the fma becomes a
   library call. Internal. */
#ifndef QUORVEL_EXT_FAST_H
#define QUORVEL_EXT_FAST_H

#include <cstdint>
#include <cstring>

#include "ext.h"

namespace qv {

namespace fast_detail {

constexpr std::uint64_t abs_mask = 0x7fffffffffffffffull;
constexpr std::uint64_t exp_mask = 0x7ff0000000000000ull;
// Results from 2^-960 up to the largest double: below, an fma error need not be exact.
constexpr std::uint64_t low = 63ull << 52;
constexpr std::uint64_t span = (2047ull - 63ull) << 52;

inline std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

/* Whether r, the double nearest to the exact value r + e, is also what rounding first to
   64 bits gives. Taken from the binade below r when r is a power of two, and with
   2^-10 in place of 2^-11, so the test errs only towards the 80-bit path. */
inline bool rounds_once(double r, double e) {
  std::uint64_t rb = bits(r) & abs_mask;
  if (rb - low >= span) return false;
  std::uint64_t limit = (((rb - 1) & exp_mask) - (54ull << 52)) | (0x1ffull << 43);
  return (bits(e) & abs_mask) < limit;
}

// Kept out of line and out of constant propagation so that these are the very operations
// of ext.h on run-time operands, NaN payloads and signs included.
__attribute__((noipa)) inline double slow_mul(double a, double b) { return ext_mul(a, b); }
__attribute__((noipa)) inline double slow_add(double a, double b) { return ext_add(a, b); }

}  // namespace fast_detail

/* r = a * b in double; true when r is ext_mul(a, b). */
__attribute__((always_inline)) inline bool try_ext_mul(double a, double b, double& r) {
  r = a * b;
  if (__builtin_expect(fast_detail::rounds_once(r, __builtin_fma(a, b, -r)), 1)) return true;
  return r == 0.0 && (a == 0.0 || b == 0.0);  // exact, signed as the 80-bit product
}

/* s = a + b in double; true when s is ext_add(a, b). A zero double sum is exact, since
   doubles are multiples of 2^-1074. */
__attribute__((always_inline)) inline bool try_ext_add(double a, double b, double& s) {
  s = a + b;
  double bb = s - a;
  double e = (a - (s - bb)) + (b - bb);
  return fast_detail::rounds_once(s, e) || s == 0.0;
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
