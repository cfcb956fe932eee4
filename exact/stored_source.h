/* The stored doubles, or their narrowed integer copies, as a source of residues for the
   exact rank. Each row of doubles is scaled by 2^-low, its lowest binary exponent, to
   integers; integers keep their scale. Internal. */
#ifndef QUORVEL_STORED_SOURCE_H
#define QUORVEL_STORED_SOURCE_H

#include "elements.h"
#include "heap.h"
#include "residue_source.h"

namespace qv {

class StoredSource final : public ResidueSource {
 public:
  /* low and bits: n ints each, the caller's. Doubles have their scales measured now,
     since every residue needs them; integers only when the bound is asked for. */
  StoredSource(Elements src, int n, int m, int* low, int* bits);

  int* row_bits() override;
  int value_bits() override;
  void integers(int from, int to, WideBlock b) const override;
  bool begin_small(Field f) override;
  void residues_small(int from, int to, Field f, float* w) const override;
  bool begin_wide(Field f) override;
  void residues_wide(int from, int to, Field f, WideBlock b) const override;
  void digest(long long from, long long to, Sha256& h) const override;

 private:
  void measure();

  Elements src_;
  int* low_;
  int* bits_;
  bool measured_ = false;
  Block<double> pow2_;  // 2^d modulo the prime in hand, over the span of exponents
};

}  // namespace qv

#endif
