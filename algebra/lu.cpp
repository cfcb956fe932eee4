#include "lu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "heap.h"

namespace {

long long at(long long ld, long long i, long long j) { return ld * i + j; }

/* The unblocked factorisation of columns [k0, k1) over rows k0 up: pivot search, the
   exchange of whole rows, the multipliers, and the update of the panel's own columns. */
template <class T>
int factor_panel(T* a, int n, int k0, int k1, int* perm, qv::LuInfo* info, T largest) {
  for (int c = k0; c < k1; c++) {
    int p = c;
    for (int r = c + 1; r < n; r++)
      if (std::fabs(a[at(n, r, c)]) > std::fabs(a[at(n, p, c)])) p = r;
    const T pivot = a[at(n, p, c)];
    if (!(std::fabs(pivot) > 0)) {
      info->stopped_at = static_cast<double>(pivot);
      return c;
    }
    info->smallest_ratio = std::fmin(info->smallest_ratio, static_cast<double>(std::fabs(pivot) / largest));
    if (p != c) {
      std::swap_ranges(a + at(n, p, 0), a + at(n, p, n), a + at(n, c, 0));
      std::swap(perm[p], perm[c]);
      info->odd = !info->odd;
    }
    const T* u = a + at(n, c, 0);
    for (int r = c + 1; r < n; r++) {
      T* row = a + at(n, r, 0);
      const T l = row[c] /= pivot;
      if (l != 0)
        for (int j = c + 1; j < k1; j++) row[j] -= l * u[j];
    }
  }
  return -1;
}

// The panel's rows of U right of it (columns k1 up), then the trailing block loses L21 U12.
void update_trailing(double* a, int n, int k0, int k1, double* pack) {
  for (int r = k0 + 1; r < k1; r++) {
    double* row = a + at(n, r, 0);
    for (int s = k0; s < r; s++) {
      const double l = row[s];
      const double* u = a + at(n, s, 0);
      for (int j = k1; j < n; j++) row[j] -= l * u[j];
    }
  }
  qv::gemm_sub(n - k1, n - k1, k1 - k0, a + at(n, k1, k0), n, a + at(n, k0, k1), n, a + at(n, k1, k1), n, pack);
}

}  // namespace

template <class T>
int qv::lu_factor(T* a, int n, int* perm, LuInfo* info, double* pack) {
  T largest = 0;
  for (long long k = 0; k < static_cast<long long>(n) * n; k++) largest = std::fmax(largest, std::fabs(a[k]));
  info->smallest_ratio = largest > 0 ? 1.0 : 0.0;
  info->odd = false;
  info->stopped_at = 0;
  for (int r = 0; r < n; r++) perm[r] = r;
  constexpr bool blocked = std::is_same_v<T, double>;
  const int width = blocked ? lu_panel : n;
  for (int k0 = 0; k0 < n; k0 += width) {
    const int k1 = std::min(n, k0 + width);
    const int stopped = factor_panel(a, n, k0, k1, perm, info, largest);
    if (stopped >= 0) return stopped;
    if constexpr (blocked) update_trailing(a, n, k0, k1, pack);
  }
  return -1;
}

template <class T>
double qv::lu_det(const T* lu, int n, bool odd) {
  long double m = odd ? -1.0L : 1.0L;
  long long e = 0;
  for (int k = 0; k < n; k++) {
    int ex;
    m = std::frexp(m * lu[at(n, k, k)], &ex);
    e += ex;
  }
  // Past the extended range either way the double result is an infinity or a zero.
  e = std::max(-20000ll, std::min(20000ll, e));
  return static_cast<double>(std::ldexp(m, static_cast<int>(e)));
}

void qv::lu_inverse(const long double* lu, int n, const int* perm, double* x) {
  long double y[lu_inverse_ext_rows];
  for (int c = 0; c < n; c++) {
    // Column c of A^-1 = U^-1 L^-1 P: P's column c is the unit vector at the row r with
    // perm[r] = c; L^-1 leaves the rows above r zero.
    int r = 0;
    while (perm[r] != c) r++;
    for (int i = 0; i < n; i++) {
      long double s = i == r ? 1.0L : 0.0L;
      for (int j = r; j < i; j++) s -= lu[at(n, i, j)] * y[j];
      y[i] = i < r ? 0.0L : s;
    }
    for (int i = n - 1; i >= 0; i--) {
      long double s = y[i];
      for (int j = i + 1; j < n; j++) s -= lu[at(n, i, j)] * y[j];
      y[i] = s / lu[at(n, i, i)];
    }
    for (int i = 0; i < n; i++) x[at(n, i, c)] = static_cast<double>(y[i]);
  }
}

