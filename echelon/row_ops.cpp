/*
 * Copies rectangular blocks out of matrices and applies elementary row operations in place, with
 * 1-based indices. Arguments are tested before an element is touched, and a bad one gives a
 * message and a null result. The sum and the scaling compute through ext_add and ext_mul under
 * DefaultFpEnv; the swap does no arithmetic and borrows get_sub_matrix to hold one row. The block
 * that get_sub_matrix returns belongs to its caller, who releases it with free.
 */
#include <quorvel/row_ops.h>

#include <cstdlib>

#include "ext.h"
#include "fp_env.h"
#include "heap.h"
#include <quorvel/matrix.h>
#include "report.h"

namespace {
bool row_ok(int n, int i) { return i >= 1 && i <= n; }
}  // namespace

extern "C" double* get_sub_matrix(const double* matr, int n, int m, int i, int j, int n2, int m2) {
  if (!matr) return qv::fail<double*>(nullptr, QV_MSG_PTR("get_sub_matrix", "matr"));
  // The 1LL widens the sums before they can overflow: i = 3 with n2 = 2147483647 gives 2147483649,
  // which is above n and rejected.
  if (n < 1 || m < 1 || i > n || j > m || i < 1 || j < 1 || i + (n2 - 1LL) > n || j + (m2 - 1LL) > m || n2 < 1 ||
      m2 < 1)
    return qv::fail<double*>(nullptr,
                             QV_MSG_BOUND("get_sub_matrix") " (n<1||m<1||i>n||j>m||i<1||j<1||i+n2-1>n||j+m2-1>m)");
  long long count = static_cast<long long>(n2) * m2;
  auto* sub = static_cast<double*>(qv_zalloc(count, sizeof(double)));
  if (!sub) {
    qv::say("Error in get_sub_matrix: not enough memory for sub matrix (%g kb).",
            static_cast<double>(count / 128));  // 8 bytes each, in kb; 8 * count could wrap
    return nullptr;
  }
  for (int a = 0; a < n2; a++)
    for (int b = 0; b < m2; b++)
      if (!set_matr(sub, n2, m2, a + 1, b + 1, get_matr(matr, n, m, i + a, j + b))) return sub;
  return sub;
}

extern "C" double* matrix_sum_string(double* matr, int n, int m, int i1, int i2) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_sum_string", "matr"));
  if (n < 1 || m < 1 || !row_ok(n, i1) || !row_ok(n, i2))
    return qv::fail<double*>(nullptr, QV_MSG_BOUND("matrix_sum_string"));
  for (int k = 1; k <= m; k++) {
    double sum = qv::ext_add(get_matr(matr, n, m, i1, k), get_matr(matr, n, m, i2, k));
    // Both elements are read before the store, so i1 == i2 doubles the row. A failed store leaves
    // the columns before k already summed.
    if (!set_matr(matr, n, m, i1, k, sum)) return nullptr;
  }
  return matr;
}

extern "C" double* matrix_string_x_number(double* matr, int n, int m, int i, double x) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_string_x_number", "matr"));
  if (n < 1 || m < 1 || !row_ok(n, i)) return qv::fail<double*>(nullptr, QV_MSG_BOUND("matrix_string_x_number"));
  for (int k = 1; k <= m; k++)
    if (!set_matr(matr, n, m, i, k, qv::ext_mul(get_matr(matr, n, m, i, k), x))) return nullptr;
  return matr;
}

extern "C" double* matrix_swap(double* matr, int n, int m, int i1, int i2) {
  if (!matr) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_swap", "matr"));
  if (n < 1 || m < 1 || !row_ok(n, i1) || !row_ok(n, i2))
    return qv::fail<double*>(nullptr, QV_MSG_BOUND("matrix_swap"));
  double* copy = get_sub_matrix(matr, n, m, i1, 1, 1, m);
  if (!copy) return nullptr;
  for (int k = 1; k <= m; k++) {
    // Row i1 is overwritten first, so its old values must come from the copy; with i1 == i2 the
    // row ends as it began.
    if (!set_matr(matr, n, m, i1, k, get_matr(matr, n, m, i2, k)) ||
        !set_matr(matr, n, m, i2, k, get_matr(copy, 1, m, 1, k))) {
      std::free(copy);
      return nullptr;
    }
  }
  std::free(copy);
  return matr;
}
