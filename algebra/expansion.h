/* The determinant's permutation expansion, fast and bit for bit as the literal one:
   terms in lexicographic order from the identity, every product "element times
   product" and every "sum + sign * product" rounded through extended precision.
   Internal. */
#ifndef QUORVEL_EXPANSION_H
#define QUORVEL_EXPANSION_H

namespace qv {

/* Rows and columns of the element block: element (i, j), 1-based, at
   expansion_stride * (i - 1) + j, column 0 unused. */
constexpr int expansion_stride = 13;
constexpr int expansion_max = 12;

/* The expansion of the 2..12 rows of a; perm holds the identity 1..n. Takes the fastest
   path the processor allows. */
double expand_det(const double* a, int n, const int* perm);
/* The same on the plain 80-bit path, for processors without fma; and on the fma path
   without wide vectors. Both for the tests too. */
double expand_det_x87(const double* a, int n, const int* perm);
double expand_det_fma(const double* a, int n, const int* perm);

/* The expansion's value for 4..12 rows where an element of the n x n row-major block
   matr is infinite or not a number: always a NaN, which one found without the terms. */
double expand_det_not_finite(const double* matr, int n);

/* The expansion of the n rows of matr (1..12) as literally as the algorithm is written,
   from the public operations. Not in the library: tests and benchmarks link
   qv_expansion_literal. */
double expand_det_literal(const double* matr, int n);

}  // namespace qv

#endif
