#include "written_number.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "char_class.h"

namespace {

using qv::Written;
using qv::WrittenNumber;

int lower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Whether p is inside the text: before end, or, with no end, before the NUL. Each use
// reads p[0] only once the characters before it were found to be part of a number.
bool more(const char* p, const char* end) { return end ? p < end : *p != 0; }

// Whether [p, end) starts with the lower-case word w, in any case; p moves past it.
bool take_word(const char*& p, const char* end, const char* w) {
  std::size_t len = std::strlen(w);
  for (std::size_t k = 0; k < len; k++)
    if (!more(p + k, end) || lower(p[k]) != w[k]) return false;
  p += len;
  return true;
}

// "inf", "infinity", "nan", "nan(chars)", as strtod takes them.
Written not_finite_word(const char* p, const char* end) {
  if (take_word(p, end, "inf")) {
    take_word(p, end, "inity");
    return more(p, end) ? Written::not_a_number : Written::not_finite;
  }
  if (take_word(p, end, "nan")) {
    if (more(p, end) && *p == '(') {
      for (p++; more(p, end) && (qv::is_digit(*p) || (lower(*p) >= 'a' && lower(*p) <= 'z') || *p == '_'); p++) {
      }
      if (!more(p, end) || *p != ')') return Written::not_a_number;
      p++;
    }
    return more(p, end) ? Written::not_a_number : Written::not_finite;
  }
  return Written::not_a_number;
}

int digit_value(char c, bool hex) {
  if (qv::is_digit(c)) return c - '0';
  if (!hex) return -1;
  int l = lower(c);
  return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// Where the significand's digits are: [begin, end) holds digits and at most one point.
// Its value while it fits 64 bits: n, the digits from the first non-zero one to the last.
struct Significand {
  const char *begin, *end;
  long long digits = 0, before_point = 0;  // digits in all, before the point
  long long first = -1, last = -1;         // indices of the first and last non-zero digit
  std::uint64_t n = 0;
  int kept = 0;  // digits in n
};

bool scan_significand(const char*& p, const char* end, bool hex, Significand& s) {
  s.begin = p;
  bool point = false;
  const int base = hex ? 16 : 10, fits = hex ? 16 : 19;
  for (; more(p, end); p++) {
    if (*p == '.' && !point) {
      point = true;
      s.before_point = s.digits;
      continue;
    }
    int v = digit_value(*p, hex);
    if (v < 0) break;
    if (v != 0) {
      // The zeros since the last non-zero digit join n with this one, while they fit.
      const long long join = s.first < 0 ? 1 : s.digits - s.last;
      if (s.first < 0) s.first = s.digits;
      if (s.kept + join <= fits) {
        for (long long k = 1; k < join; k++) s.n *= base;
        s.n = s.n * base + std::uint64_t(v);
      }
      s.kept = int(std::min<long long>(s.kept + join, fits + 1));
      s.last = s.digits;
    }
    s.digits++;
  }
  if (!point) s.before_point = s.digits;
  s.end = p;
  return s.digits > 0;
}

// The exponent after e or p, saturated far beyond the limit; false when none is there.
bool scan_exponent(const char*& p, const char* end, long long& e) {
  bool negative = false;
  if (more(p, end) && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (!more(p, end) || !qv::is_digit(*p)) return false;
  e = 0;
  for (; more(p, end) && qv::is_digit(*p); p++) e = std::min(e * 10 + (*p - '0'), 1ll << 40);
  if (negative) e = -e;
  return true;
}

// Calls f(value) for the significant digits of s, most significant first.
template <class F>
void for_each_digit(const Significand& s, bool hex, const F& f) {
  long long k = 0;
  for (const char* c = s.begin; c < s.end && k <= s.last; c++) {
    if (*c == '.') continue;
    if (k >= s.first) f(digit_value(*c, hex));
    k++;
  }
}

}  // namespace

Written qv::scan_written(const char* begin, const char* end, WrittenNumber& x) {
  const char* p = begin;
  std::memset(&x, 0, sizeof x);
  bool negative = false;
  if (more(p, end) && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (more(p, end) && (lower(*p) == 'i' || lower(*p) == 'n')) return not_finite_word(p, end);
  const bool hex = more(p, end) && p[0] == '0' && more(p + 1, end) && lower(p[1]) == 'x' && more(p + 2, end) &&
                   (digit_value(p[2], true) >= 0 || (p[2] == '.' && more(p + 3, end) && digit_value(p[3], true) >= 0));
  if (hex) p += 2;
  Significand s;
  if (!scan_significand(p, end, hex, s)) return Written::not_a_number;
  long long exponent = 0;
  if (more(p, end) && lower(*p) == (hex ? 'p' : 'e')) {
    p++;
    if (!scan_exponent(p, end, exponent)) return Written::not_a_number;
  }
  if (more(p, end)) return Written::not_a_number;
  if (std::llabs(exponent) > kWrittenExponentLimit) return Written::out_of_range;
  if (s.first < 0) return Written::number;  // zero, of either sign
  const long long count = s.last - s.first + 1;
  if (count > kWrittenMostDigits) return Written::out_of_range;
  // The value is N times the base to the power of the last significant digit's place.
  const long long place = s.before_point - 1 - s.last;
  const long long e = hex ? exponent + 4 * place : exponent + place;
  if (std::llabs(e) > kWrittenExponentLimit) return Written::out_of_range;
  x.negative = negative;
  x.hex = hex;
  x.e2 = e;
  x.e5 = hex ? 0 : e;
  if (count > (hex ? 16 : 19)) {
    x.wide = 1;
    return Written::number;
  }
  x.n = s.n;
  return Written::number;
}

bool qv::WrittenDigits::keep_digits(const char* begin, const char* end, WrittenNumber& x) {
  assert(x.wide);
  const char* p = begin;
  if (more(p, end) && (*p == '+' || *p == '-')) p++;
  if (x.hex) p += 2;
  Significand s;
  scan_significand(p, end, x.hex, s);
  const int count = int(s.last - s.first + 1);
  const long long need = size_ + 4 + count;
  if (need > capacity_) {
    long long grown = std::max(need, 2 * capacity_ + 4096);
    Block<unsigned char> bigger = zalloc_block<unsigned char>(grown);
    if (!bigger) return false;
    if (size_) std::memcpy(bigger.get(), bytes_.get(), std::size_t(size_));
    bytes_ = std::move(bigger);
    capacity_ = grown;
  }
  unsigned char* out = bytes_.get() + size_;
  std::memcpy(out, &count, 4);
  out += 4;
  for_each_digit(s, x.hex, [&](int v) { *out++ = (unsigned char)v; });
  x.n = std::uint64_t(size_);
  size_ = need;
  return true;
}

const unsigned char* qv::WrittenDigits::digits(const WrittenNumber& x, int& count) const {
  assert(x.wide && (long long)x.n + 4 <= size_);
  std::memcpy(&count, bytes_.get() + x.n, 4);
  return bytes_.get() + x.n + 4;
}

int qv::written_bits(const WrittenNumber& x, const WrittenDigits* store) {
  if (!x.wide) return x.n == 0 ? 0 : 64 - __builtin_clzll(x.n);
  int count;
  store->digits(x, count);
  // log2(10) < 3.3219281: an upper bound for every count within the limit.
  return x.hex ? 4 * count : int(std::ceil(count * 3.3219281));
}

qv::WrittenModulus::WrittenModulus(std::uint64_t p) : p_(p), small_(p < (1ull << 32)) {
  assert(p > 5 && p % 2 == 1 && p < (1ull << 62));
  // 2^-1 is (p + 1) / 2; 5^-1 by Fermat, 5^(p-2).
  std::uint64_t inv5 = 1, x = 5;
  for (std::uint64_t e = p - 2; e; e >>= 1, x = mul(x, x))
    if (e & 1) inv5 = mul(inv5, x);
  const std::uint64_t bases[2] = {2, 5}, inverses[2] = {(p + 1) / 2, inv5};
  for (int b = 0; b < 2; b++) {
    up_[b][0] = down_[b][0] = 1;
    for (int e = 1; e < kTable; e++) up_[b][e] = mul(up_[b][e - 1], bases[b]);
    for (int e = 1; e <= kTable; e++) down_[b][e] = mul(down_[b][e - 1], inverses[b]);
  }
}

std::uint64_t qv::WrittenModulus::power(int base, long long e) const {
  if (e >= 0 && e < kTable) return up_[base][e];
  if (e < 0 && e >= -kTable) return down_[base][-e];
  // Beyond the tables: by squaring, from the power of one step.
  std::uint64_t r = 1, x = e >= 0 ? up_[base][1] : down_[base][1];
  for (unsigned long long k = std::uint64_t(e >= 0 ? e : -e); k; k >>= 1, x = mul(x, x))
    if (k & 1) r = mul(r, x);
  return r;
}

std::uint64_t qv::WrittenModulus::significand(const WrittenNumber& x, const WrittenDigits* store) const {
  if (!x.wide) return x.n % p_;
  int count;
  const unsigned char* d = store->digits(x, count);
  // Horner's rule in runs of digits that fit 60 bits: 15 hexadecimal or 18 decimal.
  const int run = x.hex ? 15 : 18;
  unsigned __int128 r = 0;
  for (int k = 0; k < count; k += run) {
    const int len = std::min(run, count - k);
    std::uint64_t chunk = 0, scale = 1;
    for (int j = 0; j < len; j++) chunk = chunk * (x.hex ? 16 : 10) + d[k + j], scale *= x.hex ? 16 : 10;
    r = (r * scale + chunk) % p_;
  }
  return std::uint64_t(r);
}

std::uint64_t qv::WrittenModulus::residue(const WrittenNumber& x, const WrittenDigits* store, int shift2,
                                          int shift5) const {
  if (x.is_zero()) return 0;
  std::uint64_t r = significand(x, store);
  const long long d2 = (long long)x.e2 - shift2, d5 = (long long)x.e5 - shift5;
  if (d2 != 0) r = mul(r, power(0, d2));
  if (d5 != 0) r = mul(r, power(1, d5));
  return x.negative && r != 0 ? p_ - r : r;
}
