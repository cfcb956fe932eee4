/*
 * Cholesky factorisation of a row-major matrix in three stages: a cheap test of symmetry and
 * diagonal, the factor built in the lower triangle, and its conversion into LU factors in the same
 * storage, which needs a factor that was completed.
 */
#include "cholesky.h"

#include <cmath>

namespace {

long long at(long long ld, long long i, long long j) { return ld * i + j; }

}  // namespace

bool qv::may_be_definite(const double* matr, int n) {
  for (int i = 0; i < n; i++) {
    // Written as a negation so that a NaN is refused too.
    if (!(matr[at(n, i, i)] > 0)) return false;
    for (int j = 0; j < i; j++)
      if (matr[at(n, i, j)] != matr[at(n, j, i)]) return false;
  }
  return true;
}

bool qv::cholesky_factor(long double* a, int n, double tiny_ratio) {
  long double largest = 0;
  for (int i = 0; i < n; i++) largest = std::fmax(largest, a[at(n, i, i)]);
  // Row by row, each element a dot product of two rows already done: both contiguous.
  for (int i = 0; i < n; i++) {
    long double* ci = a + at(n, i, 0);
    for (int j = 0; j <= i; j++) {
      const long double* cj = a + at(n, j, 0);
      long double s = ci[j];
      for (int k = 0; k < j; k++) s -= ci[k] * cj[k];
      if (j < i) {
        ci[j] = s / cj[j];
      } else {
        // A NaN fails this comparison as well, so it never reaches the square root.
        if (!(s > tiny_ratio * largest)) return false;
        ci[i] = std::sqrt(s);
      }
    }
  }
  return true;
}

void qv::cholesky_as_lu(long double* a, int n, long double* d) {
  // The diagonal is saved first because the loop below overwrites it with squares while later rows
  // still divide by it. For C = [2 0; 1 3] the result is L21 = 1/2, U12 = 2*1 = 2 and the pivots 4
  // and 9.
  for (int i = 0; i < n; i++) d[i] = a[at(n, i, i)];
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < i; j++) {
      const long double c = a[at(n, i, j)];
      a[at(n, i, j)] = c / d[j];
      a[at(n, j, i)] = d[j] * c;
    }
    a[at(n, i, i)] = d[i] * d[i];
  }
}
