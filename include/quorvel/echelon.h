/* Leading columns, echelon form and rank. The reduction orders rows by leading column
   (the column of a row's first non-zero element, m+1 for a zero row) and clears the
   lower of the topmost two rows that share one, with no pivoting and exact zero tests.
   Everything is done in place on the caller's matrix. */
#ifndef QUORVEL_ECHELON_H
#define QUORVEL_ECHELON_H

/* quorvel_set_threads, which the exact rank was the first to follow. */
#include <quorvel/threads.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The leading column of row i, 1..m, or m+1 for a zero row; -1 after its message. */
int get_nz(const double* matr, int n, int m, int i);
/* Stable sort of the rows by leading column: matr; null after its message, or when a
   row exchange could not get its storage. */
double* matrix_sort(double* matr, int n, int m);
/* Sorts the rows, then 1 when the matrix is in echelon form, 0 when not; -1 after its
   message or when the sort failed. */
int is_matrix_stup(double* matr, int n, int m);
/* Reduces the matrix to echelon form: matr; null after its message. A factor or element
   that is not finite stops it with "\nError in matrix_stup: overflow (value is not
   finite)", the matrix as the passes left it. Above about a hundred rows its workspace
   comes from the heap; without it, "\nError in matrix_stup: not enough memory." and null
   at once, the matrix unchanged. */
double* matrix_stup(double* matr, int n, int m);
/* Reduces the matrix with matrix_stup's passes and returns the number of rows before the
   first zero row; -1 after its message. Where the passes overflow on finite input, the
   exact rank of the matrix as given instead, with nothing printed (see docs/library.md);
   on input that is not finite, or without storage for a copy of the input, matrix_stup's
   overflow message and -1; without the passes' workspace, matrix_stup's not-enough-
   memory message and -1. The matrix is left as the passes left it. */
int matrix_quorvel(double* matr, int n, int m);
/* The rank over the rationals of the stored doubles (each one an exact binary fraction),
   certain or wrong with probability below 2^-64 (see docs/library.md); matr is only
   read. -1 after its message: a null matr, a count below 1, an element that is not
   finite, or no memory for its working storage. It can differ from matrix_quorvel,
   whose passes count rounding residues as non-zero. */
int matrix_rank_exact(const double* matr, int n, int m);

#ifdef __cplusplus
}
#endif

#endif
