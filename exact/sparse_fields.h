/* The fields the sparse rank works in, and the laid-out cells as values of one: what the
   elimination, the kernel it leaves and the exact check of that kernel share. Internal
   to the library. */
#ifndef QUORVEL_SPARSE_FIELDS_H
#define QUORVEL_SPARSE_FIELDS_H

#include <cstdint>
#include <cstdlib>

#include "sparse_layout.h"
#include "word_arith.h"

namespace qv::sparse {

// A prime of pool A: residues in 32-bit words, products below 2^46 reduced through the
// prime's reciprocal in doubles (the quotient is off by at most one).
struct SmallField {
  using Value = std::uint32_t;
  long long p;
  double inv;
  explicit SmallField(long long prime) : p(prime), inv(1.0 / double(prime)) {}
  Value mul(Value a, Value b) const {
    std::uint64_t x = std::uint64_t(a) * b;
    long long r = (long long)(x - std::uint64_t(double(x) * inv) * std::uint64_t(p));
    return Value(r < 0 ? r + p : r >= p ? r - p : r);
  }
  Value sub(Value a, Value b) const { return a >= b ? a - b : Value(a + p - b); }
  // x mod p for x below 2^62: the quotient through the reciprocal is off by at most two,
  // which a second step takes up.
  Value reduce(std::uint64_t x) const {
    long long r = (long long)(x - std::uint64_t(double(x) * inv) * std::uint64_t(p));
    r -= (long long)(double(r) * inv) * p;
    return Value(r < 0 ? r + p : r >= p ? r - p : r);
  }
  Value inverse(Value a) const {
    long long t = 0, next_t = 1, r = p, next_r = a;
    while (next_r != 0) {
      long long q = r / next_r, t2 = t - q * next_t, r2 = r - q * next_r;
      t = next_t, next_t = t2, r = next_r, next_r = r2;
    }
    return Value(t < 0 ? t + p : t);
  }
  Value from_plain(std::uint64_t x) const { return Value(x); }  // x < p
  std::uint64_t prime() const { return std::uint64_t(p); }
};

// A prime of pool B, or any odd prime below 2^62: Montgomery form on 64-bit words.
struct LargeField {
  using Value = std::uint64_t;
  qv::Mont64 f;
  explicit LargeField(long long prime) : f(std::uint64_t(prime)) {}
  Value mul(Value a, Value b) const { return f.mul(a, b); }
  Value sub(Value a, Value b) const { return f.sub(a, b); }
  Value inverse(Value a) const { return f.inverse(a); }
  Value from_plain(std::uint64_t x) const { return f.to(x); }
  std::uint64_t prime() const { return f.p; }
};

// The cells of the scaled rows modulo the field's prime: each the sum of its entries,
// entry k taken as s * 2^(twos - the row's) * 5^(fives - the row's).
template <class F>
class CellValues {
 public:
  using Value = typename F::Value;
  static constexpr int kSpan = 2200;  // powers of 2 and 5 kept in a table

  CellValues(const SparseInput& in, const Layout& l, const F& f) : in_(in), l_(l), f_(f) {}
  ~CellValues() { std::free(table_), std::free(plain_); }

  // False without storage.
  bool make() {
    table_ = take<Value>(2ll * kSpan);
    plain_ = take<std::uint64_t>(in_.count);
    if (!table_ || !plain_) return false;
    in_.values.residues(in_.values.data, 0, in_.count, f_.prime(), plain_);
    Value* pow2 = table_;
    Value* pow5 = table_ + kSpan;
    pow2[0] = pow5[0] = f_.from_plain(1);
    for (int d = 1; d < kSpan; d++) {
      pow2[d] = f_.mul(pow2[d - 1], f_.from_plain(2));
      pow5[d] = f_.mul(pow5[d - 1], f_.from_plain(5));
    }
    return true;
  }

  // Cell c, of row i.
  Value at(long long c, int i) const {
    Value sum = 0;
    for (long long t = l_.cell_first[c]; t < l_.cell_first[c + 1]; t++) {
      long long k = l_.order[t];
      int twos, fives;
      double size;
      in_.values.split(in_.values.data, k, &twos, &fives, &size);
      Value v = f_.from_plain(plain_[k]);
      if (twos != l_.twos[i]) v = f_.mul(v, power(table_, 2, twos - l_.twos[i]));
      if (fives != l_.fives[i]) v = f_.mul(v, power(table_ + kSpan, 5, fives - l_.fives[i]));
      sum = f_.sub(sum, f_.sub(0, v));
    }
    return sum;
  }

 private:
  const SparseInput& in_;
  const Layout& l_;
  F f_;
  Value* table_ = nullptr;
  std::uint64_t* plain_ = nullptr;

  Value power(const Value* table, int base, int e) const {
    if (e < kSpan) return table[e];
    Value r = f_.from_plain(1), x = f_.from_plain(std::uint64_t(base));
    for (; e; e >>= 1, x = f_.mul(x, x))
      if (e & 1) r = f_.mul(r, x);
    return r;
  }
};

}  // namespace qv::sparse

#endif
