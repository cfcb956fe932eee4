/* Rank of a block of residues modulo one prime below 2^23, by a crew of threads that
   share the block. Internal to the exact rank; built twice (rank_mod.inc), once for
   AVX2 with FMA and once for any x86-64, and chosen at run time. */
#ifndef QUORVEL_RANK_MOD_H
#define QUORVEL_RANK_MOD_H

#include "crew.h"

namespace qv {

// Residues are integers held in floats, each within p/2 + 2 of zero, so exact; they are
// worked on in doubles. With p < 2^23 a product of two is below 2^45, and a reduced
// value plus kPanel products stays below 2^52, where mod_p is exact.
constexpr long long kPrimeTop = 1ll << 23, kPrimeFloor = 1ll << 22;
constexpr int kPanel = 64;  // columns eliminated before the rows below are updated

struct Field {
  double p, inv;
};

/* The crew of one elimination, and what its first thread tells the others. */
struct PanelCrew : Crew {
  int piv[kPanel] = {};  // the pivot columns of the panel in hand
  int pivot = 0;         // the row of the current column's pivot, n for none
  double inv = 0;        // the inverse of that pivot
  // With look-ahead, for two panels in turn: pivots, their columns, the exchanges made.
  int k_of[2] = {}, piv_of[2][kPanel] = {}, swap_of[2][kPanel][2] = {}, swaps_of[2] = {};
  int taken = 0;  // rows below handed out so far (atomically)
  // When set, a name for each row, permuted with the rows so that rows[0..r) name the
  // pivot rows, and the pivot columns in order; written by the first thread alone.
  int* rows = nullptr;
  int* cols = nullptr;
  // When set, for each pivot row, the row exchanged with it in a panel copy (itself for
  // none): the columns before that panel did not see the exchange.
  int* exchanged = nullptr;
};

/* Rank of the n x m residues w modulo f.p (w overwritten); every thread of the crew
   calls it with its own index t and gets the same result. panel: n x kPanel doubles
   in which the panels are eliminated faster, or null to work on w alone. */
int rank_mod_avx2(float* w, int n, int m, Field f, double* panel, PanelCrew& crew, int t);
int rank_mod_generic(float* w, int n, int m, Field f, double* panel, PanelCrew& crew, int t);

}  // namespace qv

#endif
