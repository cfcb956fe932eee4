#include "kernel_lift.h"

#include <cassert>
#include <cmath>

#include "modular.h"

namespace {

using u128 = unsigned __int128;
using s128 = __int128;

// a/b with |a| <= bound, 0 < b <= most and a = b u mod p, by the extended Euclidean
// algorithm stopped at the first remainder within bound; false when its cofactor is
// too large.
template <class S>
bool reconstruct(S u, S p, S bound, S most, S& a, S& b) {
  S r0 = p, r1 = u, t0 = 0, t1 = 1;
  while (r1 > bound) {
    S q = r0 / r1, r2 = r0 - q * r1, t2 = t0 - q * t1;
    r0 = r1, r1 = r2, t0 = t1, t1 = t2;
  }
  a = r1, b = t1;
  if (b < 0) a = -a, b = -b;
  return b != 0 && b <= most;
}

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return std::uint64_t((unsigned __int128)a * b % p);
}

// a b mod m for b < 2^63 and m below 2^120, by doubling: no product passes 2^121.
u128 mul_mod(u128 a, u128 b, u128 m) {
  u128 acc = 0;
  for (int bit = 63 - __builtin_clzll(std::uint64_t(b) | 1); bit >= 0; bit--) {
    acc <<= 1;
    if (acc >= m) acc -= m;
    if ((b >> bit) & 1) {
      acc += a;
      if (acc >= m) acc -= m;
    }
  }
  return acc;
}

template <class U, class S>
S centred(U x, U p) {
  return x > p / 2 ? S(x) - S(p) : S(x);
}

// lift_residues over words U (signed S) modulo p, numerators and denominator up to bound.
template <class U, class S>
bool lift(const U* v, long long len, U p, long long bound, long long* x, long long* denominator) {
  long long d = 1;
  // Each residue times the denominator so far is either small already or asks for a
  // further factor of it; every coordinate is then taken again at the final one.
  for (long long j = 0; j < len; j++) {
    S u = centred<U, S>(d == 1 ? v[j] : mul_mod(v[j], U(d), p), p);
    if (u >= -S(bound) && u <= S(bound)) continue;
    S a, b;
    if (!reconstruct<S>(u < 0 ? u + S(p) : u, S(p), S(bound), S(bound / d), a, b)) return false;
    d *= (long long)b;
  }
  for (long long j = 0; j < len; j++) {
    S u = centred<U, S>(d == 1 ? v[j] : mul_mod(v[j], U(d), p), p);
    if (u < -S(bound) || u > S(bound)) return false;
    x[j] = (long long)u;
  }
  *denominator = d;
  return true;
}

}  // namespace

long long qv::lift_bound(std::uint64_t p) {
  long long b = (long long)std::sqrt(double((p - 1) / 2));
  while ((unsigned __int128)b * b > (p - 1) / 2) b--;
  while ((unsigned __int128)(b + 1) * (b + 1) <= (p - 1) / 2) b++;
  return b;
}

long long qv::lift_bound_wide(unsigned __int128 modulus) {
  const u128 half = (modulus - 1) / 2;
  long long b = (long long)std::sqrt((long double)half);
  while (u128(b) * u128(b) > half) b--;
  while (u128(b + 1) * u128(b + 1) <= half) b++;
  return b;
}

bool qv::lift_residues(const std::uint64_t* v, long long len, std::uint64_t p, long long* x, long long* denominator) {
  assert(p % 2 == 1 && p < (1ull << 62));
  return lift<std::uint64_t, long long>(v, len, p, lift_bound(p), x, denominator);
}

bool qv::lift_residues_wide(const unsigned __int128* v, long long len, unsigned __int128 modulus, long long* x,
                            long long* denominator) {
  assert(modulus % 2 == 1 && modulus < (u128(1) << 120));
  return lift<u128, s128>(v, len, modulus, lift_bound_wide(modulus), x, denominator);
}

int qv::check_primes(double bits, std::uint64_t* primes, int most, bool wide) {
  int count = wide ? int(std::floor((bits + 1) / 49) + 1) : primes_for(bits);  // each above 2^49, or 2^61
  if (count > most) return 0;
  PrimeRun run;
  std::uint64_t x = 1ull << 50;
  for (int t = 0; t < count; t++) {
    if (wide) {
      do x -= 1;
      while (!is_prime64(x));
    }
    primes[t] = wide ? x : run.next();
  }
  return count;
}

std::uint64_t qv::inverse_mod(std::uint64_t a, std::uint64_t p) {
  long long t = 0, next_t = 1, r = (long long)p, next_r = (long long)(a % p);
  while (next_r != 0) {
    long long q = r / next_r, t2 = t - q * next_t, r2 = r - q * next_r;
    t = next_t, next_t = t2, r = next_r, next_r = r2;
  }
  return std::uint64_t(t < 0 ? t + (long long)p : t);
}

void qv::solve_echelon(const float* w, int cols, int rank, const int* pivots, std::uint64_t p, std::uint32_t* x,
                       int width) {
  for (int s = rank - 1; s >= 0; s--) {
    const float* u = w + (long long)s * cols + pivots[s];
    const int c0 = pivots[s];
    auto val = [u, p](long long e) {
      long long v = (long long)u[e];
      return std::uint64_t(v < 0 ? v + (long long)p : v);
    };
    solve_row(
        val, [c0](long long e) { return c0 + int(e); }, cols - c0, 0, p, x, width);
  }
}
