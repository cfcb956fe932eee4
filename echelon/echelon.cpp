#include <quorvel/echelon.h>

#include <cmath>

#include "exact_rank.h"
#include "ext.h"
#include "fp_env.h"
#include "kept_input.h"
#include <quorvel/matrix.h>
#include "reduce.h"
#include "report.h"
#include <quorvel/row_ops.h>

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
const char kNoMemory[] = "\nError in matrix_stup: not enough memory.";

// The rank after the passes: rows before the first zero row; where they overflowed on
// finite input, the exact rank of that input as kept before them. Where that could not
// be had for want of storage, that is what is reported: the overflow message is for
// input that is not finite.
int passes_rank(double* matr, int n, int m, const qv::KeptInput& input) {
  switch (qv::reduce(matr, n, m)) {
    case qv::Reduce::done: break;
    case qv::Reduce::failed: return -1;
    case qv::Reduce::no_memory: return qv::fail(-1, kNoMemory);
    case qv::Reduce::not_finite: {
      int rank = input.exact_rank();
      if (rank < 0) return qv::fail(-1, rank == -2 ? kNoMemory : kOverflow);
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
    case qv::Reduce::no_memory: return qv::fail<double*>(nullptr, kNoMemory);
    case qv::Reduce::failed: break;
  }
  return nullptr;
}

extern "C" int matrix_quorvel(double* matr, int n, int m) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail(-1, QV_MSG_PTR("matrix_quorvel", "matr"));
  if (n < 1 || m < 1) return qv::fail(-1, QV_MSG_BOUND("matrix_quorvel"));
  // Ordinary input can overflow the passes, so the input is kept for the exact rank.
  const qv::KeptInput input(matr, n, m);
  return passes_rank(matr, n, m, input);
}

extern "C" int matrix_rank_exact(const double* matr, int n, int m) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail(-1, QV_MSG_PTR("matrix_rank_exact", "matr"));
  if (n < 1 || m < 1) return qv::fail(-1, QV_MSG_BOUND("matrix_rank_exact"));
  long long count = (long long)n * m;
  if (!qv::all_finite(matr, count)) return qv::fail(-1, "\nError in matrix_rank_exact: value is not finite");
  int rank = qv_exact_rank(matr, n, m);
  if (rank < 0) return qv::fail(-1, "\nError in matrix_rank_exact: not enough memory.");
  return rank;
}
