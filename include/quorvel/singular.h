/* Singular values and the numerical rank, from LAPACK's divide-and-conquer SVD (dgesdd,
   values only). The matrix is n x m, row by row, and is only read; the work is done on a
   copy. The values are not fixed to the bit across BLAS builds and processors (see
   docs/library.md); within one build they are the same for every thread count. */
#ifndef QUORVEL_SINGULAR_H
#define QUORVEL_SINGULAR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the min(n, m) singular values into values, which the caller provides, largest
   first, and returns their count. -1 after its message, values then unwritten: a null
   matr or values, a count below 1, an element that is not finite ("...: value is not
   finite"), "...: not enough memory." for the copy or the workspace, or "...: the SVD
   did not converge". */
int matrix_singular_values(const double* matr, int n, int m, double* values);
/* The count of singular values above tol (as matrix_singular_values gives them); for a
   negative tol, above max(n, m) * DBL_EPSILON * the largest one, the default that
   NumPy's matrix_rank and Octave's rank use. -1 after the messages above for matr and
   the counts, and "...: tolerance is not a number" for a NaN tol. */
int matrix_rank_numeric(const double* matr, int n, int m, double tol);

#ifdef __cplusplus
}
#endif

#endif
