/* Which method matrix_obr takes at which size; docs/library.md mirrors this table.
   Internal to the library.

     rows            method
     1               the reciprocal
     2 .. 12         the exact inverse rounded once (exact_inverse.h), the echelon
                     method's bits kept where they agree; the echelon method alone where
                     an element is not finite
     13 .. 400       in extended precision: Cholesky factors for a symmetric matrix with
                     a positive diagonal that they factor, else the LU
     401 .. 1000     the same for such a symmetric matrix; any other, the LU in double
     1001 up         the LU in double
   Factors whose growth passes lu_growth_limit give way to complete pivoting's; a regular
   matrix whose LU breaks down on a zero pivot goes on by Gauss-Jordan elimination in
   extended precision, at any size. */
#ifndef QUORVEL_INVERSE_METHOD_H
#define QUORVEL_INVERSE_METHOD_H

#include "expansion.h"

namespace qv {

// Up to this many rows the inverse is formed in extended precision (about 0.1 s at 400
// rows on one core, ten times the LU in double).
constexpr int inverse_extended_rows = 400;
// Up to this many rows a finite symmetric matrix with a positive diagonal is taken in
// extended precision, Cholesky factors first (0.1 s at 1000 rows on eight threads).
constexpr int inverse_definite_rows = 1000;

enum class InverseMethod { reciprocal, exactly_rounded, lu_extended, lu_double };

constexpr InverseMethod inverse_method(int n) {
  if (n == 1) return InverseMethod::reciprocal;
  if (n <= expansion_max) return InverseMethod::exactly_rounded;
  return n <= inverse_extended_rows ? InverseMethod::lu_extended : InverseMethod::lu_double;
}

}  // namespace qv

#endif
