/* A fill-reducing pivot order for the sparse rank, computed once per call from the pattern
   alone (it holds for every prime). Internal to the library. */
#ifndef QUORVEL_SPARSE_ORDER_H
#define QUORVEL_SPARSE_ORDER_H

#include "sparse_elimination.h"

namespace qv::sparse {

// For a square matrix whose pattern is symmetric, or nearly so, and whose graph (that of
// A + A^T) has small separators, as meshes do: the diagonal positions in a
// nested-dissection order of that graph, into `order` (count 0 where the shape or the
// graph does not take it). Local Markowitz on a mesh fills far more than this order.
// False without storage.
bool symmetric_order(int n, int m, const Layout& l, Pivots& order);

}  // namespace qv::sparse

#endif
