/*
 * Holds a matrix as one block of doubles, row after row, and reaches single elements through
 * indices that count from 1. Access tests the pointer first and then the indices; a failed test
 * gives a message and returns 0 without touching the block.
 */
#include <quorvel/matrix.h>

#include "heap.h"
#include "report.h"

namespace {
inline bool in_bounds(int n, int m, int i, int j) { return i >= 1 && i <= n && j >= 1 && j <= m; }
// The cast comes before the product, so the offset is formed in long long; with m = 3, element (2,
// 1) lies at 3 * 1 + 0 = 3.
inline long long position(int m, int i, int j) { return static_cast<long long>(m) * (i - 1) + (j - 1); }
}  // namespace

extern "C" double* create_matrix(int n, int m) {
  // Both counts are tested: a product of two negative counts must not pass as a size.
  void* block = (n < 1 || m < 1) ? nullptr : qv_zalloc(static_cast<long long>(n) * m, sizeof(double));
  if (!block) return qv::fail<double*>(nullptr, "\nError in create_matrix: not enough memory.");
  return static_cast<double*>(block);
}

extern "C" int set_matr(double* matr, int n, int m, int i, int j, double x) {
  if (!matr) return qv::fail(0, QV_MSG_PTR("set_matr", "matr"));
  if (!in_bounds(n, m, i, j)) return qv::fail(0, "\n!Error in set_matr: incorrect bound");
  matr[position(m, i, j)] = x;
  return 1;
}

extern "C" double get_matr(const double* matr, int n, int m, int i, int j) {
  if (!matr) return qv::fail(0.0, QV_MSG_PTR("get_matr", "matr"));
  if (!in_bounds(n, m, i, j)) return qv::fail(0.0, "\n!Error in get_matr: incorrect bound");
  return matr[position(m, i, j)];
}
