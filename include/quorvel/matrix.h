/* The Matrix: n x m doubles in one zero-filled row-major block from the heap; element
   (i, j), 1-based, at m*(i-1)+(j-1). The counts travel beside the block. The owner
   releases a block with free(). */
#ifndef QUORVEL_MATRIX_H
#define QUORVEL_MATRIX_H

#ifdef __cplusplus
extern "C" {
#endif

/* A new zero-filled n x m matrix owned by the caller; null after
   "\nError in create_matrix: not enough memory." when a count is below 1, the block
   would pass 2^32-1 bytes or the heap refuses. */
double* create_matrix(int n, int m);
/* Stores x at (i, j): 1; 0 after "\nError in set_matr: pointer matr=0" or
   "\n!Error in set_matr: incorrect bound". */
int set_matr(double* matr, int n, int m, int i, int j, double x);
/* Element (i, j); 0.0 after "\nError in get_matr: pointer matr=0" or
   "\n!Error in get_matr: incorrect bound". */
double get_matr(const double* matr, int n, int m, int i, int j);

#ifdef __cplusplus
}
#endif

#endif
