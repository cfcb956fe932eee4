/* Whole-matrix arithmetic: scalar multiple, product, sum and square transposition.
   Products and sums are formed in extended precision and rounded to double where stored. */
#ifndef QUORVEL_ARITHMETIC_H
#define QUORVEL_ARITHMETIC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Every element times x, in place: matr (also when a count is below 1: nothing is
   visited); null after "\nError in matrix_x_number: pointer matr=0". */
double* matrix_x_number(double* matr, int n, int m, double x);
/* The n1 x m2 product, a new matrix owned by the caller; the operands are unchanged.
   Null after its message: a null operand, m1 != n2 or a count below 1, or
   "Error in matrix_x_matrix: not enough memory." */
double* matrix_x_matrix(const double* matr1, int n1, int m1, const double* matr2, int n2, int m2);
/* matr1 += matr2 element by element (the two may be the same matrix): matr1; null after
   its message (a null operand, or shapes that differ or have a count below 1). */
double* matrix_sum(double* matr1, int n1, int m1, const double* matr2, int n2, int m2);
/* Transposes a square matrix in place: matr. The counts are only read. Null without a
   message for a non-square shape (nothing changed); null after its message for a null
   matrix, a null count pointer ("pointer n=0", "pointer m=0") or a count below 1. */
double* matrix_transp(double* matr, const int* n, const int* m);

#ifdef __cplusplus
}
#endif

#endif
