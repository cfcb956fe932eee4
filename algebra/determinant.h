/* Permutations and the determinant. A permutation is an array of n ints, position k
   (1-based) holding the image of k; the caller owns it. */
#ifndef QUORVEL_DETERMINANT_H
#define QUORVEL_DETERMINANT_H

#ifdef __cplusplus
extern "C" {
#endif

/* The determinant of a square matrix; 0.0 after its message (null matrix, a count below 1,
   non-square), and 0.0 without one when its work permutation can't be had. Up to 12 rows
   the full permutation expansion, terms in lexicographic order from the identity, each
   product and sum rounded through extended precision; above 12 rows elimination with
   partial pivoting, rounded as elimination rounds (0.0 when a pivot is exactly zero). */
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
