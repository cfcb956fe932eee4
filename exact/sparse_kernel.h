/* The kernel certificate of the sparse rank: the first prime's factors kept while they
   are needed, the kernel vectors they give modulo that prime lifted to small integers
   and checked exactly (kernel_lift.h). Internal to the library. */
#ifndef QUORVEL_SPARSE_KERNEL_H
#define QUORVEL_SPARSE_KERNEL_H

#include <cstdint>
#include <cstdlib>

#include "sparse_layout.h"

namespace qv::sparse {

// What an elimination modulo a prime of pool A leaves for the right kernel: each sparse
// pivot row as it stood when taken (U), and the dense remainder in echelon form; or, for
// the left kernel, the same of the transpose: each pivot column as it stood when taken,
// and the remainder's transpose.
class Factors {
 public:
  struct Entry {
    int col;
    std::uint32_t val;
  };
  Factors() = default;
  Factors(const Factors&) = delete;
  Factors& operator=(const Factors&) = delete;
  ~Factors() { release(); }
  void release();  // frees all, as when new

  // Room for the pivot row of column col, len entries, sorted by column; null without
  // storage.
  Entry* add_row(int col, int len);
  // The pivot row just added holds len entries (at most those asked for).
  void end_row(int len) { start_[rows_] = top_ = start_[rows_ - 1] + len; }
  // The remainder after the kernel: rows x cols residues within p/2 + 2 of zero, row by
  // row, its pivot rows first; index[j] the place of column j in it or -1 (m of them);
  // pivots[s] the place of pivot s's column. All three become the factors' own. With
  // null pivots and rank -1, the remainder before the kernel (raw), for echelon_left.
  void keep_dense(float* w, int rows, int cols, int* index, int* pivots, int rank);
  bool raw() const { return dense_ && !pivots_; }
  float* dense_block() { return dense_; }
  int dense_rows() const { return dense_rows_; }
  int dense_cols() const { return dense_cols_; }
  void set_pivots(int* pivots, int rank) { pivots_ = pivots, dense_rank_ = rank; }
  void replace_dense(float* w, int rows, int cols) {
    std::free(dense_);
    dense_ = w, dense_rows_ = rows, dense_cols_ = cols;
  }

  long long entries() const { return top_; }
  long long dense_cells() const { return (long long)dense_rank_ * dense_cols_; }
  int sparse_rows() const { return rows_; }

 private:
  friend struct KernelSolve;
  Entry* u_ = nullptr;
  long long cap_ = 0, top_ = 0;
  long long* start_ = nullptr;  // rows_ + 1
  int* col_ = nullptr;
  int rows_ = 0, rows_cap_ = 0;
  float* dense_ = nullptr;
  int* index_ = nullptr;
  int* pivots_ = nullptr;
  int dense_rows_ = 0, dense_cols_ = 0, dense_rank_ = 0;
};

// Whether the kernel the factors give modulo p (an elimination of in, laid out as l,
// bound b, of rank `rank` modulo p; the right kernel, or with `left` the left one from
// the factors of the transpose) lifts to integer vectors that the exact check finds in
// the kernel of the scaled rows: 1 when it does, so that the rank is `rank` for certain;
// 0 when a lift or a check fails; -1 without storage. The same answer for every thread
// count.
int certify_kernel(const SparseInput& in, const Layout& l, const Bound& b, const Factors& f, long long p, int rank,
                   bool left);

// Rough cost in nanoseconds of certify_right_kernel for `vectors` kernel vectors over
// factors of `entries` entries, with the check over `cells` cells of `columns` non-empty
// columns and rows up to 2^row_bits long.
double kernel_cost(long long vectors, double entries, long long cells, double row_bits, long long columns);

}  // namespace qv::sparse

#endif
