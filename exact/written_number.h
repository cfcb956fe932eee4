/* A number as written, kept exactly: ±N · 2^e2 · 5^e5, N the integer of its significant
   digits. A decimal d.ddd·10^E has e2 = e5 = E - (digits after the point), a hexadecimal
   float h.hhh·2^P has e2 = P - 4·(digits after the point) and e5 = 0; leading and
   trailing zeros of the significand are dropped into the exponent. So 0.1 is 1 · 10^-1,
   1e-400 is 1 · 10^-400 (non-zero, though its double is 0), and integers are
   themselves. A significand of more than 19 decimal (16 hexadecimal) digits is kept,
   digit by digit, in a WrittenDigits store.

   The syntax is that of "%lf" without its leading blanks: an optional sign, then a
   decimal significand with an optional exponent (e or E), or 0x / 0X and a hexadecimal
   significand with an optional binary exponent (p or P); "inf", "infinity" and "nan"
   (with an optional parenthesised tail) in any case are numbers that are not finite.
   The exact rank of written numbers uses it, and so may any reader of decimal files.
   Internal. */
#ifndef QUORVEL_WRITTEN_NUMBER_H
#define QUORVEL_WRITTEN_NUMBER_H

#include <cstdint>

#include "heap.h"

namespace qv {

/* Within these a number is kept; beyond them it is refused as out of range. */
constexpr int kWrittenMostDigits = 1000000;     // significant digits of N
constexpr int kWrittenExponentLimit = 4000000;  // |e2| and |e5|

/* 16 bytes, so that a matrix of them costs twice its doubles; all zero is the number 0. */
struct WrittenNumber {
  std::uint64_t n;  // N; for a wide one, its offset in the digit store
  std::int64_t e2 : 25, e5 : 25;
  std::uint64_t negative : 1, wide : 1, hex : 1;

  bool is_zero() const { return !wide && n == 0; }
};

enum class Written { number, not_a_number, not_finite, out_of_range };

/* Reads [begin, end) as one number and nothing else; with a null end, the text up to its
   NUL. For a wide significand x.wide is set and its digits are still in the text:
   keep_digits copies them. */
Written scan_written(const char* begin, const char* end, WrittenNumber& x);

/* The digits of wide significands, each as a count (4 bytes) and its digit values. */
class WrittenDigits {
 public:
  /* For x, scanned as wide from [begin, end) (end null: up to the NUL): stores its digits and sets x.n to them.
     false when the store cannot grow. */
  bool keep_digits(const char* begin, const char* end, WrittenNumber& x);
  /* The digit values of a wide number, most significant first, and their count. */
  const unsigned char* digits(const WrittenNumber& x, int& count) const;

 private:
  Block<unsigned char> bytes_;
  long long size_ = 0, capacity_ = 0;
};

/* A bound on the bits of N: N < 2^bits. */
int written_bits(const WrittenNumber& x, const WrittenDigits* store);

/* Residues of written numbers modulo one prime 5 < p < 2^62; negative powers of 2 and 5
   are powers of their inverses. Holds no storage. */
class WrittenModulus {
 public:
  explicit WrittenModulus(std::uint64_t p);
  /* x · 2^-shift2 · 5^-shift5 modulo p, in [0, p); store may be null when x is not wide. */
  std::uint64_t residue(const WrittenNumber& x, const WrittenDigits* store, int shift2 = 0, int shift5 = 0) const;

 private:
  std::uint64_t mul(std::uint64_t a, std::uint64_t b) const {
    return small_ ? a * b % p_ : std::uint64_t((unsigned __int128)a * b % p_);
  }
  std::uint64_t power(int base, long long e) const;  // base 0: 2, 1: 5
  std::uint64_t significand(const WrittenNumber& x, const WrittenDigits* store) const;

  static constexpr int kTable = 64;  // powers 2^e and 5^e for -kTable <= e < kTable at hand
  std::uint64_t p_;
  bool small_;  // p < 2^32: products fit a word
  std::uint64_t up_[2][kTable], down_[2][kTable + 1];
};

}  // namespace qv

#endif
