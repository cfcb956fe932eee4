/* Prime drawing for the exact rank: the wide pool, how many draws make a wrong rank less
   likely than 2^-64, and the draws themselves, seeded by SHA-256 of the input so that
   they are the same on every run. Internal. */
#ifndef QUORVEL_PRIME_DRAW_H
#define QUORVEL_PRIME_DRAW_H

#include <cstdint>

#include "residue_source.h"

namespace qv {

// Primes between 2^49 and 2^50, at least: pi(x) >= x / (ln x - 1) for x >= 5393 and
// pi(x) <= x / (ln x - 1.1) for x >= 60184 (Dusart) give 1.6322e13.
constexpr double kWidePool = 1.632e13;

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

/* Trial division, for the primes below 2^23. */
bool is_small_prime(long long x);
/* A uniform draw from the wide pool (2^49 .. 2^50), and a uniform residue in [0, p)
   for a prime p of it. */
long long draw_wide_prime(Draws& d);
double draw_residue(Draws& d, long long p);

/* Wide draws that make a rank below the true one less likely than 2^-64, for minors
   below 2^bound_bits: each misses with probability at most q + 2^-48, where q bounds
   the share of the pool that divides such a minor (exact_rank.h). */
int draws_needed(double bound_bits);

}  // namespace qv

#endif
