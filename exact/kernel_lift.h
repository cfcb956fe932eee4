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

/* The largest numerator and denominator a lift modulo p takes: floor(sqrt((p - 1) / 2)),
   within which a fraction is fixed by its residue. */
long long lift_bound(std::uint64_t p);

/* The integers x = D v mod p (taken within p/2 of zero), for the least common
   denominator D <= lift_bound(p) of fractions with numerators within lift_bound(p) that
   the residues v[0..len) are found to be, rational reconstruction working through them
   in turn; false when there is none such, x then undefined. p an odd prime below 2^62,
   each v[j] < p. */
bool lift_residues(const std::uint64_t* v, long long len, std::uint64_t p, long long* x, long long* denominator);

/* How many check primes (modular.h's primes below 2^62, from the largest) it takes for
   their product to pass 2^bits; into primes, with room for `most`. 0 when more would
   be needed. */
int check_primes(double bits, std::uint64_t* primes, int most);

}  // namespace qv

#endif
