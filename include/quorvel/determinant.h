/* Permutations and the determinant. A permutation is an array of n ints, position k
   (1-based) holding the image of k; the caller owns it. */
#ifndef QUORVEL_DETERMINANT_H
#define QUORVEL_DETERMINANT_H

#ifdef __cplusplus
extern "C" {
#endif

/* The determinant of a square matrix; 0.0 after its message: a null matrix, a count
   below 1, non-square, or, above 12 rows, "\nError in matrix_det: not enough memory."
   when its storage can't be had (then the block is not read). With finite elements:
   the exact determinant of the stored doubles, rounded to the nearest double (ties to
   even; overflow to an infinity, underflow through the subnormals to a signed zero),
   always up to 12 rows and above while that is cheap; past that, a partial-pivoting LU
   (in extended precision up to 400 rows, in double above). An exactly singular matrix gives 0.0 (above that limit an
   exact rank decides where a pivot is tiny), a regular one 0.0 only by underflow. With an infinite or NaN element: up
   to 12 rows the permutation expansion bit for bit (terms in lexicographic order from the identity, each product and
   sum rounded through extended precision), 0.0 silently when its work permutation can't be had; above, the LU as it
   comes (0.0 for a zero pivot, NaN for a NaN one). */
double matrix_det(const double* matr, int n, int m);
/* Exchanges entries i and j: 1; 0 after its message. */
int perest_swap(int* perest, int n, int i, int j);
/* x! for 1 <= x <= 12; 0 after its message (x < 1, or x > 12, which would overflow). */
int factorial(int x);
/* +1 for an even number of inversions (perest[a] > perest[b], a < b), -1 for an odd one;
   0 after its message. */
int get_zn_perest(const int* perest, int n);
/* Prints "\nperest " and " %d" for each entry; its message for a null array or n < 1. */
void print_perest(const int* perest, int n);

#ifdef __cplusplus
}
#endif

#endif
