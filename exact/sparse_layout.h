/* What every prime of the sparse rank shares, built once per call: the entries laid out
   by position, and the Hadamard bound of their minors. Internal to the library. */
#ifndef QUORVEL_SPARSE_LAYOUT_H
#define QUORVEL_SPARSE_LAYOUT_H

#include <algorithm>
#include <cstdlib>

#include "heap.h"
#include "sparse_rank.h"

namespace qv::sparse {

// Zeroed storage for count items (at least one), or null when the heap refuses it.
template <class T>
T* take(long long count) {
  return static_cast<T*>(qv_zalloc(std::max(count, 1ll), sizeof(T)));
}

// Positions that hold at least one non-zero entry ("cells"), row by row and sorted by
// column; each lists its entries in `order`.
struct Layout {
  long long cells = 0;
  long long* order = nullptr;       // entry indices, by (row, column)
  long long* cell_first = nullptr;  // cells + 1: the first of each cell's entries in order
  int* cell_col = nullptr;          // 0-based
  long long* row_first = nullptr;   // n + 1: the first cell of each row
  int* twos = nullptr;              // each row's scale
  int* fives = nullptr;
  ~Layout() {
    std::free(order), std::free(cell_first), std::free(cell_col), std::free(row_first);
    std::free(twos), std::free(fives);
  }
};

// Counting sorts, by column and then stably by row; zero entries are left out. False
// without storage.
bool lay_out(const SparseInput& in, Layout& l);

// log2 of the length of every scaled row and column, each sorted descending and summed
// from the largest, so that a prefix bounds every r x r minor (Hadamard, both ways).
struct Bound {
  double* rows = nullptr;  // n + 1 prefix sums
  double* cols = nullptr;  // m + 1
  ~Bound() { std::free(rows), std::free(cols); }
  double minor_bits(int r) const { return 1 + std::min(rows[r], cols[r]); }
};

// Every cell's magnitude as log2, an upper bound: the largest of its entries plus the log2
// of their sum relative to it; false without storage.
bool measure(const SparseInput& in, const Layout& l, Bound& b);

}  // namespace qv::sparse

#endif
