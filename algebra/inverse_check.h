/* When the inverse keeps the echelon method's result. Internal to the library.

   The echelon method scales upper rows without pivoting, so its result can be far from
   any inverse. Up to 12 rows the partial-pivoting inverse is also formed (from factors
   in extended precision, on the stack, in microseconds), and each is given the first-order estimate of its relative
   distance from the true inverse, max |X (A X - I)| / max |X| with sums in extended precision. The echelon result is
   kept, bit for bit, when its estimate is at most kKeep times the other's, or at most kKeepFloor; otherwise the
   partial-pivoting result is returned. */
#ifndef QUORVEL_INVERSE_CHECK_H
#define QUORVEL_INVERSE_CHECK_H

namespace qv {

constexpr double kKeep = 2, kKeepFloor = 1e-13;

/* Whether x, the echelon method's inverse of the finite n x n block a (2 <= n <= 12),
   is kept. lu_x (n x n) receives the partial-pivoting inverse when one was formed; it
   is not formed, and x is kept if finite, where that LU meets a zero pivot. */
bool keeps_echelon_inverse(const double* a, const double* x, int n, double* lu_x);

}  // namespace qv

#endif
