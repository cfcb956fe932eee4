/* Elementary row operations and the block copy. Each changes the matrix in place and
   returns it, or returns null after one message with the matrix unchanged. */
#ifndef QUORVEL_ROW_OPS_H
#define QUORVEL_ROW_OPS_H

#ifdef __cplusplus
extern "C" {
#endif

/* A new n2 x m2 matrix, owned by the caller, copied from the block whose upper left
   element is (i, j); null after its bound message (block counts below 1 included) or
   "Error in get_sub_matrix: not enough memory for sub matrix (K kb)." */
double* get_sub_matrix(const double* matr, int n, int m, int i, int j, int n2, int m2);
/* Row i1 += row i2: matr; null after its message. */
double* matrix_sum_string(double* matr, int n, int m, int i1, int i2);
/* Row i *= x: matr; null after its message. */
double* matrix_string_x_number(double* matr, int n, int m, int i, double x);
/* Exchanges rows i1 and i2 through a heap copy of row i1: matr; null after its message,
   or when the copy can't be had (the block copy's message; the matrix is unchanged). */
double* matrix_swap(double* matr, int n, int m, int i1, int i2);

#ifdef __cplusplus
}
#endif

#endif
