#include "determinant.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "expansion.h"
#include "ext.h"
#include "heap.h"
#include "matrix.h"
#include "report.h"

namespace {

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

/* Gaussian elimination with partial pivoting on a copy: the first row of largest
   magnitude in the column is the pivot; the running product of the pivots stays in
   extended precision, so only the determinant itself can overflow. */
double elimination(const double* matr, int n) {
  auto* a = static_cast<double*>(qv_zalloc(static_cast<long long>(n) * n, sizeof(double)));
  if (!a) return 0.0;
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) a[static_cast<long long>(n) * (i - 1) + (j - 1)] = get_matr(matr, n, n, i, j);
  auto at = [&](int i, int j) -> double& { return a[static_cast<long long>(n) * i + j]; };
  qv::ext det = 1.0L;
  for (int k = 0; k < n; k++) {
    int p = k;
    for (int r = k + 1; r < n; r++)
      if (std::fabs(at(r, k)) > std::fabs(at(p, k))) p = r;
    double pivot = at(p, k);
    if (pivot == 0.0) {
      det = 0.0L;
      break;
    }
    if (p != k) {
      for (int j = k; j < n; j++) std::swap(at(p, j), at(k, j));
      det = -det;
    }
    det *= pivot;
    for (int r = k + 1; r < n; r++) {
      double f = qv::ext_div(-at(r, k), pivot);
      for (int j = k + 1; j < n; j++) at(r, j) = qv::ext_mul_add(at(r, j), f, at(k, j));
    }
  }
  std::free(a);
  return static_cast<double>(det);
}

}  // namespace

extern "C" double matrix_det(const double* matr, int n, int m) {
  if (!matr) return qv::fail(0.0, QV_MSG_PTR("matrix_det", "matr"));
  if (n < 1 || m < 1) return qv::fail(0.0, QV_MSG_BOUND("matrix_det"));
  if (n != m) return qv::fail(0.0, "\nError in matrix_det: matrix is't quadratic");
  if (n == 1) return get_matr(matr, n, n, 1, 1);
  return n <= qv::expansion_max ? expansion(matr, n) : elimination(matr, n);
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
