/*
 * Hashes a matrix to 32 bytes, which seed a counter-driven SHA-256 stream; primes and residues are
 * then taken from it by rejection, so the order of calls on one Draws fixes every value.
 */
#include "prime_draw.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "crew.h"
#include "heap.h"

namespace {

constexpr long long kHashChunk = 1 << 15;  // elements hashed apart, then their digests

}  // namespace

bool qv::input_digest(const ResidueSource& src, unsigned char out[32]) {
  const int n = src.n, m = src.m;
  long long count = (long long)n * m, chunks = (count + kHashChunk - 1) / kHashChunk;
  Block<unsigned char> digests = zalloc_block<unsigned char>(chunks * 32);
  if (!digests) return false;
  // The chunk size does not depend on the crew, so neither does the digest; each thread writes
  // only its own chunks' slots.
  run_crew(std::min<long long>(chunks, crew_size(double(count) * 64, n)), [&](Crew& crew, int t) {
    for (long long c = t; c < chunks; c += crew.size) {
      Sha256 h;
      long long from = c * kHashChunk, to = std::min(count, from + kHashChunk);
      src.digest(from, to, h);
      h.finish(digests.get() + 32 * c);
    }
  });
  Sha256 h;
  const char tag[] = "exact rank draws";
  // Hashing the shape keeps 2 x 3 and 3 x 2 sources with equal elements apart.
  long long counts[2] = {n, m};
  h.add(tag, sizeof tag);
  h.add(counts, sizeof counts);
  h.add(digests.get(), std::size_t(chunks) * 32);
  h.finish(out);
  return true;
}

std::uint64_t qv::Draws::next() {
  if (left == 0) {
    Sha256 h;
    h.add(seed, 32);
    h.add(&counter, sizeof counter);
    counter++;
    unsigned char out[32];
    h.finish(out);
    std::memcpy(words, out, sizeof words);
    left = 4;
  }
  return words[--left];
}

bool qv::is_small_prime(long long x) {
  if (x % 2 == 0) return x == 2;
  for (long long d = 3; d * d <= x; d += 2)
    if (x % d == 0) return false;
  return true;
}

long long qv::draw_wide_prime(Draws& d) {
  for (;;) {
    // The floor is 2^49, so the mask keeps 49 bits and x is uniform in [2^49, 2^50).
    std::uint64_t x = std::uint64_t(kWidePrimeFloor) + (d.next() & std::uint64_t(kWidePrimeFloor - 1));
    if (is_prime64(x)) return (long long)x;
  }
}

// By rejection: p exceeds half of 2^50.
double qv::draw_residue(Draws& d, long long p) {
  for (;;) {
    std::uint64_t x = d.next() >> 14;
    if (x < std::uint64_t(p)) return double(x);
  }
}

int qv::draws_needed(double bound_bits) {
  // A nonzero minor has at most bound_bits / 49 pool primes: 4900 bits give 100 / 1.632e13, about
  // 2^-37.2, hence ceil(1.72) = 2 draws.
  double q = std::max(1.0, std::floor(bound_bits / 49)) / kWidePool;
  double miss = q + std::ldexp(1.0, -48);
  assert(miss < 0.5);
  return int(std::ceil(64 / -std::log2(miss) + 1e-9));
}