void qv::lu_inverse(double* lu, int n, const int* perm, double* x, double* pack) {
  std::fill(x, x + static_cast<long long>(n) * n, 0.0);
  // Z = L^-1, lower triangular with a unit diagonal, a block of rows at a time.
  for (int r0 = 0; r0 < n; r0 += lu_panel) {
    const int r1 = std::min(n, r0 + lu_panel);
    gemm_sub(r1 - r0, r0, r0, lu + at(n, r0, 0), n, x, n, x + at(n, r0, 0), n, pack);
    for (int i = r0; i < r1; i++) {
      double* row = x + at(n, i, 0);
      row[i] = 1.0;
      for (int s = r0; s < i; s++) {
        const double l = lu[at(n, i, s)];
        const double* z = x + at(n, s, 0);
        for (int j = 0; j <= s; j++) row[j] -= l * z[j];
      }
    }
  }
  // X = U^-1 Z in place, a block of rows at a time from the bottom.
  for (int r1 = n; r1 > 0;) {
    const int r0 = std::max(0, r1 - lu_panel);
    gemm_sub(r1 - r0, n, n - r1, lu + at(n, r0, r1), n, x + at(n, r1, 0), n, x + at(n, r0, 0), n, pack);
    for (int i = r1 - 1; i >= r0; i--) {
      double* row = x + at(n, i, 0);
      for (int s = i + 1; s < r1; s++) {
        const double u = lu[at(n, i, s)];
        const double* y = x + at(n, s, 0);
        for (int j = 0; j < n; j++) row[j] -= u * y[j];
      }
      const double d = lu[at(n, i, i)];
      for (int j = 0; j < n; j++) row[j] /= d;
    }
    r1 = r0;
  }
  // A^-1 = X P: column perm[r] of the inverse is column r of X.
  double* scratch = lu;
  for (int i = 0; i < n; i++) {
    double* row = x + at(n, i, 0);
    for (int r = 0; r < n; r++) scratch[perm[r]] = row[r];
    std::copy(scratch, scratch + n, row);
  }
}

namespace {

// Elements of T that hold the factors, then the packing space (double only), then the
// permutation; the factors' count goes first so that the heap sees any overflow.
template <class T>
long long block_count(int n) {
  const long long pack = std::is_same_v<T, double> ? qv::gemm_pack_size(n) : 0;
  const long long tail = pack * static_cast<long long>(sizeof(double)) + n * static_cast<long long>(sizeof(int));
  return static_cast<long long>(n) * n +
         (tail + static_cast<long long>(sizeof(T)) - 1) / static_cast<long long>(sizeof(T));
}

}  // namespace

template <class T>
qv::LuBlock<T>::LuBlock(int size)
    : n(size), lu(static_cast<T*>(qv_zalloc(block_count<T>(size), sizeof(T)))), pack(nullptr), perm(nullptr) {
  if (!lu) return;
  T* end = lu + static_cast<long long>(n) * n;
  if constexpr (std::is_same_v<T, double>) {
    pack = end;
    perm = reinterpret_cast<int*>(pack + gemm_pack_size(n));
  } else {
    perm = reinterpret_cast<int*>(end);
  }
}

template <class T>
qv::LuBlock<T>::~LuBlock() {
  std::free(lu);
}

template <class T>
int qv::LuBlock<T>::factor(const double* matr) {
  std::copy(matr, matr + static_cast<long long>(n) * n, lu);
  return lu_factor(lu, n, perm, &info, pack);
}

template <>
void qv::LuBlock<double>::inverse(double* x) {
  lu_inverse(lu, n, perm, x, pack);
}

template <>
void qv::LuBlock<long double>::inverse(double* x) {
  lu_inverse(lu, n, perm, x);
}

template int qv::lu_factor<double>(double*, int, int*, LuInfo*, double*);
template int qv::lu_factor<long double>(long double*, int, int*, LuInfo*, double*);
template double qv::lu_det<double>(const double*, int, bool);
template double qv::lu_det<long double>(const long double*, int, bool);
template class qv::LuBlock<double>;
template class qv::LuBlock<long double>;
