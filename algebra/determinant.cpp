#include <quorvel/determinant.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "det_method.h"
#include "exact_det.h"
#include "exact_rank.h"
#include "expansion.h"
#include "ext.h"
#include "fp_env.h"
#include "heap.h"
#include "lu.h"
#include "lu_dd.h"
#include <quorvel/matrix.h>
#include "report.h"

namespace {

constexpr const char* no_memory = "\nError in matrix_det: not enough memory.";

// The permutation expansion, bit for bit as its literal form; it still serves where an
// element of a 2 or 3 row matrix is infinite or not a number, which the exact method
// cannot take.
double expansion(const double* matr, int n) {
  auto* perm = static_cast<int*>(qv_zalloc(n, sizeof(int)));
  if (!perm) return 0.0;
  for (int k = 1; k <= n; k++) perm[k - 1] = k;
  double a[qv::expansion_max * qv::expansion_stride];
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) a[qv::expansion_stride * (i - 1) + j] = get_matr(matr, n, n, i, j);
  double det = qv::expand_det(a, n, perm);
  std::free(perm);
  return det;
}

/* Complete pivoting's determinant in extended precision, in block; where it meets a
   zero pivot, the exact value. */
double by_complete_pivoting(const double* matr, qv::LuBlock<qv::ext>& block, qv::Exact& exact) {
  if (block.factor_complete(matr) < 0) return block.det();
  double det = 0.0;
  exact = qv::exact_det(matr, block.n, HUGE_VAL, det);
  return det;
}

/* The determinant from finite factors, or where their growth passes its limit from
   complete pivoting (in the block itself where it holds extended elements). */
double from_factors(const double* matr, qv::LuBlock<qv::ext>& block, qv::Exact& exact) {
  if (block.info.growth <= qv::lu_growth_limit<qv::ext>()) return block.det();
  return by_complete_pivoting(matr, block, exact);
}

double by_complete_pivoting(const double* matr, int n, qv::Exact& exact) {
  qv::LuBlock<qv::ext> complete(n);
  if (complete.ok()) return by_complete_pivoting(matr, complete, exact);
  exact = qv::Exact::no_memory;
  return 0.0;
}

template <class T>
double from_factors(const double* matr, qv::LuBlock<T>& block, qv::Exact& exact) {
  if (block.info.growth <= qv::lu_growth_limit<T>()) return block.det();
  return by_complete_pivoting(matr, block.n, exact);
}

/* Double-double factors of finite input that stop on a pivot that is not a number have
   overflowed, which takes a growth far past the limit: complete pivoting's then, as the
   extended factors' growth would have asked. */
template <class T>
bool overflowed(int stopped, const qv::LuInfo& info) {
  return std::is_same_v<T, qv::dd> && stopped >= 0 && std::isnan(info.stopped_at);
}

/* Above 12 rows, from factors with elements of type T. The LU block is had before
   anything is read, so counts whose storage can't be had fail at once. Where the LU
   meets a zero or tiny pivot, the exact rank decides singularity; a regular matrix whose
   LU broke down gets its exact value. */
template <class T>
double by_factors(const double* matr, int n) {
  qv::LuBlock<T> block(n);
  if (!block.ok()) return qv::fail(0.0, no_memory);
  double det = 0.0;
  // Where the exact method is out of reach, the factorisation's own first pass tells
  // whether the elements are finite.
  const bool may_finish =
      qv::exact_det_prime_work(n) <= qv::det_exact_work && qv::all_finite(matr, static_cast<long long>(n) * n);
  qv::Exact exact = may_finish ? qv::exact_det(matr, n, qv::det_exact_work, det) : qv::Exact::too_costly;
  if (exact == qv::Exact::too_costly) {
    const int stopped = block.factor(matr);
    const qv::LuInfo& info = block.info;
    const bool finite = info.finite;
    if (overflowed<T>(stopped, info)) {
      det = by_complete_pivoting(matr, n, exact);
    } else if (finite && qv::lu_doubtful(stopped, info, n)) {
      const int rank = qv_exact_rank(matr, n, n);
      if (rank < 0)
        exact = qv::Exact::no_memory;
      else if (rank < n)
        det = 0.0;
      else if (stopped >= 0)
        exact = qv::exact_det(matr, n, HUGE_VAL, det);
      else
        det = from_factors(matr, block, exact);
    } else if (stopped >= 0) {
      det = info.stopped_at * 0.0;  // NaN stays NaN
    } else {
      det = finite ? from_factors(matr, block, exact) : block.det();
    }
  }
  return exact == qv::Exact::no_memory ? qv::fail(0.0, no_memory) : det;
}

}  // namespace

extern "C" double matrix_det(const double* matr, int n, int m) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail(0.0, QV_MSG_PTR("matrix_det", "matr"));
  if (n < 1 || m < 1) return qv::fail(0.0, QV_MSG_BOUND("matrix_det"));
  if (n != m) return qv::fail(0.0, "\nError in matrix_det: matrix is't quadratic");
  switch (qv::det_method(n)) {
    case qv::DetMethod::element: return get_matr(matr, n, n, 1, 1);
    case qv::DetMethod::small_exact: break;
    case qv::DetMethod::exact_or_lu_extended:
      return qv::dd_suits(matr, static_cast<long long>(n) * n) ? by_factors<qv::dd>(matr, n)
                                                               : by_factors<qv::ext>(matr, n);
    case qv::DetMethod::exact_or_lu_double: return by_factors<double>(matr, n);
  }
  if (!qv::all_finite(matr, static_cast<long long>(n) * n))
    return n <= 3 ? expansion(matr, n) : qv::expand_det_not_finite(matr, n);
  double det = 0.0;
  qv::exact_det(matr, n, HUGE_VAL, det);  // on the stack up to 12 rows: always done
  return det;
}

extern "C" int perest_swap(int* perest, int n, int i, int j) {
  if (!perest) return qv::fail(0, QV_MSG_PTR("perest_swap", "perest"));
  if (i < 1 || j < 1 || i > n || j > n) return qv::fail(0, QV_MSG_BOUND("perest_swap"));
  int t = perest[i - 1];
  perest[i - 1] = perest[j - 1];
  perest[j - 1] = t;
  return 1;
}

extern "C" int factorial(int x) {
  if (x < 1) return qv::fail(0, "\nError in factorial: parametr x<1");
  if (x > 12) return qv::fail(0, "\nError in factorial: parametr x>12");
  int f = 1;
  for (int k = 1; k <= x; k++) f *= k;
  return f;
}

extern "C" int get_zn_perest(const int* perest, int n) {
  if (!perest) return qv::fail(0, QV_MSG_PTR("get_zn_perest", "perest"));
  if (n < 1) return qv::fail(0, QV_MSG_BOUND("get_zn_perest"));
  // Counted modulo 2^32, which keeps the parity however long the array.
  unsigned inversions = 0;
  for (int a = 0; a < n - 1; a++)
    for (int b = a + 1; b < n; b++) inversions += perest[a] > perest[b];
  return (inversions & 1) ? -1 : 1;
}

extern "C" void print_perest(const int* perest, int n) {
  if (!perest) return (void)qv::say("%s", QV_MSG_PTR("print_perest", "perest"));
  if (n < 1) return (void)qv::say("%s", QV_MSG_BOUND("print_perest"));
  qv::print("\nperest ");
  for (int k = 0; k < n; k++) qv::print(" %d", perest[k]);
}
