/*
 * Gives a rank search modulo primes what it needs from written numbers: a bit bound for each row,
 * residues in float or double blocks, and bytes to hash. A begin_ method stores the modulus that
 * its residues_ partner then only reads, so it must run first, with the same prime. The small and
 * wide moduli are kept apart.
 */
#include "written_source.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "crew.h"
#include "prime_pools.h"

namespace {

// The bits of a row's largest element once scaled to integers.
int scaled_row_bits(const qv::WrittenNumber* row, int m, const qv::WrittenDigits& store) {
  // Zeros are skipped, as their exponents would lower the minimum for nothing; a row of zeros
  // gives 0. For 0.1 and 20, that is 1 · 10^-1 and 2 · 10^1, both minima are -1, so 20 counts as
  // 200: the bits of 2, plus 2, plus ceil(4.64) = 5.
  long long low2 = LLONG_MAX, low5 = LLONG_MAX;
  for (int j = 0; j < m; j++)
    if (!row[j].is_zero()) low2 = std::min<long long>(low2, row[j].e2), low5 = std::min<long long>(low5, row[j].e5);
  double most = 0;
  for (int j = 0; j < m; j++)
    if (!row[j].is_zero()) {
      // log2(5) < 2.3219281; the sum stays far within an int at the limits.
      double b =
          qv::written_bits(row[j], &store) + double(row[j].e2 - low2) + std::ceil(double(row[j].e5 - low5) * 2.3219281);
      most = std::max(most, b);
    }
  return int(most);
}

}  // namespace

int* qv::WrittenSource::row_bits() {
  if (!measured_) {
    run_crew(crew_size(double(n) * m * 16, n), [&](Crew& crew, int t) {
      int from, to;
      crew_rows(0, n, t, crew.size, from, to);
      for (int i = from; i < to; i++) bits_[i] = scaled_row_bits(x_ + (long long)i * m, m, store_);
    });
    measured_ = true;
  }
  return bits_;
}

bool qv::WrittenSource::begin_small(Field f) {
  small_ = WrittenModulus(std::uint64_t(f.p));
  WrittenNumber one{};
  one.n = 1;
  // Slot e + kTens holds 10^e, so 10^-32 is at 0 and 10^31 at 63.
  for (int e = -kTens; e < kTens; e++) {
    one.e2 = one.e5 = e;
    tens_[e + kTens] = double(small_.residue(one, nullptr));
  }
  one.e2 = 32, one.e5 = 0;
  two32_ = double(small_.residue(one, nullptr));
  return true;
}

void qv::WrittenSource::residues_small(int from, int to, Field f, float* w) const {
  const long long p = (long long)f.p;
  for (long long k = (long long)from * m; k < (long long)to * m; k++) {
    const WrittenNumber& x = x_[k];
    double r;
    // Equal exponents mean a plain power of ten, which the table covers; other numbers need the
    // general residue.
    if (!x.wide && x.e2 == x.e5 && x.e5 > -kTens && x.e5 < kTens) {
      // In doubles, every step within 2^52: mod_small's range.
      r = x.n < (1ull << 52) ? mod_small(double(x.n), f)
                             : mod_small(mod_small(double(x.n >> 32), f) * two32_ + double(x.n & 0xffffffffu), f);
      if (x.e5 != 0) r = mod_small(r * tens_[x.e5 + kTens], f);
      if (x.negative) r = -r;
    } else {
      r = double(small_.residue(x, &store_));
      // Centred around zero: modulo 7, a residue of 5 becomes -2.
      if (r > double(p / 2)) r -= double(p);
    }
    w[k] = float(r);
  }
}

bool qv::WrittenSource::begin_wide(Field f) {
  wide_ = WrittenModulus(std::uint64_t(f.p));
  return true;
}

void qv::WrittenSource::residues_wide(int from, int to, Field f, WideBlock b) const {
  const long long p = (long long)f.p;
  for (int i = from; i < to; i++) {
    double* row = b.w + (long long)i * b.stride;
    for (int j = 0; j < m; j++) {
      long long r = (long long)wide_.residue(x_[(long long)i * m + j], &store_);
      row[j] = double(r > p / 2 ? r - p : r);
    }
    // Columns past m are padding up to the stride and must hold zeros, not leftovers.
    for (long long j = m; j < b.stride; j++) row[j] = 0;
  }
}

// Each element as its sign, kind, exponents and significand (for a wide one, its digits).
void qv::WrittenSource::digest(long long from, long long to, Sha256& h) const {
  for (long long k = from; k < to; k++) {
    const WrittenNumber& x = x_[k];
    std::int32_t head[4] = {std::int32_t(x.e2), std::int32_t(x.e5), std::int32_t(x.negative | x.wide << 1 | x.hex << 2),
                            0};
    // A wide number's n is only an offset in the store, so its digits are hashed instead, with
    // their count in the head to mark where they end.
    if (!x.wide) {
      h.add(head, sizeof head);
      h.add(&x.n, sizeof x.n);
      continue;
    }
    int count;
    const unsigned char* d = store_.digits(x, count);
    head[3] = count;
    h.add(head, sizeof head);
    h.add(d, std::size_t(count));
  }
}
