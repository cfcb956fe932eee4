#include "stored_source.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "crew.h"
#include "prime_pools.h"
#include "row_bound.h"

namespace {

using qv::Field;

constexpr int kExpSpan = 1074 + 1023 + 1;  // exponents of odd significands: 2^-1074 .. 2^1023

// Rows [from, to) of the scaled rows modulo p, as floats.
void residues(const double* a, int m, int from, int to, const int* low, const double* pow2, Field f, float* w) {
  long long p = (long long)f.p;
  assert(p > qv::kPrimeFloor && p < qv::kPrimeTop && from <= to);
  for (int i = from; i < to; i++)
    for (long long k = (long long)i * m; k < (long long)(i + 1) * m; k++) {
      long long s;
      int e;
      if (!qv::split_binary(a[k], s, e)) {
        w[k] = 0;
        continue;
      }
      // Within 2^52 for mod_small: p * 2^30 lies between 2^52 and 2^53.
      if (s > 1ll << 52) s -= p << 30;
      if (s < -(1ll << 52)) s += p << 30;
      w[k] = float(qv::mod_small(qv::mod_small(double(s), f) * pow2[e - low[i]], f));
    }
}

template <class T>
void residues(const T* a, int m, int from, int to, const int*, const double*, Field f, float* w) {
  for (long long k = (long long)from * m; k < (long long)to * m; k++) w[k] = float(qv::mod_small(double(a[k]), f));
}

const bool kFma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

}  // namespace

qv::StoredSource::StoredSource(Elements src, int n, int m, int* low, int* bits)
    : ResidueSource(n, m), src_(src), low_(low), bits_(bits) {
  if (src.width == 8) measure();
}

void qv::StoredSource::measure() {
  run_crew(crew_size(double(n) * m * 16, n), [&](Crew& crew, int t) {
    int from, to;
    crew_rows(0, n, t, crew.size, from, to);
    with_elements(src_, [&](auto* e) { row_scales(e + (long long)from * m, to - from, m, low_ + from, bits_ + from); });
  });
  measured_ = true;
}

int* qv::StoredSource::row_bits() {
  if (!measured_) measure();
  return bits_;
}

// Doubles give the residues of their scaled rows; integers their own, whatever their
// scale, within their width.
int qv::StoredSource::value_bits() {
  if (src_.width != 8) return 8 * src_.width;
  const int* bits = row_bits();
  int most = 0;
  for (int i = 0; i < n; i++) most = std::max(most, bits[i]);
  return most;
}

void qv::StoredSource::integers(int from, int to, WideBlock b) const {
  with_elements(src_, [&](auto* a) {
    for (int i = from; i < to; i++) {
      double* row = b.w + (long long)i * b.stride;
      // 2^-low in two exact factors, each within the doubles' range; the product, an
      // integer, is exact at every step.
      const int half = src_.width == 8 ? -low_[i] / 2 : 0;
      const double f1 = std::ldexp(1.0, half), f2 = std::ldexp(1.0, src_.width == 8 ? -low_[i] - half : 0);
      for (int j = 0; j < m; j++) row[j] = double(a[(long long)i * m + j]) * f1 * f2;
      for (long long j = m; j < b.stride; j++) row[j] = 0;
    }
  });
}

bool qv::StoredSource::begin_small(Field f) {
  if (!pow2_) pow2_ = zalloc_block<double>(kExpSpan);
  if (!pow2_) return false;
  pow2_[0] = 1;
  for (int d = 1; d < kExpSpan; d++) pow2_[d] = mod_small(2 * pow2_[d - 1], f);
  return true;
}

void qv::StoredSource::residues_small(int from, int to, Field f, float* w) const {
  with_elements(src_, [&](auto* a) { residues(a, m, from, to, low_, pow2_.get(), f, w); });
}

bool qv::StoredSource::begin_wide(Field f) {
  if (!pow2_) pow2_ = zalloc_block<double>(kExpSpan);
  if (!pow2_) return false;
  pow2_[0] = 1;
  for (int d = 1; d < kExpSpan; d++) {
    double x = 2 * pow2_[d - 1];
    pow2_[d] = x > f.p / 2 ? x - f.p : x < -f.p / 2 ? x + f.p : x;
  }
  return true;
}

void qv::StoredSource::residues_wide(int from, int to, Field f, WideBlock b) const {
  (kFma ? residues50_fma : residues50_generic)(src_.a, src_.width, from, to, low_, pow2_.get(), f, b);
}

// Every element's bits as a double, whatever the width it is kept in, so that a narrowed
// copy draws the primes of its doubles.
void qv::StoredSource::digest(long long from, long long to, Sha256& h) const {
  with_elements(src_, [&](auto* a) {
    double buffer[64];
    for (long long k = from; k < to; k += 64) {
      int len = int(std::min<long long>(64, to - k));
      for (int i = 0; i < len; i++) buffer[i] = double(a[k + i]);
      h.add(buffer, len * sizeof(double));
    }
  });
}
