/* The exact rank of numbers as they are written in text. */
#ifndef QUORVEL_WRITTEN_H
#define QUORVEL_WRITTEN_H

#ifdef __cplusplus
extern "C" {
#endif

/* The rank over the rationals of the n x m matrix whose elements are the numbers written
   in elements[0 .. n*m-1], row by row, each a NUL-terminated text holding one number as
   "%lf" reads it and nothing else (no blanks): an optional sign, then a decimal with an
   optional exponent, or a hexadecimal float (0x...; p exponent optional). Each is taken
   as written, not as the double it rounds to: 0.1 is 1/10, a hexadecimal float its exact
   binary fraction, 1e-400 a non-zero number, an integer itself; so the rows 0.1 0.2 0.3,
   0.4 0.5 0.6, 0.7 0.8 0.9 have rank 2. The texts are only read.

   Guarantee and cost as matrix_rank_exact's: certain, or wrong with probability below
   2^-64 for every input (see docs/library.md), with the threads quorvel_set_threads
   allows and the same result for every count. Besides that rank's storage it keeps 16
   bytes an element (and the digits of significands past 19 decimal or 16 hexadecimal
   digits); reading the texts is one more pass.

   -1 after its message, tested in this order: "\nError in matrix_rank_written: pointer
   elements=0"; "...: incorrect bound" for n or m below 1; "...: not enough memory." for
   the numbers' storage; then for the first bad element in order: "...: pointer
   elements[k]=0" (k from 0), "...: element i,j is not a number" (row and column from
   1), "...: value is not finite" (inf or nan), or
   "...: element i,j is out of range" (more than 1000000 significant digits, or an
   exponent beyond 4000000 in magnitude, as written or once the point is moved past the
   last digit); last "...: not enough memory." for the rank's own storage. */
int matrix_rank_written(int n, int m, const char* const* elements);

#ifdef __cplusplus
}
#endif

#endif
