/* Rank of a block of residues modulo one prime between 2^49 and 2^50, by the crew of the
   small-prime kernel. Internal to the exact rank; built twice (rank_mod50.inc), once for
   AVX2 with FMA and once for any x86-64, and chosen at run time.

   Residues are integers held in doubles, each within the prime of zero. A product of two
   is split exactly into a rounded part and its error (hi = a b, lo = fma(a, b, -hi)); the
   multiple of p nearest hi, found with a precomputed 1/p, is taken away exactly by one
   more fused multiply-add. Every step is exact, so the rank and the pivots are the same
   whatever the build, the thread count or the order of the sums. */
#ifndef QUORVEL_RANK_MOD50_H
#define QUORVEL_RANK_MOD50_H

#include "rank_mod.h"

namespace qv {

constexpr long long kWidePrimeTop = 1ll << 50, kWidePrimeFloor = 1ll << 49;

/* Rows of residues are `stride` doubles apart, stride a multiple of 4 and at least the
   column count; the columns beyond the last are zero. */
struct WideBlock {
  double* w;
  int n, m;
  long long stride;
};

/* Residues of rows [from, to) of the n x m source a (elements of `width` bytes as
   qv_exact_rank_of takes them) modulo f.p into b, their padding zeroed. For doubles, row
   i is scaled by 2^-low[i] and pow2[d] holds 2^d mod p (d < 2098); integers need neither. */
void residues50_fma(const void* a, int width, int from, int to, const int* low, const double* pow2, Field f,
                    WideBlock b);
void residues50_generic(const void* a, int width, int from, int to, const int* low, const double* pow2, Field f,
                        WideBlock b);

/* For the certificate of a lower rank: z[i] = sum over j of b[i][j] v[j] mod p, for rows
   [from, to) (v: stride residues); and y[j] = sum over k of u[which[k]] b[which[k]][j]
   mod p, for columns [from, to) (from a multiple of 4, to one or the stride). Both within
   p of zero. */
void dot50_fma(WideBlock b, const double* v, int from, int to, Field f, double* z);
void dot50_generic(WideBlock b, const double* v, int from, int to, Field f, double* z);
void combine50_fma(WideBlock b, const double* u, const int* which, int count, int from, int to, Field f, double* y);
void combine50_generic(WideBlock b, const double* u, const int* which, int count, int from, int to, Field f, double* y);

/* Rank of the residues b modulo f.p (b overwritten); every thread of the crew calls it
   with its own index t and gets the same result, and the pivots in crew.rows and
   crew.cols where they are set. */
int rank_mod50_fma(WideBlock b, Field f, PanelCrew& crew, int t);
int rank_mod50_generic(WideBlock b, Field f, PanelCrew& crew, int t);

}  // namespace qv

#endif
