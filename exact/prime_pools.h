/* The rank modulo the first prime (below 2^23), with residues in floats and the vector
   kernels (rank_mod.h), by a crew; the draws' primes are certificate.h's. Internal. */
#ifndef QUORVEL_PRIME_POOLS_H
#define QUORVEL_PRIME_POOLS_H

#include <cstdint>

#include "rank_mod.h"
#include "residue_source.h"

namespace qv {

inline Field small_field(long long p) { return {double(p), 1.0 / double(p)}; }

/* x mod f.p, within p/2 + 2 of zero, for |x| <= 2^52. */
inline double mod_small(double x, Field f) {
  const double round = 6755399441055744.0;
  double q = (x * f.inv + round) - round;
  return x - q * f.p;
}

/* Rank of the source modulo p < 2^23, with w (n x m floats) and, from kPanelCopyColumns
   columns, panel (n x kPanel doubles) as workspace; -1 when the source's own storage is
   refused. rows (n) and cols (min(n, m)) receive the pivots: rows a permutation of
   0 .. n-1 whose first `rank` entries are the pivot rows, cols the pivot columns.
   exchanged (min(n, m), or null) receives what multipliers_in_order needs. */
constexpr int kPanelCopyColumns = 128;  // the panel copy is then at most half the matrix
int rank_mod_small(ResidueSource& src, long long p, float* w, double* panel, int* rows, int* cols,
                   int* exchanged = nullptr);

/* After rank_mod_small gave rank r, w holds the LU factors of the rows in the order of
   `rows`, but for the panel copy's exchanges that the earlier panels' columns did not
   see; this makes them, so that row i of w holds L[i][s] at column cols[s] for s < min(i,
   r), with L[i][i] = 1 implied. At most one pass over w, for the ranks below full. */
void multipliers_in_order(float* w, int m, int r, const int* cols, const int* exchanged);

/* The rank of rows x cols residues already in w (within p/2 + 2 of zero) modulo p < 2^23,
   w left in echelon form, its pivot rows first, with their columns in pivot_cols
   (min(rows, cols)); -1 without storage. */
int echelon_mod_small(long long p, float* w, int rows, int cols, int* pivot_cols);

}  // namespace qv

#endif
