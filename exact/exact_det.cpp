#include "exact_det.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "heap.h"
#include "word_arith.h"

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Primes below 2^62, largest first; more are found at run time past the table. Each
// exceeds 2^61.99, so every prime adds at least 61 bits to the product.
constexpr u64 kPrimes[] = {
    0x3fffffffffffffc7, 0x3fffffffffffffa9, 0x3fffffffffffff8b, 0x3fffffffffffff71, 0x3fffffffffffff67,
    0x3fffffffffffff59, 0x3fffffffffffff55, 0x3fffffffffffff3d, 0x3fffffffffffff35, 0x3ffffffffffffeef,
    0x3ffffffffffffee1, 0x3ffffffffffffec3, 0x3ffffffffffffe45, 0x3ffffffffffffe1d, 0x3ffffffffffffe11,
    0x3ffffffffffffdc1, 0x3ffffffffffffdbb, 0x3ffffffffffffda5, 0x3ffffffffffffd87, 0x3ffffffffffffd69,
    0x3ffffffffffffd03, 0x3ffffffffffffcfb, 0x3ffffffffffffcf7, 0x3ffffffffffffce9, 0x3ffffffffffffcd3,
    0x3ffffffffffffcc1, 0x3ffffffffffffc65, 0x3ffffffffffffc2b, 0x3ffffffffffffc1f, 0x3ffffffffffffc17,
    0x3ffffffffffffc11, 0x3ffffffffffffc07, 0x3ffffffffffffb53, 0x3ffffffffffffb27, 0x3ffffffffffffaf3,
    0x3ffffffffffffab7, 0x3ffffffffffffa67, 0x3ffffffffffffa15, 0x3ffffffffffff9ef, 0x3ffffffffffff9d9,
    0x3ffffffffffff9d3, 0x3ffffffffffff9c5, 0x3ffffffffffff9af, 0x3ffffffffffff977, 0x3ffffffffffff95f,
    0x3ffffffffffff95b, 0x3ffffffffffff959, 0x3ffffffffffff8e1, 0x3ffffffffffff8a7, 0x3ffffffffffff889,
    0x3ffffffffffff87d, 0x3ffffffffffff805, 0x3ffffffffffff7e7, 0x3ffffffffffff7c9, 0x3ffffffffffff7a3,
    0x3ffffffffffff775, 0x3ffffffffffff757, 0x3ffffffffffff739, 0x3ffffffffffff713, 0x3ffffffffffff6d1,
    0x3ffffffffffff6c1, 0x3ffffffffffff6b9, 0x3ffffffffffff6a3, 0x3ffffffffffff68b};
constexpr int kTable = sizeof kPrimes / sizeof kPrimes[0];
constexpr double kPrimeBits = 61;

using Mont = qv::Mont64;

// Non-negative integers in 64-bit words, least significant first.
struct Big {
  u64* w;
  int len;
  void mul_add(u64 m, u64 a) {
    u128 carry = a;
    for (int k = 0; k < len; k++) {
      carry += static_cast<u128>(w[k]) * m;
      w[k] = static_cast<u64>(carry);
      carry >>= 64;
    }
    if (carry) w[len++] = static_cast<u64>(carry);
  }
  int bits() const {
    int k = len;
    while (k > 0 && w[k - 1] == 0) k--;
    return k == 0 ? 0 : 64 * (k - 1) + 64 - __builtin_clzll(w[k - 1]);
  }
  bool bit(long long i) const { return i >= 0 && i < 64ll * len && ((w[i / 64] >> (i % 64)) & 1); }
  bool any_below(long long i) const {  // a set bit below position i
    for (long long k = 0; k < i / 64 && k < len; k++)
      if (w[k]) return true;
    return i % 64 && i / 64 < len && (w[i / 64] & ((1ull << (i % 64)) - 1));
  }
  u64 field(long long from, int count) const {  // count <= 53 bits from position from
    u64 v = 0;
    for (int k = 0; k < count; k++) v |= static_cast<u64>(bit(from + k)) << k;
    return v;
  }
};

// |x| * 2^e rounded to the nearest double, ties to even, the sign of negative.
double round_scaled(const Big& x, long long e, bool negative) {
  const int length = x.bits();
  if (length == 0) return 0.0;
  const long long top = length - 1 + e;  // exponent of the leading bit
  double r;
  if (top > 1023) {
    r = HUGE_VAL;
  } else {
    // Bits that the double keeps: 53, fewer in the subnormal range (lowest 2^-1074).
    const long long kept = top >= -1022 ? 53 : top + 1075;
    if (kept < 0) {
      r = 0.0;
    } else {
      const long long drop = length - kept;
      u64 q;
      if (drop <= 0) {
        q = x.field(0, length) << -drop;
      } else {
        q = x.field(drop, static_cast<int>(kept));
        if (x.bit(drop - 1) && (x.any_below(drop - 1) || (q & 1))) q++;
      }
      // q < 2^54 and the scale puts it where a double holds it exactly, or past the
      // largest one, which is the overflow to infinity.
      long long scale = drop + e;
      r = std::ldexp(static_cast<double>(q), static_cast<int>(scale < INT_MIN ? INT_MIN : scale));
    }
  }
  return negative ? -r : r;
}

