/* The rank over the rationals of a matrix of finite doubles, for where the echelon
   passes overflow and for matrix_rank_exact. Internal to the library.

   Every finite double is an exact binary fraction, so each row, scaled by a power of two,
   is a row of integers of the same rank; the rank modulo a prime never exceeds it, and
   the largest rank found over the primes tried is the result.

   The guarantee. The result is certain when it is min(n, m), or when the distinct primes
   modulo which the whole matrix was eliminated multiply past the Hadamard bound of the
   (r+1) x (r+1) minors of the scaled rows (none of those minors can then be a non-zero
   multiple of them all). Otherwise it is wrong with probability below 2^-64, for every
   input however it was built:
   - The first prime is fixed (the largest below 2^23); it only saves work, and counts
     for nothing in the bound. Its rank r is certain as a lower bound (a minor non-zero
     modulo a prime is non-zero), and its pivots give an r x r minor P that is not zero.
   - The rest are drawn uniformly, with replacement, from the primes between 2^49 and
     2^50: at least 1.632e13 of them, by Dusart's bounds pi(x) >= x / (ln x - 1) and
     pi(x) <= x / (ln x - 1.1) at the two ends. Each draw also draws weights u (one per
     row outside P) and v (one per column outside P), uniform modulo its prime p.
   - The draws come from SHA-256 of the input's counts and bits, so they are the same
     on every run, and finding an input whose primes fail is as hard as finding a
     preimage. Modelling the hash as random: let R be the true rank and r < R the rank in
     hand, with its minor P on rows I and columns J. R > r exactly when the Schur
     complement S = A22 - A21 P^-1 A12 of P is not zero, and the block
     C = [P, A12 v; u A21, u A22 v] has determinant det P (u S v). A draw eliminates C
     modulo p; where C has rank r + 1, or where P vanishes modulo p (its rows do not give
     the first r pivots), it eliminates the whole matrix modulo p, whose rank and pivots
     then replace the ones in hand if larger. Take a non-zero R x R minor M, |M| < 2^b.
     If p does not divide M, the draw ends with rank R: the rank of A modulo p is R, so
     either P vanishes and the whole matrix gives R, or S is not zero modulo p and
     u S v is not, but with probability at most 2/p < 2^-48 over u and v (it is a
     polynomial of degree 2 in them). At most b/49 primes of the pool divide M, so a draw
     leaves a rank below R with probability at most q + 2^-48, q = (b/49)/1.632e13,
     whatever happened before it; t draws all do with probability at most
     (q + 2^-48)^t, and t is the least count with (q + 2^-48)^t < 2^-64: 2 for b up to
     about 2^17, 3 up to about 2^28. Nothing else ends the search: no budget cuts it
     short.
   The kernel certificate. Before any draw, a rank r below full under the first prime is
   tested for the upper bound by its kernels (dense_kernel.h), on each side where the
   first digit and the check cost at most a quarter of an elimination: each kernel
   vector (1 at its own free column or row, 0 at the others) is solved from the first
   prime's own factors of the pivot minor, U on the right, the multipliers L on the
   left, lifted to integers by rational reconstruction (kernel_lift.h) and checked
   exactly against every row (right) or every column (left) of the scaled rows: over the
   integers where the rows are in hand and the sums fit 64 bits, else modulo primes
   below 2^50 whose product passes twice a bound on each sum. They are independent, so
   when all check, r is the rank for certain and nothing is drawn; otherwise the draws
   run as they would without it. Where the source's integers are within 47 bits (the
   stored doubles' scaled rows, narrowed integers; not numbers as written) and the pivot
   minor's within 29, the lift goes on p-adically (Dixon): with the same factors, the
   integer system of the pivot minor gives a further digit modulo p per step, and
   reconstruction modulo p^K, K up to 5, reaches numerators and denominators of 11, 22,
   34, 45 and 57 bits; the digits beyond the first stop at a twentieth of the draws'
   estimated cost (or 2^23 multiply-adds, where that is more). A lift that fails or
   checks false proves nothing. Small kernels: rows or columns that are sums, multiples
   or combinations of others with coefficients up to 2^45; a generic rank-deficient
   matrix (a product of random factors) has kernels as tall as its minors and leaves it
   to the draws, after the budget's digits. Cost: a pass over the multipliers to put
   the panels' exchanges in order, r^2 / 2 multiply-adds a vector for the first digit,
   3 r^2 for each further one, a pass to form residues of the rows used modulo each
   check prime; storage 32 r words a vector and n m doubles.
   The cost. One prime where the first finds full rank (dense regular matrices); else
   one pass of SHA-256 over the input and t draws, each one pass to form residues modulo
   p (doubles), two folds (A v and u A: n m products each) and the elimination of C,
   (r+1)^3 / 3 multiply-adds at about three times the price of the first prime's, plus a
   whole elimination in the rare draw that finds more. Storage: for the first prime the
   residues (4 bytes an element) and, from 128 columns, the panel in hand (n x 64
   doubles); for the draws the residues in doubles (8 bytes an element), C ((r+1)^2
   doubles) and O(n + m) words. Every elimination uses the threads that
   quorvel_set_threads allows; each element's arithmetic is exact, so the result is the
   same for every count. */
#ifndef QUORVEL_EXACT_RANK_H
#define QUORVEL_EXACT_RANK_H

#ifdef __cplusplus
extern "C" {
#endif

/* The primes one call tried, in order, for tests; at most 1 + 32 of them. */
typedef struct {
  int count;
  long long primes[33];
  int kernel; /* 1 or 2 when kernel vectors on the right or the left settled a rank below
                full (dense_kernel.h), as the sparse rank's trace says; else 0 */
  int digits; /* the p-adic digits the deciding lift took (1: modulo the first prime alone) */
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
