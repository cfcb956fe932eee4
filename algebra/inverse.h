/* The inverse of a regular square matrix. */
#ifndef QUORVEL_INVERSE_H
#define QUORVEL_INVERSE_H

#ifdef __cplusplus
extern "C" {
#endif

/* For n >= 2 a new n x n matrix owned by the caller, the input unchanged; for n = 1 matr
   itself, its element replaced by the reciprocal (null, silently, when it is zero).
   Null after a message: a null matrix, a count below 1, a non-square shape, a singular
   matrix ("\nError in matrix_obr: detMatr=0 (matrix is vyrogdennaya)"), or the message
   of the operation that failed. Up to 12 rows the determinant decides regularity and the
   work matrix [A | I] is reduced to echelon form and cleared from the last column back;
   above 12 rows, or where that overflows, Gauss-Jordan elimination with partial pivoting
   in extended precision, a zero pivot meaning singular. */
double* matrix_obr(double* matr, int n, int m);

#ifdef __cplusplus
}
#endif

#endif
