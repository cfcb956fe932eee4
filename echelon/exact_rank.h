/* The rank over the rationals of a matrix of finite doubles, for where the echelon
   passes overflow. Internal to the library.

   Every finite double is an exact binary fraction, so each row, scaled by a power of two,
   is a row of integers of the same rank. The rank is taken modulo primes just below 2^23
   and the largest of those ranks is the result. It never exceeds the true rank, and it
   is certain when it is min(n, m), or when the primes tried multiply to more than the
   Hadamard bound of the (r+1) x (r+1) minors of the scaled rows: then no such minor can
   be a non-zero multiple of all of them. Primes are tried until one of these holds or a
   work budget is spent (at least 4 primes); only then can a rank-deficient result be
   low, and only if every prime tried divides all r x r minors, r the true rank. */
#ifndef QUORVEL_EXACT_RANK_H
#define QUORVEL_EXACT_RANK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Rank of the n x m row-major block a (n, m >= 1, every element finite; a is only
   read); -1 when its working storage cannot be had. */
int qv_exact_rank(const double* a, int n, int m);

#ifdef __cplusplus
}
#endif

#endif
