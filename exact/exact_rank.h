/* The rank over the rationals of a matrix of finite doubles, for where the echelon
   passes overflow and for matrix_rank_exact. Internal to the library.

   Every finite double is an exact binary fraction, so each row, scaled by a power of two,
   is a row of integers of the same rank; the rank modulo a prime never exceeds it, and
   the largest rank found over the primes tried is the result.

   The guarantee. The result is certain when it is min(n, m), or when the distinct primes
   tried multiply past the Hadamard bound 2^b of the (r+1) x (r+1) minors of the scaled
   rows (none of those minors can then be a non-zero multiple of them all). Otherwise it
   is wrong with probability below 2^-64, for every input however it was built:
   - The first prime is fixed (the largest below 2^23); it only saves work, and counts
     for nothing in the bound.
   - The rest are drawn uniformly, with replacement, from a pool: the 268,216 primes
     between 2^22 and 2^23 (pool A, the fast vector path), or, where b is so large that
     pool A would need more than 24 draws, the primes between 2^61 and 2^62 (pool B, at
     least 3.8e16 of them; scalar arithmetic on 64-bit words).
   - The draws come from SHA-256 of the input's counts and bits, so they are the same
     on every run, and finding an input whose primes fail is as hard as finding a
     preimage. Modelling the hash as random: the true rank r has a non-zero r x r minor
     M, |M| < 2^b, which at most b/22 (b/61) primes of the pool divide; a draw misses
     the rank only if it divides M, so with q = (b/22)/268216 (or (b/61)/3.8e16), t
     draws all miss with probability at most q^t, and t is the least count with
     q^t < 2^-64. Nothing else ends the search: no budget cuts it short.
   The cost. One prime where the first finds full rank (dense regular matrices); else
   1 + t primes, each one pass to form residues and one elimination (n m min(n, m)
   multiply-adds), plus one SHA-256 pass over the input: t is 8 for b near 10^4 bits,
   and at most 24, or 2 or 3 on pool B, which is about 10 times slower per prime.
   Storage: the residues (4 bytes an element, 8 on pool B), from 128 columns on the
   panel in hand (n x 64 doubles), and O(n) words. The elimination uses the threads
   that quorvel_set_threads allows; the result is the same for every count. */
#ifndef QUORVEL_EXACT_RANK_H
#define QUORVEL_EXACT_RANK_H

#ifdef __cplusplus
extern "C" {
#endif

/* The primes one call tried, in order, for tests; at most 1 + 32 of them. */
typedef struct {
  int count;
  long long primes[33];
} qv_exact_trace;

/* Rank of the n x m row-major block a (n, m >= 1, every element finite; a is only
   read); -1 when its working storage cannot be had. a holds doubles (width 8), or
   integers in int8_t, int16_t or int32_t (width 1, 2, 4), as qv_exact_narrow
   (kept_input.h) makes them; trace may be null. The search itself: rank_search.h. */
int qv_exact_rank_of(const void* a, int width, int n, int m, qv_exact_trace* trace);
int qv_exact_rank(const double* a, int n, int m);

#ifdef __cplusplus
}
#endif

#endif
