/* The exact rank of a large sparse matrix given by its entries, as a coordinate file
   lists them, without a dense copy. */
#ifndef QUORVEL_SPARSE_H
#define QUORVEL_SPARSE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The rank over the rationals of the n x m matrix whose entries are values[k] at row
   rows[k] and column cols[k], k = 0 .. count-1, indices from 1; positions not listed are
   zero, a position listed more than once holds the exact sum of its values, and zero
   values are allowed. The arrays are only read and stay the caller's; with count 0 they
   may be null.
   The result is certain, or wrong with probability below 2^-64 for every input, as for
   matrix_rank_exact (see docs/library.md, "The sparse exact rank"): residues modulo a
   fixed prime and, unless the rank is full or the primes multiply past the Hadamard
   bound of the scaled rows or columns, modulo a few more drawn from a SHA-256 digest of
   the entries.
   The cost: per prime, one sparse elimination in the Markowitz order (linear in the
   entries where no fill-in arises: singletons, trees, incidence-like rows), the rows left
   once they are dense going to the dense exact kernel with its threads; storage in
   proportion to the entries and their fill-in, at most that of the dense remainder
   (4 bytes a cell).
   -1 after its message: a count below 1 for n or m, or below 0 for count ("incorrect
   bound"), a null array with count > 0, an index out of its range, a value that is not
   finite, or no memory for its working storage. */
int matrix_rank_sparse(int n, int m, long long count, const int* rows, const int* cols, const double* values);

#ifdef __cplusplus
}
#endif

#endif
