/* Which method matrix_obr takes at which size; docs/library.md mirrors this table.
   Internal to the library.

     rows            method
     1               the reciprocal
     2 .. 12         the exact inverse rounded once (exact_inverse.h), the echelon
                     method's bits kept where they agree; the echelon method alone where
                     an element is not finite
     13 .. 1000      Cholesky factors in extended precision for a symmetric matrix with
                     a positive diagonal that they factor, else the LU: in double-double
                     for elements within dd_smallest .. dd_largest (lu_dd.h), in
                     extended precision for the rest and where double-double overflows
     1001 up         the LU in double
   Factors whose growth passes lu_growth_limit give way to complete pivoting's; a regular
   matrix whose LU breaks down on a zero pivot goes on by Gauss-Jordan elimination in
   extended precision, at any size. */
#ifndef QUORVEL_INVERSE_METHOD_H
#define QUORVEL_INVERSE_METHOD_H

#include "expansion.h"

namespace qv {

// Up to this many rows the inverse is formed in double-double or extended precision
// (0.04 s and 0.3 s at 500 and 1000 rows on one core in double-double, 0.18 s and 1.3 s
// in extended); above, in double, about as fast as LAPACK.
constexpr int inverse_extended_rows = 1000;

enum class InverseMethod { reciprocal, exactly_rounded, lu_extended, lu_double };

constexpr InverseMethod inverse_method(int n) {
  if (n == 1) return InverseMethod::reciprocal;
  if (n <= expansion_max) return InverseMethod::exactly_rounded;
  return n <= inverse_extended_rows ? InverseMethod::lu_extended : InverseMethod::lu_double;
}

}  // namespace qv

#endif
