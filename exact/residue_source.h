/* What the exact rank's search needs of a matrix, whatever holds it: its residues
   modulo a prime of either pool (below 2^23 for the first, between 2^49 and 2^50 for the
   draws), a bound on its rows once scaled to integers, and its
   contents for the hash that seeds the draws. The stored doubles (and their narrowed
   copies) are one source, numbers as written another. Internal. */
#ifndef QUORVEL_RESIDUE_SOURCE_H
#define QUORVEL_RESIDUE_SOURCE_H

#include <cstdint>

#include "rank_mod.h"
#include "rank_mod50.h"
#include "sha256.h"
#include "word_arith.h"

namespace qv {

class ResidueSource {
 public:
  ResidueSource(int rows, int cols) : n(rows), m(cols) {}
  virtual ~ResidueSource() = default;

  const int n, m;

  /* Per row, the bits of its largest element once the row is scaled to integers by a
     factor that changes no rank modulo the primes drawn; measured on the first call. The
     caller may reorder the array. */
  virtual int* row_bits() = 0;

  /* A bound in bits on the integers whose residues the source gives (each below 2^bits
     in magnitude), or -1 where they need not be integers; measured as row_bits is. */
  virtual int value_bits() { return -1; }
  /* Where value_bits() is within 52: rows [from, to) as those integers into b (n x m,
     padding zeroed); threads call it for disjoint rows. */
  virtual void integers(int from, int to, WideBlock b) const { (void)from, (void)to, (void)b; }

  /* Prepares residues modulo f.p, a prime of pool A; false when its storage is refused. */
  virtual bool begin_small(Field f) = 0;
  /* Rows [from, to) modulo f.p as floats within p/2 + 2 of zero into w (n x m, row by
     row); threads call it for disjoint rows after begin_small. */
  virtual void residues_small(int from, int to, Field f, float* w) const = 0;

  /* Prepares residues modulo f.p, a prime of the wide pool; false when its storage is
     refused. */
  virtual bool begin_wide(Field f) = 0;
  /* Rows [from, to) modulo f.p, each within p of zero, into b (n x m, padding zeroed);
     threads call it for disjoint rows after begin_wide. */
  virtual void residues_wide(int from, int to, Field f, WideBlock b) const = 0;

  /* Elements [from, to) in row-major order into the hash; threads call it for disjoint
     ranges. Equal contents must give equal bytes. */
  virtual void digest(long long from, long long to, Sha256& h) const = 0;
};

}  // namespace qv

#endif
