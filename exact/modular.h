/* What the exact determinant and the exact inverse share: rows scaled to integers and
   the Hadamard bound of the square block, the primes below 2^62 they work modulo,
   Chinese remaindering of residues to a signed big integer, and the rounding of a big
   integer, or of a quotient of two, times a power of two to the nearest double.
   Internal.

   Every finite double is an integer times a power of two, so each row, scaled by the
   power of its lowest element, is a row of integers. Any minor of those rows, the
   determinant and every cofactor, is below the product of the row lengths (each at
   least 1), and residues modulo primes whose product exceeds twice that bound fix it
   with its sign: the value is certain, not probable. */
#ifndef QUORVEL_MODULAR_H
#define QUORVEL_MODULAR_H

#include <cstdint>

#include "word_arith.h"

namespace qv {

using u64 = std::uint64_t;

/* Non-negative integers in 64-bit words, least significant first; w has room for what
   is put there. */
struct Big {
  u64* w;
  int len;
  void mul_add(u64 m, u64 a);  // *this = *this * m + a
  int bits() const;
  bool bit(long long i) const;
  bool any_below(long long i) const;           // a set bit below position i
  u64 field(long long from, int count) const;  // count <= 53 bits from position from
};

/* |x| * 2^e rounded to the nearest double, ties to even, overflow to an infinity and
   underflow through the subnormals to zero as IEEE arithmetic rounds; the sign of
   negative. */
double round_scaled(const Big& x, long long e, bool negative);

/* num / den * 2^e (den > 0) rounded the same way, +0.0 for num = 0; scratch holds
   quotient_scratch(num.len, den.len) words. */
double round_quotient(const Big& num, const Big& den, long long e, bool negative, u64* scratch);
long long quotient_scratch(int num_len, int den_len);

/* The row scales of the n x n block a: low[i] the lowest binary exponent in row i. */
struct Scaled {
  long long scale;  // the sum of the row scales: det(a) = det(scaled rows) * 2^scale
  double bound;     // log2 of twice the Hadamard bound of the scaled rows, rounded up
  bool zero_row;
};
Scaled scale_rows(const double* a, int n, int* low);

/* Primes whose product exceeds 2^bound: each adds more than 61 bits. */
int primes_for(double bound);

/* The primes below 2^62 in descending order, from the largest. */
class PrimeRun {
 public:
  u64 next();

 private:
  int t_ = 0;
  u64 last_ = 0;
};

/* Chinese remaindering over k primes (Garner's mixed radix): set up once, then any
   number of values. storage holds words(k, many) words; primes must outlive it. For many
   values each prime's constants and the primes' residues modulo one another are tabled
   (k^2 / 2 words); for one they are formed as needed, in 4 k words. */
class Crt {
 public:
  static constexpr long long words(int k, bool many) {
    return 4ll * k + 2 + (many ? 3ll * k + static_cast<long long>(k) * (k - 1) / 2 : 0);
  }
  Crt(const u64* primes, int k, bool many, u64* storage);
  /* The value below half the product in magnitude whose residues are r[t * stride],
     into magnitude (room for k + 1 words); true when it is negative. */
  bool rebuild(const u64* r, long long stride, Big& magnitude) const;
  int count() const { return k_; }

 private:
  const u64* primes_;
  int k_;
  u64* inverse_;                // of p0 ... p(t-1) modulo p(t), in Montgomery form
  u64* digit_;                  // scratch: the mixed-radix digits
  mutable Big product_, rest_;  // the product; scratch for product - value
  u64* fields_;                 // each prime's Montgomery constants, three words apiece; or null
  u64* radix_;                  // p(j) mod p(t) in Montgomery form, j < t, row t at t (t - 1) / 2; or null
  Mont64 field(int t) const;
};

/* The n x n scaled rows of a modulo f.p, in Montgomery form, into w. */
void scaled_residues(const double* a, int n, const int* low, const Mont64& f, u64* w);

}  // namespace qv

#endif
