#include "echelon.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "exact_rank.h"
#include "ext.h"
#include "fp_env.h"
#include "heap.h"
#include "matrix.h"
#include "reduce.h"
#include "report.h"
#include "row_ops.h"

namespace {

int leading_column(const double* matr, int n, int m, int i) {
  for (int k = 1; k <= m; k++)
    if (!qv::is_zero(get_matr(matr, n, m, i, k))) return k;
  return m + 1;
}

}  // namespace

extern "C" int get_nz(const double* matr, int n, int m, int i) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail(-1, QV_MSG_PTR("get_nz", "matr"));
  if (n < 1 || m < 1 || i > n || i < 1) return qv::fail(-1, QV_MSG_BOUND("get_nz"));
  return leading_column(matr, n, m, i);
}

extern "C" double* matrix_sort(double* matr, int n, int m) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_sort", "matr"));
  if (n < 1 || m < 1) return qv::fail<double*>(nullptr, QV_MSG_BOUND("matrix_sort"));
  if (n == 1) return matr;
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (int k = 2; k <= n; k++) {
      if (get_nz(matr, n, m, k) < get_nz(matr, n, m, k - 1)) {
        // Without storage for the exchange the rows could never come into order.
        if (!matrix_swap(matr, n, m, k, k - 1)) return nullptr;
        exchanged = true;
      }
    }
  }
  return matr;
}

extern "C" int is_matrix_stup(double* matr, int n, int m) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail(-1, QV_MSG_PTR("is_matrix_stup", "matr"));
  if (n < 1 || m < 1) return qv::fail(-1, QV_MSG_BOUND("is_matrix_stup"));
  if (!matrix_sort(matr, n, m)) return -1;
  for (int k = 1; k < n; k++) {
    int a = get_nz(matr, n, m, k), b = get_nz(matr, n, m, k + 1);
    if (b < a || (a == b && a <= m)) return 0;
  }
  return 1;
}

namespace {

const char kOverflow[] = "\nError in matrix_stup: overflow (value is not finite)";

// The rank after the passes: rows before the first zero row; where they overflowed on
// finite input (kept in input, null if it could not be), the exact rank of that input.
int passes_rank(double* matr, int n, int m, const double* input) {
  switch (qv::reduce(matr, n, m)) {
    case qv::Reduce::done: break;
    case qv::Reduce::failed: return -1;
    case qv::Reduce::not_finite: {
      int rank = input && qv::all_finite(input, (long long)n * m) ? qv_exact_rank(input, n, m) : -1;
      if (rank < 0) qv::say("%s", kOverflow);
      return rank;
    }
  }
  int rank = 0;
  for (int k = 1; k <= n; k++) {
    int lead = get_nz(matr, n, m, k);
    if (lead == -1) return -1;
    if (lead > m) break;
    rank++;
  }
  return rank;
}

}  // namespace

extern "C" double* matrix_stup(double* matr, int n, int m) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail<double*>(nullptr, QV_MSG_PTR("matrix_stup", "matr"));
  if (n < 1 || m < 1) return qv::fail<double*>(nullptr, QV_MSG_BOUND("matrix_stup"));
  switch (qv::reduce(matr, n, m)) {
    case qv::Reduce::done: return matr;
    case qv::Reduce::not_finite: return qv::fail<double*>(nullptr, kOverflow);
    case qv::Reduce::failed: break;
  }
  return nullptr;
}

extern "C" int matrix_quorvel(double* matr, int n, int m) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail(-1, QV_MSG_PTR("matrix_quorvel", "matr"));
  if (n < 1 || m < 1) return qv::fail(-1, QV_MSG_BOUND("matrix_quorvel"));
  // Ordinary input can overflow the passes, so the input is kept for the exact rank.
  long long count = (long long)n * m;
  double* input = static_cast<double*>(qv_zalloc(count, sizeof(double)));
  if (input) std::memcpy(input, matr, count * sizeof(double));
  int rank = passes_rank(matr, n, m, input);
  std::free(input);
  return rank;
}
