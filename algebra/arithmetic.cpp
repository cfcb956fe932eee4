/*
 * Arithmetic on matrices held as flat arrays of doubles, read and written through the 1-based
 * get_matr and set_matr. Scaling, sum and transposition work inside the caller's block and return
 * that same pointer, while the product goes into a new block that the caller must release with
 * free. A null argument or unfit sizes end in a null result, mostly with a message through
 * qv::fail.
 */
#include <quorvel/arithmetic.h>

#include <cstdlib>

#include "ext.h"
#include "fp_env.h"
#include "heap.h"
#include <quorvel/matrix.h>
#include "report.h"

extern "C" double* matrix_x_number(double* matr, int n, int m, double x) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_x_number", "matr"));
  // The counts are not checked: with n or m below 1 no element is visited, and matr comes back
  // unchanged without a message.
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= m; j++)
      if (!set_matr(matr, n, m, i, j, qv::ext_mul(x, get_matr(matr, n, m, i, j)))) return nullptr;
  return matr;
}

extern "C" double* matrix_x_matrix(const double* matr1, int n1, int m1, const double* matr2, int n2, int m2) {
  qv::DefaultFpEnv fp_env;
  if (!matr1) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_x_matrix", "matr1"));
  if (!matr2) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_x_matrix", "matr2"));
  if (m1 != n2 || n1 < 1 || n2 < 1 || m1 < 1 || m2 < 1)
    return qv::fail<double*>(nullptr, QV_MSG_BOUND("matrix_x_matrix") " (stolbcov1!=strok2)");
  // Widened before multiplying, since 65536 * 65536 elements would overflow an int.
  auto* product = static_cast<double*>(qv_zalloc(static_cast<long long>(n1) * m2, sizeof(double)));
  if (!product) return qv::fail<double*>(nullptr, "Error in matrix_x_matrix: not enough memory.");
  for (int i = 1; i <= n1; i++) {
    for (int j = 1; j <= m2; j++) {
      double sum = 0.0;  // +0.0, so a sum of negative zeros is +0
      for (int k = 1; k <= m1; k++)
        sum = qv::ext_mul_add(sum, get_matr(matr1, n1, m1, i, k), get_matr(matr2, n2, m2, k, j));
      // The new block still belongs to this function here, so it is released before null is
      // returned.
      if (!set_matr(product, n1, m2, i, j, sum)) {
        std::free(product);
        return nullptr;
      }
    }
  }
  return product;
}

extern "C" double* matrix_sum(double* matr1, int n1, int m1, const double* matr2, int n2, int m2) {
  qv::DefaultFpEnv fp_env;
  if (!matr1) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_sum", "matr1"));
  if (!matr2) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_sum", "matr2"));
  if (n1 != n2 || m1 != m2 || n1 < 1 || m1 < 1)
    return qv::fail<double*>(
        nullptr, QV_MSG_BOUND("matrix_sum") " (strok1!=strok2||stolbcov1!=stolbcov2||strok1<1||stolbcov1<1)");
  // Each element is read before its own place is written, so matr2 may be the same block as matr1,
  // which doubles it.
  for (int i = 1; i <= n1; i++)
    for (int j = 1; j <= m1; j++)
      if (!set_matr(matr1, n1, m1, i, j, qv::ext_add(get_matr(matr2, n2, m2, i, j), get_matr(matr1, n1, m1, i, j))))
        return nullptr;
  return matr1;
}

extern "C" double* matrix_transp(double* matr, const int* n, const int* m) {
  if (!matr) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_transp", "matr"));
  if (!n) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_transp", "n"));
  if (!m) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_transp", "m"));
  if (*n < 1 || *m < 1) return qv::fail<double*>(nullptr, QV_MSG_BOUND("matrix_transp"));
  // Transposing in place needs equal counts; otherwise null is returned without a message and the
  // matrix is left as it was.
  if (*n != *m) return nullptr;
  const int k = *n;
  // Only pairs above the diagonal are visited, as going over all of them would exchange each pair
  // twice and restore the matrix.
  for (int i = 1; i < k; i++) {
    for (int j = i + 1; j <= k; j++) {
      double upper = get_matr(matr, k, k, i, j), lower = get_matr(matr, k, k, j, i);
      if (!set_matr(matr, k, k, i, j, lower) || !set_matr(matr, k, k, j, i, upper)) return nullptr;
    }
  }
  return matr;
}
