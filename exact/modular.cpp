#include "modular.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

using qv::u64;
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

}  // namespace

void qv::Big::mul_add(u64 m, u64 a) {
  u128 carry = a;
  for (int k = 0; k < len; k++) {
    carry += static_cast<u128>(w[k]) * m;
    w[k] = static_cast<u64>(carry);
    carry >>= 64;
  }
  if (carry) w[len++] = static_cast<u64>(carry);
}

int qv::Big::bits() const {
  int k = len;
  while (k > 0 && w[k - 1] == 0) k--;
  return k == 0 ? 0 : 64 * (k - 1) + 64 - __builtin_clzll(w[k - 1]);
}

bool qv::Big::bit(long long i) const { return i >= 0 && i < 64ll * len && ((w[i / 64] >> (i % 64)) & 1); }

bool qv::Big::any_below(long long i) const {
  for (long long k = 0; k < i / 64 && k < len; k++)
    if (w[k]) return true;
  return i % 64 && i / 64 < len && (w[i / 64] & ((1ull << (i % 64)) - 1));
}

u64 qv::Big::field(long long from, int count) const {
  u64 v = 0;
  for (int k = 0; k < count; k++) v |= static_cast<u64>(bit(from + k)) << k;
  return v;
}

double qv::round_scaled(const Big& x, long long e, bool negative) {
  const int length = x.bits();
  if (length == 0) return negative ? -0.0 : 0.0;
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

namespace {

// Words of x shifted left by s bits, into out (room for x.len + s / 64 + 1 words).
int shifted(const qv::Big& x, long long s, u64* out) {
  const long long words = s / 64, bits = s % 64;
  const int len = static_cast<int>(x.len + words + 1);
  std::fill(out, out + len, 0);
  for (int k = 0; k < x.len; k++) {
    out[k + words] |= x.w[k] << bits;
    if (bits) out[k + words + 1] |= x.w[k] >> (64 - bits);
  }
  return len;
}

bool at_least(const u64* a, const u64* b, int len) {  // a >= b, both len words
  for (int k = len - 1; k >= 0; k--)
    if (a[k] != b[k]) return a[k] > b[k];
  return true;
}

void subtract(u64* a, const u64* b, int len) {  // a -= b, a >= b
  u64 borrow = 0;
  for (int k = 0; k < len; k++) {
    u128 d = static_cast<u128>(a[k]) - b[k] - borrow;
    a[k] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
}

void times(const u64* a, u64 m, u64* out, int len) {  // out = a * m, no carry out of len words
  u128 carry = 0;
  for (int k = 0; k < len; k++) {
    carry += static_cast<u128>(a[k]) * m;
    out[k] = static_cast<u64>(carry);
    carry >>= 64;
  }
}

// The leading 64 bits of a, whose length is `bits`: a 2^(64 - bits), cut to a word.
u64 top_bits(const u64* a, int bits) {
  if (bits <= 64) return a[0] << (64 - bits);
  const int word = (bits - 64) / 64, shift = (bits - 64) % 64;
  return shift ? a[word] >> shift | a[word + 1] << (64 - shift) : a[word];
}

}  // namespace

long long qv::quotient_scratch(int num_len, int den_len) { return 3ll * (num_len + den_len + 4); }

/* With num and den shifted into x and y so that q = floor(x / y) lies in [2^54, 2^56),
   q is estimated from their leading 64 bits (off by one at most) and put right against
   the remainder; a remainder left over is a sticky bit below any that rounding looks
   at, so q with it rounds as the exact quotient does. */
double qv::round_quotient(const Big& num, const Big& den, long long e, bool negative, u64* scratch) {
  const int num_bits = num.bits(), den_bits = den.bits();
  assert(den_bits > 0);
  if (num_bits == 0) return 0.0;
  const long long s = 55 + den_bits - num_bits;  // num 2^s / den in [2^54, 2^56)
  const int len = num.len + den.len + 4;
  u64 *x = scratch, *y = scratch + len, *p = scratch + 2 * len;
  const int a = shifted(num, std::max(0ll, s), x), b = shifted(den, std::max(0ll, -s), y);
  std::fill(x + a, x + len, 0);
  std::fill(y + b, y + len, 0);
  const int y_bits = den_bits + static_cast<int>(std::max(0ll, -s));
  const long double ratio = static_cast<long double>(top_bits(x, y_bits + 55)) / top_bits(y, y_bits);
  u64 q = static_cast<u64>(std::ldexp(ratio, 55));
  times(y, q, p, len);
  while (!at_least(x, p, len)) {  // q y > x
    subtract(p, y, len);
    q--;
  }
  subtract(x, p, len);
  while (at_least(x, y, len)) {
    subtract(x, y, len);
    q++;
  }
  bool sticky = false;
  for (int k = 0; k < len && !sticky; k++) sticky = x[k] != 0;
  u64 word = q | sticky;
  return round_scaled(Big{&word, 1}, e - s, negative);
}

qv::Scaled qv::scale_rows(const double* a, int n, int* low) {
  // The Hadamard bound in bits: the sum of the row lengths' logarithms, formed in
  // extended precision, whose range holds them.
  Scaled r{0, 1, false};
  for (int i = 0; i < n && !r.zero_row; i++) {
    const double* row = a + static_cast<long long>(n) * i;
    long long s;
    int e, lowest = INT_MAX;
    for (int j = 0; j < n; j++)
      if (split_binary(row[j], s, e) && e < lowest) lowest = e;
    r.zero_row = lowest == INT_MAX;
    low[i] = lowest;
    r.scale += lowest;
    long double squares = 0;
    const long double unit = r.zero_row ? 1 : std::ldexp(1.0L, -lowest);  // exact: scaled elements are in range
    for (int j = 0; j < n; j++) {
      long double v = row[j] * unit;
      squares += v * v;
    }
    r.bound += 0.5 * static_cast<double>(std::log2(squares)) * (1 + 1e-12) + 1e-9;
  }
  return r;
}

int qv::primes_for(double bound) { return static_cast<int>(std::floor((bound + 1) / kPrimeBits) + 1); }

u64 qv::PrimeRun::next() {
  if (t_ < kTable) return last_ = kPrimes[t_++];
  do last_ -= 2;
  while (!is_prime64(last_));
  return last_;
}

qv::Crt::Crt(const u64* primes, int k, bool many, u64* storage)
    : primes_(primes),
      k_(k),
      inverse_(storage),
      digit_(storage + k),
      product_{storage + 2 * k, 1},
      rest_{storage + 3 * k + 1, 1},
      fields_(many ? storage + 4 * k + 2 : nullptr),
      radix_(many ? storage + 7 * k + 2 : nullptr) {
  for (int t = 0; t < k; t++) {
    const Mont64 f(primes[t]);
    if (fields_) {
      fields_[3 * t] = f.p;
      fields_[3 * t + 1] = f.neg_inv;
      fields_[3 * t + 2] = f.r2;
    }
    u64* radix = radix_ ? radix_ + static_cast<long long>(t) * (t - 1) / 2 : nullptr;
    u64 m = f.one();
    for (int j = 0; j < t; j++) {
      const u64 p = f.to(primes[j]);
      if (radix) radix[j] = p;
      m = f.mul(m, p);
    }
    inverse_[t] = f.inverse(m);
  }
  product_.w[0] = 1;
  for (int t = 0; t < k; t++) product_.mul_add(primes[t], 0);
}

qv::Mont64 qv::Crt::field(int t) const {
  return fields_ ? Mont64(fields_[3 * t], fields_[3 * t + 1], fields_[3 * t + 2]) : Mont64(primes_[t]);
}

bool qv::Crt::rebuild(const u64* r, long long stride, Big& magnitude) const {
  // Garner: value = d0 + d1 p0 + d2 p0 p1 + ..., each digit below its prime.
  for (int t = 0; t < k_; t++) {
    const Mont64 f = field(t);
    const u64* radix = radix_ ? radix_ + static_cast<long long>(t) * (t - 1) / 2 : nullptr;
    u64 v = 0;  // d0 + d1 p0 + ... + d(t-1) p0 ... p(t-2) modulo p(t), in Montgomery form
    for (int j = t - 1; j >= 0; j--) v = f.add(f.mul(v, radix ? radix[j] : f.to(primes_[j])), f.to(digit_[j]));
    digit_[t] = f.from(f.mul(f.sub(f.to(r[t * stride]), v), inverse_[t]));
  }
  magnitude.len = 1;
  magnitude.w[0] = digit_[k_ - 1];
  for (int t = k_ - 2; t >= 0; t--) magnitude.mul_add(primes_[t], digit_[t]);
  // Above half the product means negative, of magnitude product - value.
  while (magnitude.len < product_.len) magnitude.w[magnitude.len++] = 0;
  u64 borrow = 0;
  for (int i = 0; i < product_.len; i++) {
    u128 d = static_cast<u128>(product_.w[i]) - magnitude.w[i] - borrow;
    rest_.w[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  rest_.len = product_.len;
  int i = product_.len - 1;
  while (i > 0 && magnitude.w[i] == rest_.w[i]) i--;
  const bool negative = magnitude.w[i] > rest_.w[i];
  if (negative) std::copy(rest_.w, rest_.w + rest_.len, magnitude.w);
  return negative;
}

void qv::scaled_residues(const double* a, int n, const int* low, const Mont64& f, u64* w) {
  const Pow2Mont pow2(f);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      const long long k = static_cast<long long>(n) * i + j;
      w[k] = scaled_residue(a[k], low[i], f, pow2);
    }
}
