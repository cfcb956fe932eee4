/* The Cholesky factorisation A = C C^T in extended precision, for a symmetric matrix
   that may be positive definite, and its factor recast as an LU. On such a matrix it needs no
   pivoting and has no growth, and integer factors (Pascal's matrix) come out exact.
   Internal to the library. */
#ifndef QUORVEL_CHOLESKY_H
#define QUORVEL_CHOLESKY_H

namespace qv {

/* Whether the row-major n x n matr is exactly symmetric with a positive diagonal: the
   matrices worth trying. */
bool may_be_definite(const double* matr, int n);

/* C, lower triangular with a positive diagonal, in place of the lower triangle of a
   (row-major, n x n; the upper triangle is left as it was). Returns false where a pivot
   is not positive (or not a number, or tiny: at or below tiny_ratio times the largest
   diagonal element of A), so that singularity stays in doubt: the matrix is then
   not known to be positive definite and another method must serve. */
bool cholesky_factor(long double* a, int n, double tiny_ratio);

/* The factor in the lower triangle of a recast as LU factors of the same matrix, in
   place: L = C D^-1 (unit lower) and U = D C^T, D the diagonal of C, which d (n
   elements) receives on the way. */
void cholesky_as_lu(long double* a, int n, long double* d);

}  // namespace qv

#endif
