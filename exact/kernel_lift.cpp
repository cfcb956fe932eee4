#include "kernel_lift.h"

#include <cassert>
#include <cmath>

#include "modular.h"

namespace {

// a/b with |a| <= bound, 0 < b <= most and a = b u mod p, by the extended Euclidean
// algorithm stopped at the first remainder within bound; false when its cofactor is
// too large.
bool reconstruct(std::uint64_t u, std::uint64_t p, long long bound, long long most, long long& a, long long& b) {
  long long r0 = (long long)p, r1 = (long long)u, t0 = 0, t1 = 1;
  while (r1 > bound) {
    long long q = r0 / r1, r2 = r0 - q * r1, t2 = t0 - q * t1;
    r0 = r1, r1 = r2, t0 = t1, t1 = t2;
  }
  a = r1, b = t1;
  if (b < 0) a = -a, b = -b;
  return b != 0 && b <= most;
}

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return std::uint64_t((unsigned __int128)a * b % p);
}

long long centred(std::uint64_t x, std::uint64_t p) { return x > p / 2 ? (long long)x - (long long)p : (long long)x; }

}  // namespace

long long qv::lift_bound(std::uint64_t p) {
  long long b = (long long)std::sqrt(double((p - 1) / 2));
  while ((unsigned __int128)b * b > (p - 1) / 2) b--;
  while ((unsigned __int128)(b + 1) * (b + 1) <= (p - 1) / 2) b++;
  return b;
}

bool qv::lift_residues(const std::uint64_t* v, long long len, std::uint64_t p, long long* x, long long* denominator) {
  assert(p % 2 == 1 && p < (1ull << 62));
  const long long bound = lift_bound(p);
  long long d = 1;
  // Each residue times the denominator so far is either small already or asks for a
  // further factor of it; every coordinate is then taken again at the final one.
  for (long long j = 0; j < len; j++) {
    long long u = centred(mul_mod(v[j], std::uint64_t(d), p), p);
    if (u >= -bound && u <= bound) continue;
    long long a, b;
    if (!reconstruct(std::uint64_t(u < 0 ? u + (long long)p : u), p, bound, bound / d, a, b)) return false;
    d *= b;
  }
  for (long long j = 0; j < len; j++) {
    x[j] = centred(mul_mod(v[j], std::uint64_t(d), p), p);
    if (x[j] < -bound || x[j] > bound) return false;
  }
  *denominator = d;
  return true;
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
