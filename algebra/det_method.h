/* Which method matrix_det takes at which size; docs/library.md mirrors this table.
   Internal to the library.

     rows            method
     1               the element itself
     2 .. 12         the exact value on the stack; where an element is not finite, the
                     expansion up to 3 rows, from 4 rows its NaN without the terms
     13 .. 1000      the exact value while its work stays below det_exact_work, else the
                     LU in double-double for elements within dd_smallest .. dd_largest
                     (lu_dd.h), in extended precision for the rest
     1001 up         the same, else the LU in double
   Factors whose growth passes lu_growth_limit give way to complete pivoting's. */
#ifndef QUORVEL_DET_METHOD_H
#define QUORVEL_DET_METHOD_H

#include "expansion.h"

namespace qv {

// The exact method's budget in multiply steps above 12 rows, its primes spread over the
// threads: about 0.5 s on 15 cores, 0.8 s on four, 3 s on one (reals to some 170 rows,
// small integers to some 320, Hessenberg-like integer matrices such as Frank's further).
// A fixed count, so that which method serves never depends on the thread count.
constexpr double det_exact_work = 4e8;

// Up to this many rows the LU is formed in double-double or extended precision (0.11 s
// and 0.6 s at 1000 rows on one core, 0.05 s and 0.13 s on 15); above, in double, about
// as fast as LAPACK.
constexpr int det_extended_rows = 1000;

enum class DetMethod { element, small_exact, exact_or_lu_extended, exact_or_lu_double };

constexpr DetMethod det_method(int n) {
  if (n == 1) return DetMethod::element;
  if (n <= expansion_max) return DetMethod::small_exact;
  return n <= det_extended_rows ? DetMethod::exact_or_lu_extended : DetMethod::exact_or_lu_double;
}

}  // namespace qv

#endif
