/* Written numbers (written_number.h) as a source of residues for the exact rank. Each
   row is scaled to integers by 2^-low2 · 5^-low5, the lowest powers among its non-zero
   elements, for the bound alone; the residues need no scale, since 2 and 5 are units
   modulo every prime drawn. Internal. */
#ifndef QUORVEL_WRITTEN_SOURCE_H
#define QUORVEL_WRITTEN_SOURCE_H

#include "residue_source.h"
#include "written_number.h"

namespace qv {

class WrittenSource final : public ResidueSource {
 public:
  /* x: n x m numbers row by row, their wide digits in store; bits: n ints, the caller's. */
  WrittenSource(const WrittenNumber* x, const WrittenDigits& store, int n, int m, int* bits)
      : ResidueSource(n, m), x_(x), store_(store), bits_(bits) {}

  int* row_bits() override;
  bool begin_small(Field f) override;
  void residues_small(int from, int to, Field f, float* w) const override;
  bool begin_wide(Field f) override;
  void residues_wide(int from, int to, Field f, WideBlock b) const override;
  void digest(long long from, long long to, Sha256& h) const override;

 private:
  const WrittenNumber* x_;
  const WrittenDigits& store_;
  int* bits_;
  bool measured_ = false;
  WrittenModulus small_{7};  // the prime in hand of pool A, from begin_small
  WrittenModulus wide_{7};   // and of the wide pool, from begin_wide
  // Its residues of 10^e for |e| < kTens and of 2^32, as doubles: the common decimals
  // take no integer division.
  static constexpr int kTens = 32;
  double tens_[2 * kTens], two32_ = 0;
};

}  // namespace qv

#endif
