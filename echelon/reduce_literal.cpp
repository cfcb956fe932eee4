// The passes exactly as the algorithm states them, built from the public operations
// alone: the reference that the fast passes are measured and tested against.
#include <cassert>
#include <cmath>
#include <cstddef>

#include <quorvel/echelon.h>
#include "ext.h"
#include <quorvel/matrix.h>
#include "reduce.h"
#include "report.h"
#include <quorvel/row_ops.h>

namespace {

// The topmost row p whose leading column is not below that of row p+1.
int first_pair(const double* matr, int n, int m) {
  for (int k = 1; k < n; k++)
    if (get_nz(matr, n, m, k) >= get_nz(matr, n, m, k + 1)) return k;
  return n;
}

// Row i, 1-based, holds only finite values.
bool row_finite(const double* matr, int m, int i) {
  return qv::all_finite(matr + static_cast<std::ptrdiff_t>(i - 1) * m, m);
}

}  // namespace

qv::Reduce qv::reduce_literal(double* matr, int n, int m) {
  assert(matr && n >= 1 && m >= 1);
  for (;;) {
    int form = is_matrix_stup(matr, n, m);
    if (form == 1) return Reduce::done;
    if (form != 0) return Reduce::failed;
    int p = first_pair(matr, n, m);
    int q = get_nz(matr, n, m, p);
    double x = get_matr(matr, n, m, p, q);
    if (is_zero(x)) return say("\nError in matrix_stup: division by 0"), Reduce::failed;
    double y = get_matr(matr, n, m, p + 1, q);
    double f = ext_div(-y, x);
    if (!std::isfinite(f)) return Reduce::not_finite;
    if (!matrix_string_x_number(matr, n, m, p, f)) return Reduce::failed;
    if (!row_finite(matr, m, p)) return Reduce::not_finite;
    if (!matrix_sum_string(matr, n, m, p + 1, p)) return Reduce::failed;
    if (!row_finite(matr, m, p + 1)) return Reduce::not_finite;
  }
}
