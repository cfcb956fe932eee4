/* The test that the draws make of a rank r found with a non-zero r x r pivot minor P
   (rows R, columns C of the matrix): modulo a drawn prime p, the rows outside R are
   folded into one by random weights u, the columns outside C into one by weights v, and
   the (r+1) x (r+1) block [P, A(R, .) v; u A(., C), u A v] is eliminated. Its
   determinant is det P times u S v, S the Schur complement of P, which is zero for every
   u and v exactly when the rank is r. The whole matrix is eliminated modulo p only where
   the block shows more, or where P vanishes modulo p. Internal. */
#ifndef QUORVEL_CERTIFICATE_H
#define QUORVEL_CERTIFICATE_H

#include "heap.h"
#include "prime_draw.h"
#include "rank_mod50.h"
#include "residue_source.h"

namespace qv {

/* Storage for the draws, for a source of n x m and ranks up to full = min(n, m): the
   residues of the whole matrix, the bordered block, the weights, and the pivots of the
   rank in hand (rows: a permutation of 0 .. n-1 whose first r entries are R; cols: C)
   and of a larger one when a draw finds it. */
struct Certificate {
  WideBlock a{}, c{};
  double *u = nullptr, *v = nullptr, *z = nullptr, *y = nullptr;
  int *rows = nullptr, *cols = nullptr, *new_rows = nullptr, *new_cols = nullptr, *c_rows = nullptr;
  int* pivot_col = nullptr;  // m flags

  bool make(int n, int m, int full);

 private:
  Block<double> a_store_, c_store_, weights_;
  Block<int> ints_;
};

/* One draw with the prime p and weights from d, against the rank r whose pivots are in
   cert.rows and cert.cols. Returns the rank found modulo p, never less than r (its
   pivots in cert.rows and cert.cols when it is more), or -1 when the source's storage is
   refused; *whole tells whether the whole matrix was eliminated, so that the result is
   its rank modulo p (else only the bordered block was, with random weights). */
int certify(ResidueSource& src, int r, long long p, Draws& d, Certificate& cert, bool* whole);

}  // namespace qv

#endif
