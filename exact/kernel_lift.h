/* Kernel vectors found modulo one prime, lifted to small integers and checked exactly:
   what the sparse and the dense exact rank share for a rank below full. Internal.

   A rank r modulo a prime is a lower bound over the rationals. Kernel vectors modulo the
   prime, each 1 at its own free coordinate and 0 at the other free ones, lifted by
   rational reconstruction to integer vectors and checked to vanish under the integer
   matrix by residues modulo primes whose product passes twice a bound on each product,
   make the upper bound: they are independent (each is non-zero at its own free
   coordinate alone among the free ones), so r is the rank. A lift that fails, or a check
   that does not vanish, proves nothing, and the rank is settled as before. */
#ifndef QUORVEL_KERNEL_LIFT_H
#define QUORVEL_KERNEL_LIFT_H

#include <cstdint>

namespace qv {

/* The inverse of a modulo the prime p (a not a multiple of it). */
std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t p);

/* Kernel vectors are solved kKernelWidth at a time: x holds kKernelWidth residues modulo
   a prime below 2^23 per coordinate. */
constexpr int kKernelWidth = 8;
constexpr int kReduceEvery = 1 << 16;  // products below 2^46 summed in 64 bits before reducing

/* x at coordinate col_of(pc_at) from one echelon row of len entries (val_of(e) in [0, p),
   col_of(e)), the others known: their products summed, negated, over the pivot; the first
   `width` vectors. */
template <class ValOf, class ColOf>
void solve_row(const ValOf& val_of, const ColOf& col_of, long long len, long long pc_at, std::uint64_t p,
               std::uint32_t* x, int width) {
  std::uint64_t acc[kKernelWidth] = {};
  for (long long e = 0, since = 0; e < len; e++) {
    std::uint64_t u = val_of(e);
    if (u == 0 || e == pc_at) continue;
    const std::uint32_t* xj = x + (long long)col_of(e) * kKernelWidth;
    for (int t = 0; t < kKernelWidth; t++) acc[t] += u * xj[t];
    if (++since == kReduceEvery) {
      for (int t = 0; t < kKernelWidth; t++) acc[t] %= p;
      since = 0;
    }
  }
  std::uint64_t inv = inverse_mod(val_of(pc_at), p);
  std::uint32_t* xp = x + (long long)col_of(pc_at) * kKernelWidth;
  for (int t = 0; t < width; t++) {
    std::uint64_t a = acc[t] % p;
    xp[t] = std::uint32_t((a == 0 ? 0 : p - a) * inv % p);
  }
}

/* x (cols x kKernelWidth) at the pivot columns of the echelon form w (rank rows of cols
   residues within p/2 + 2 of zero, row s with its pivot at column pivots[s], p below
   2^23), from the others, the last row first. */
void solve_echelon(const float* w, int cols, int rank, const int* pivots, std::uint64_t p, std::uint32_t* x, int width);

/* The largest numerator and denominator a lift modulo p takes: floor(sqrt((p - 1) / 2)),
   within which a fraction is fixed by its residue. */
long long lift_bound(std::uint64_t p);

/* The integers x = D v mod p (taken within p/2 of zero), for the least common
   denominator D <= lift_bound(p) of fractions with numerators within lift_bound(p) that
   the residues v[0..len) are found to be, rational reconstruction working through them
   in turn; false when there is none such, x then undefined. p an odd prime below 2^62,
   each v[j] < p. */
bool lift_residues(const std::uint64_t* v, long long len, std::uint64_t p, long long* x, long long* denominator);

/* The same modulo M = p^K for K >= 3 (below 2^120), the p-adic lift of a prime below
   2^23: numerators and denominator up to lift_bound_wide(M), each v[j] < M. */
bool lift_residues_wide(const unsigned __int128* v, long long len, unsigned __int128 modulus, long long* x,
                        long long* denominator);
long long lift_bound_wide(unsigned __int128 modulus);

/* How many check primes (modular.h's primes below 2^62 from the largest, or with `wide`
   the primes below 2^50 from the largest, for the wide kernels) it takes for their
   product to pass 2^bits; into primes, with room for `most`. 0 when more would be
   needed. */
int check_primes(double bits, std::uint64_t* primes, int most, bool wide = false);

}  // namespace qv

#endif
