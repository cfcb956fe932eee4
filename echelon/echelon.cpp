#include <quorvel/echelon.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "exact_rank.h"
#include "ext.h"
#include "fp_env.h"
#include "heap.h"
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

// Elements above which input that needs a copy in doubles has its exact rank taken
// before the passes instead (8 MB of copy).
constexpr long long kCopyLimit = 1 << 20;

// A copy of the input for the exact rank: its elements as small integers where they all
// are (1, 2 or 4 bytes each), else as doubles; width 0 when none could be had.
struct Kept {
  void* a;
  int width;
};

Kept keep_input(const double* matr, long long count, int width) {
  void* a = qv_zalloc(count, width);
  if (!a) return {nullptr, 0};
  if (width == 8)
    std::memcpy(a, matr, count * sizeof(double));
  else
    qv_exact_narrow(matr, count, width, a);
  return {a, width};
}

// The rank after the passes: rows before the first zero row; where they overflowed on
// finite input, the exact rank of that input (taken already, or kept in input).
int passes_rank(double* matr, int n, int m, Kept input, int exact) {
  switch (qv::reduce(matr, n, m)) {
    case qv::Reduce::done: break;
    case qv::Reduce::failed: return -1;
    case qv::Reduce::no_memory: return qv::fail(-1, kNoMemory);
    case qv::Reduce::not_finite: {
      if (exact >= 0) return exact;
      // Narrowed copies hold integers only; a copy in doubles may hold what is not finite.
      bool finite = input.width != 8 || qv::all_finite(static_cast<const double*>(input.a), (long long)n * m);
      int rank = input.a && finite ? qv_exact_rank_of(input.a, input.width, n, m, nullptr) : -1;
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
    case qv::Reduce::no_memory: return qv::fail<double*>(nullptr, kNoMemory);
    case qv::Reduce::failed: break;
  }
  return nullptr;
}

extern "C" int matrix_quorvel(double* matr, int n, int m) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail(-1, QV_MSG_PTR("matrix_quorvel", "matr"));
  if (n < 1 || m < 1) return qv::fail(-1, QV_MSG_BOUND("matrix_quorvel"));
  // Ordinary input can overflow the passes, so the input is kept for the exact rank, in
  // integers where it allows. Large input that does not is not copied: its exact rank is
  // taken before the passes, which keeps the peak at the residues beside the matrix.
  const long long count = (long long)n * m;
  // A count past the largest block cannot be that of a matrix: nothing is read.
  const int width = count > (long long)(QV_BLOCK_LIMIT / sizeof(double)) ? 0 : qv_exact_width(matr, count);
  int exact = -1;
  Kept input = {nullptr, 0};
  if (width == 8 && count > kCopyLimit) {
    if (qv::all_finite(matr, count)) exact = qv_exact_rank(matr, n, m);  // -1 without its storage
  } else if (width != 0) {
    input = keep_input(matr, count, width);
  }
  int rank = passes_rank(matr, n, m, input, exact);
  std::free(input.a);
  return rank;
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
