/* The inverse of a regular square matrix. */
#ifndef QUORVEL_INVERSE_H
#define QUORVEL_INVERSE_H

#ifdef __cplusplus
extern "C" {
#endif

/* For n >= 2 a new n x n matrix owned by the caller, the input unchanged; for n = 1 matr
   itself, its element replaced by the reciprocal (null, silently, when it is zero).
   Null after a message: a null matrix, a count below 1, a non-square shape, an exactly
   singular matrix ("\nError in matrix_obr: detMatr=0 (matrix is vyrogdennaya)"),
   "\nError in matrix_obr: not enough memory." when its storage can't be had (above 12
   rows the block is then not read), or the message of the operation that failed. Up to 12 rows, for
   finite elements, each element is the exact inverse of the stored doubles rounded once
   (an infinity where it lies beyond the double range), and only an exactly singular
   matrix is refused; the echelon method on [A | I] still runs and its bits stay where
   they have that value. With an element that is not finite, that echelon method alone,
   its regularity test the determinant. Above 12 rows: the inverse from a
   partial-pivoting LU (in extended precision up to 50 rows, blocked in double above); a
   zero or tiny pivot sends the decision on singularity to the exact rank. */
double* matrix_obr(double* matr, int n, int m);

#ifdef __cplusplus
}
#endif

#endif
