/* Prime drawing for the exact rank: the two pools, how many draws make a wrong rank less
   likely than 2^-64, and the draws themselves, seeded by SHA-256 of the input so that
   they are the same on every run. Internal. */
#ifndef QUORVEL_PRIME_DRAW_H
#define QUORVEL_PRIME_DRAW_H

#include <cstdint>

#include "residue_source.h"

namespace qv {

constexpr double kPoolA = 268216;  // primes between 2^22 and 2^23
constexpr double kPoolB = 3.8e16;  // a lower bound on those between 2^61 and 2^62
constexpr int kMostDrawsA = 24;    // beyond this pool B is the cheaper way

/* The digest of the counts and of the source's elements, chunk by chunk (the chunks by
   a crew, each thread its own), so that it costs one pass at every core; false when its
   storage is refused. */
bool input_digest(const ResidueSource& src, unsigned char out[32]);

/* 64-bit words drawn from the digest, one SHA-256 block per four of them. */
struct Draws {
  unsigned char seed[32];
  std::uint64_t counter = 0, words[4];
  int left = 0;

  std::uint64_t next();
};

/* Trial division, for the primes of pool A. */
bool is_small_prime(long long x);
/* Uniform draws from pool A (2^22 .. 2^23) and pool B (2^61 .. 2^62). */
long long draw_small_prime(Draws& d);
long long draw_large_prime(Draws& d);

/* Draws from a pool of `pool` primes above 2^floor_bits that make a wrong rank less
   likely than 2^-64, for minors below 2^bound_bits; 0 when no count does. */
int draws_needed(double bound_bits, int floor_bits, double pool);

}  // namespace qv

#endif
