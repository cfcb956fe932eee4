/* The sparse rank modulo one prime: right-looking elimination with the Markowitz cost,
   the rows left handed to the dense kernel once they are dense enough. Internal to the
   library. */
#ifndef QUORVEL_SPARSE_ELIMINATION_H
#define QUORVEL_SPARSE_ELIMINATION_H

#include "sparse_layout.h"

namespace qv::sparse {

// Pivots in the order to take them: a fill-reducing order for the first prime, and the
// first prime's sparse pass replayed under the others.
struct Pivots {
  int* row = nullptr;
  int* col = nullptr;
  int count = 0;
  ~Pivots() { std::free(row), std::free(col); }
};

class Factors;

// The rank of the laid-out entries modulo p, a prime of pool A (small: below 2^23, the
// vector kernel for the dense remainder) or of pool B (below 2^62, Montgomery words); -1
// without storage. With `record`, the sparse pivots are kept there; with `replay`, those
// are taken first, each that still holds a non-zero entry. trace may be null. With `keep`
// and `keep_left` (pool A only), the factors the right and the left kernel need are kept
// there (sparse_kernel.h); the left one's dense part still to be eliminated
// (echelon_left).
int rank_under(long long p, bool small, const SparseInput& in, const Layout& l, Pivots* record, const Pivots* replay,
               SparseTrace* trace, Factors* keep = nullptr, Factors* keep_left = nullptr);

// The left factors' dense part, the transpose of the remainder they hold, eliminated
// modulo p (the prime they were kept under): its rank, 0 with none, -1 without storage.
int echelon_left(Factors& f, long long p);

}  // namespace qv::sparse

#endif
