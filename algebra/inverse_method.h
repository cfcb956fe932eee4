/* Which method matrix_obr takes at which size; docs/library.md mirrors this table.
   Internal to the library.

     rows            method
     1               the reciprocal
     2 .. 12         the echelon method on [A | I], checked against the partial-pivoting
                     inverse from extended factors (inverse_check.h)
     13 .. 50        the LU in extended precision, each column solved in extended
     51 up           the blocked LU in double
   A regular matrix whose LU breaks down on a zero pivot goes on by Gauss-Jordan
   elimination in extended precision, at any size. */
#ifndef QUORVEL_INVERSE_METHOD_H
#define QUORVEL_INVERSE_METHOD_H

#include "expansion.h"

namespace qv {

// Up to this many rows the LU is formed in extended precision (about 0.5 ms at 50
// rows, ten times the blocked LU).
constexpr int inverse_extended_rows = 400;

enum class InverseMethod { reciprocal, echelon_checked, lu_extended, lu_double };

constexpr InverseMethod inverse_method(int n) {
  if (n == 1) return InverseMethod::reciprocal;
  if (n <= expansion_max) return InverseMethod::echelon_checked;
  return n <= inverse_extended_rows ? InverseMethod::lu_extended : InverseMethod::lu_double;
}

}  // namespace qv

#endif
