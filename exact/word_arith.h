/* Exact integer tools of the exact rank and the exact determinant, in one place: a double
   as an odd integer times a power of two, and arithmetic modulo odd primes below 2^62 on
   64-bit words, in Montgomery form, with a primality test for such words. Internal. */
#ifndef QUORVEL_WORD_ARITH_H
#define QUORVEL_WORD_ARITH_H

#include <cassert>
#include <cstdint>
#include <cstring>

namespace qv {

/* x = s * 2^e with s odd; false for zero. */
inline bool split_binary(double x, long long& s, int& e) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  std::uint64_t mant = bits & ((1ull << 52) - 1);
  int biased = static_cast<int>(bits >> 52) & 0x7ff;
  if (biased != 0) mant |= 1ull << 52;
  if (mant == 0) return false;
  int zeros = __builtin_ctzll(mant);
  s = static_cast<long long>(mant >> zeros);
  if (bits >> 63) s = -s;
  e = (biased != 0 ? biased - 1075 : -1074) + zeros;
  return true;
}

inline std::uint64_t mul_mod64(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % p);
}

/* Arithmetic modulo an odd p < 2^62; a value x stands for x * 2^64 mod p. */
struct Mont64 {
  std::uint64_t p, neg_inv, r2;  // p * neg_inv = -1 mod 2^64; 2^128 mod p

  explicit Mont64(std::uint64_t prime) : p(prime) {
    assert(prime % 2 == 1 && prime < (1ull << 62));
    std::uint64_t inv = prime;  // Newton's iteration doubles the correct low bits: 5 steps reach 64
    for (int k = 0; k < 5; k++) inv *= 2 - prime * inv;
    neg_inv = 0 - inv;
    std::uint64_t r = static_cast<std::uint64_t>((static_cast<unsigned __int128>(1) << 64) % prime);
    r2 = mul_mod64(r, r, prime);
  }
  /* From constants kept by an earlier one, without the divisions. */
  Mont64(std::uint64_t prime, std::uint64_t neg_inv_of, std::uint64_t r2_of)
      : p(prime), neg_inv(neg_inv_of), r2(r2_of) {}
  std::uint64_t mul(std::uint64_t a, std::uint64_t b) const {  // a b / 2^64 mod p
    unsigned __int128 t = static_cast<unsigned __int128>(a) * b;
    std::uint64_t q = static_cast<std::uint64_t>(t) * neg_inv;
    std::uint64_t u = static_cast<std::uint64_t>((t + static_cast<unsigned __int128>(q) * p) >> 64);  // no wrap
    return u >= p ? u - p : u;
  }
  std::uint64_t add(std::uint64_t a, std::uint64_t b) const { return a + b >= p ? a + b - p : a + b; }
  std::uint64_t sub(std::uint64_t a, std::uint64_t b) const { return a >= b ? a - b : a + p - b; }
  std::uint64_t to(std::uint64_t x) const { return mul(x < p ? x : x % p, r2); }
  std::uint64_t from(std::uint64_t x) const { return mul(x, 1); }
  std::uint64_t one() const { return to(1); }
  std::uint64_t pow(std::uint64_t x, std::uint64_t e) const {
    std::uint64_t r = one();
    for (; e; e >>= 1, x = mul(x, x))
      if (e & 1) r = mul(r, x);
    return r;
  }
  /* The inverse of a non-zero value, by Euclid's algorithm on its plain form. */
  std::uint64_t inverse(std::uint64_t x) const {
    long long t = 0, next_t = 1, r = static_cast<long long>(p), next_r = static_cast<long long>(from(x));
    while (next_r != 0) {
      long long q = r / next_r, t2 = t - q * next_t, r2_ = r - q * next_r;
      t = next_t, next_t = t2;
      r = next_r, next_r = r2_;
    }
    return to(static_cast<std::uint64_t>(t < 0 ? t + static_cast<long long>(p) : t));
  }
};

/* 2^d modulo f.p in Montgomery form for 0 <= d < 64 * 40 (past the span of a double's
   exponents), from two short tables. */
struct Pow2Mont {
  std::uint64_t low[64], high[40];  // 2^r, 2^(64 q)
  explicit Pow2Mont(const Mont64& f) {
    low[0] = high[0] = f.one();
    for (int r = 1; r < 64; r++) low[r] = f.add(low[r - 1], low[r - 1]);
    for (int q = 1; q < 40; q++) high[q] = f.mul(high[q - 1], f.r2);  // 2^64 is R
  }
};

/* The residue of a row element x scaled by its row's 2^-low (x = s * 2^e, e >= low),
   in Montgomery form: what the exact rank and the exact determinant both work on. */
inline std::uint64_t scaled_residue(double x, int low, const Mont64& f, const Pow2Mont& pow2) {
  long long s;
  int e;
  if (!split_binary(x, s, e)) return 0;
  const int d = e - low;
  assert(d >= 0 && d < 64 * 40);
  const std::uint64_t v =
      f.mul(f.mul(f.to(static_cast<std::uint64_t>(s < 0 ? -s : s)), pow2.high[d / 64]), pow2.low[d % 64]);
  return s < 0 ? f.sub(0, v) : v;
}

/* Whether n is prime, for 2 <= n < 2^62 (the Montgomery form's range; below 2 the
   search for n - 1's odd part would never end): Miller-Rabin with the first twelve
   prime bases, which is exact below 3.3e24. */
inline bool is_prime64(std::uint64_t n) {
  assert(n >= 2 && n < (1ull << 62));
  static constexpr std::uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  for (std::uint64_t b : bases)
    if (n % b == 0) return n == b;
  std::uint64_t d = n - 1;
  int s = 0;
  while ((d & 1) == 0) d >>= 1, s++;
  Mont64 f(n);
  const std::uint64_t one = f.one(), minus_one = f.sub(0, one);
  for (std::uint64_t b : bases) {
    std::uint64_t x = f.pow(f.to(b), d);
    if (x == one || x == minus_one) continue;
    bool composite = true;
    for (int r = 1; r < s && composite; r++) {
      x = f.mul(x, x);
      composite = x != minus_one;
    }
    if (composite) return false;
  }
  return true;
}

}  // namespace qv

#endif