// Residue of the integer determinant modulo f.p; w (n * n words) is overwritten.
u64 det_mod(const double* a, int n, const int* low, const Mont& f, u64* w) {
  const qv::Pow2Mont pow2(f);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      const long long k = static_cast<long long>(n) * i + j;
      w[k] = qv::scaled_residue(a[k], low[i], f, pow2);
    }
  u64 det = f.one();
  bool odd = false;
  for (int c = 0; c < n; c++) {
    int r = c;
    while (r < n && w[static_cast<long long>(n) * r + c] == 0) r++;
    if (r == n) return 0;
    u64* pivot_row = w + static_cast<long long>(n) * c;
    if (r != c) {
      std::swap_ranges(pivot_row + c, pivot_row + n, w + static_cast<long long>(n) * r + c);
      odd = !odd;
    }
    det = f.mul(det, pivot_row[c]);
    const u64 inv = f.inverse(pivot_row[c]);
    for (int i = c + 1; i < n; i++) {
      u64* row = w + static_cast<long long>(n) * i;
      if (row[c] == 0) continue;
      const u64 l = f.mul(row[c], inv);
      for (int j = c + 1; j < n; j++) row[j] = f.sub(row[j], f.mul(l, pivot_row[j]));
    }
  }
  det = f.from(det);
  return odd && det ? f.p - det : det;
}

// Storage of one run: n*n residues, then per prime its value and residue and mixed-radix
// digit, then the two big integers.
struct Work {
  u64* residues;
  u64 *primes, *rest, *digit;
  u64 *value, *product;
};

constexpr long long work_words(int n, int k) { return static_cast<long long>(n) * n + 3ll * k + 2ll * (k + 1); }

double solve(const double* a, int n, const int* low, long long scale, int k, Work wk) {
  u64 next = kPrimes[kTable - 1];
  for (int t = 0; t < k; t++) {
    if (t < kTable) {
      wk.primes[t] = kPrimes[t];
    } else {
      do next -= 2;
      while (!qv::is_prime64(next));
      wk.primes[t] = next;
    }
    wk.rest[t] = det_mod(a, n, low, Mont(wk.primes[t]), wk.residues);
  }
  // Garner: value = d0 + d1 p0 + d2 p0 p1 + ..., each digit below its prime.
  for (int t = 0; t < k; t++) {
    const u64 p = wk.primes[t];
    u64 v = 0, m = 1;
    for (int j = t - 1; j >= 0; j--)
      v = static_cast<u64>((static_cast<u128>(v) * (wk.primes[j] % p) + wk.digit[j]) % p);
    for (int j = 0; j < t; j++) m = qv::mul_mod64(m, wk.primes[j] % p, p);
    Mont f(p);
    const u64 inv = f.from(f.inverse(f.to(m)));
    wk.digit[t] = qv::mul_mod64((wk.rest[t] + p - v) % p, inv, p);
  }
  Big value{wk.value, 1}, product{wk.product, 1};
  value.w[0] = wk.digit[k - 1];
  for (int t = k - 2; t >= 0; t--) value.mul_add(wk.primes[t], wk.digit[t]);
  product.w[0] = 1;
  for (int t = 0; t < k; t++) product.mul_add(wk.primes[t], 0);
  // The residues stand for a value below half the product in magnitude: above half
  // means negative, its magnitude product - value.
  while (value.len < product.len) value.w[value.len++] = 0;
  u64 borrow = 0;
  for (int i = 0; i < product.len; i++) {  // product := product - value
    u128 d = static_cast<u128>(product.w[i]) - value.w[i] - borrow;
    product.w[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  int i = product.len - 1;
  while (i > 0 && value.w[i] == product.w[i]) i--;
  const bool negative = value.w[i] > product.w[i];
  return round_scaled(negative ? product : value, scale, negative);
}

}  // namespace

qv::Exact qv::exact_det(const double* a, int n, double work_limit, double& det) {
  int low_stack[exact_det_stack_rows];
  int* low = n <= exact_det_stack_rows ? low_stack : static_cast<int*>(qv_zalloc(n, sizeof(int)));
  if (!low) return Exact::no_memory;
  // Row scales, and the Hadamard bound on the scaled rows in bits: the sum of the row
  // lengths' logarithms, formed in extended precision, whose range holds them.
  double bound = 1;
  long long scale = 0;
  bool zero_row = false;
  for (int i = 0; i < n && !zero_row; i++) {
    const double* row = a + static_cast<long long>(n) * i;
    long long s;
    int e, lowest = INT_MAX;
    for (int j = 0; j < n; j++)
      if (qv::split_binary(row[j], s, e) && e < lowest) lowest = e;
    zero_row = lowest == INT_MAX;
    low[i] = lowest;
    scale += lowest;
    long double squares = 0;
    const long double unit = zero_row ? 1 : std::ldexp(1.0L, -lowest);  // exact: scaled elements are in range
    for (int j = 0; j < n; j++) {
      long double v = row[j] * unit;
      squares += v * v;
    }
    bound += 0.5 * static_cast<double>(std::log2(squares)) * (1 + 1e-12) + 1e-9;
  }
  Exact outcome = Exact::done;
  if (zero_row) {
    det = 0.0;
  } else {
    const double primes = std::floor((bound + 1) / kPrimeBits) + 1;  // product > 2 * bound
    if (!(primes * exact_det_prime_work(n) <= work_limit) || primes > INT_MAX / 8) {
      outcome = Exact::too_costly;
    } else {
      const int k = static_cast<int>(primes);
      constexpr int stack_primes = 440;  // 12 rows of elements spanning 2^-1074..2^1023
      u64 stack[work_words(exact_det_stack_rows, stack_primes)];
      const bool small = n <= exact_det_stack_rows && k <= stack_primes;
      u64* words = small ? stack : static_cast<u64*>(qv_zalloc(work_words(n, k), sizeof(u64)));
      if (!words) {
        outcome = Exact::no_memory;
      } else {
        u64* p = words + static_cast<long long>(n) * n;
        Work wk{words, p, p + k, p + 2 * k, p + 3 * k, p + 4 * k + 1};
        det = solve(a, n, low, scale, k, wk);
        if (!small) std::free(words);
      }
    }
  }
  if (low != low_stack) std::free(low);
  return outcome;
}
