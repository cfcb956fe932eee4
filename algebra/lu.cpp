#include "lu.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "heap.h"

namespace {

constexpr int kPanel = qv::lu_panel, kDepth = qv::lu_depth, kRows = qv::lu_rows, kCols = qv::lu_cols;
constexpr int kTileRows = qv::lu_tile_rows, kTileCols = qv::lu_tile_cols;

long long at(long long ld, long long i, long long j) { return ld * i + j; }

// c (tile of rows x cols, row stride ldc) -= packed A (kc x 6) times packed B (kc x 8).
using Kernel = void (*)(int kc, const double* ap, const double* bp, double* c, long long ldc, int rows, int cols);

void subtract_tile(const double (*acc)[kTileCols], double* c, long long ldc, int rows, int cols) {
  for (int r = 0; r < rows; r++)
    for (int j = 0; j < cols; j++) c[at(ldc, r, j)] -= acc[r][j];
}

void kernel_plain(int kc, const double* ap, const double* bp, double* c, long long ldc, int rows, int cols) {
  double acc[kTileRows][kTileCols] = {};
  for (int s = 0; s < kc; s++, ap += kTileRows, bp += kTileCols)
    for (int r = 0; r < kTileRows; r++)
      for (int j = 0; j < kTileCols; j++) acc[r][j] += ap[r] * bp[j];
  subtract_tile(acc, c, ldc, rows, cols);
}

__attribute__((target("avx2,fma"))) void kernel_fma(int kc, const double* ap, const double* bp, double* c,
                                                    long long ldc, int rows, int cols) {
  __m256d acc[kTileRows][2];
  for (auto& row : acc) row[0] = row[1] = _mm256_setzero_pd();
  for (int s = 0; s < kc; s++, ap += kTileRows, bp += kTileCols) {
    const __m256d b0 = _mm256_load_pd(bp), b1 = _mm256_load_pd(bp + 4);
    for (int r = 0; r < kTileRows; r++) {
      const __m256d x = _mm256_broadcast_sd(ap + r);
      acc[r][0] = _mm256_fmadd_pd(x, b0, acc[r][0]);
      acc[r][1] = _mm256_fmadd_pd(x, b1, acc[r][1]);
    }
  }
  if (rows == kTileRows && cols == kTileCols) {
    for (int r = 0; r < kTileRows; r++) {
      double* row = c + at(ldc, r, 0);
      _mm256_storeu_pd(row, _mm256_sub_pd(_mm256_loadu_pd(row), acc[r][0]));
      _mm256_storeu_pd(row + 4, _mm256_sub_pd(_mm256_loadu_pd(row + 4), acc[r][1]));
    }
    return;
  }
  alignas(32) double t[kTileRows][kTileCols];
  for (int r = 0; r < kTileRows; r++) {
    _mm256_store_pd(t[r], acc[r][0]);
    _mm256_store_pd(t[r] + 4, acc[r][1]);
  }
  subtract_tile(t, c, ldc, rows, cols);
}

// Asked on every call (a load of what the runtime found at start).
Kernel kernel() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? kernel_fma : kernel_plain; }

int round_up(int x, int to) { return (x + to - 1) / to * to; }

// The packed B block (kc x nc, strips of 8 columns, zeros past w) and A block (mc x kc,
// strips of 6 rows, zeros past m).
void pack_b(const double* b, long long ldb, int kc, int nc, double* bp) {
  for (int j0 = 0; j0 < nc; j0 += kTileCols)
    for (int s = 0; s < kc; s++, bp += kTileCols)
      for (int j = 0; j < kTileCols; j++) bp[j] = j0 + j < nc ? b[at(ldb, s, j0 + j)] : 0.0;
}

void pack_a(const double* a, long long lda, int mc, int kc, double* ap) {
  for (int i0 = 0; i0 < mc; i0 += kTileRows)
    for (int s = 0; s < kc; s++, ap += kTileRows)
      for (int r = 0; r < kTileRows; r++) ap[r] = i0 + r < mc ? a[at(lda, i0 + r, s)] : 0.0;
}

}  // namespace

void qv::gemm_sub(int m, int w, int k, const double* a, long long lda, const double* b, long long ldb, double* c,
                  long long ldc, double* pack) {
  if (m <= 0 || w <= 0 || k <= 0) return;
  const Kernel run = kernel();
  double* bp = pack;
  while (reinterpret_cast<unsigned long long>(bp) % 32) bp++;
  double* ap = bp + static_cast<long long>(std::min(kDepth, k)) * std::min(kCols, round_up(w, kTileCols));
  for (int j0 = 0; j0 < w; j0 += kCols) {
    const int nc = std::min(kCols, w - j0);
    for (int s0 = 0; s0 < k; s0 += kDepth) {
      const int kc = std::min(kDepth, k - s0);
      pack_b(b + at(ldb, s0, j0), ldb, kc, nc, bp);
      for (int i0 = 0; i0 < m; i0 += kRows) {
        const int mc = std::min(kRows, m - i0);
        pack_a(a + at(lda, i0, s0), lda, mc, kc, ap);
        for (int jt = 0; jt < nc; jt += kTileCols)
          for (int it = 0; it < mc; it += kTileRows)
            run(kc, ap + static_cast<long long>(it) * kc, bp + static_cast<long long>(jt) * kc,
                c + at(ldc, i0 + it, j0 + jt), ldc, std::min(kTileRows, mc - it), std::min(kTileCols, nc - jt));
      }
    }
  }
}

int qv::lu_factor(double* a, int n, int* perm, LuInfo* info, double* pack) {
  double largest = 0;
  for (long long k = 0; k < static_cast<long long>(n) * n; k++) largest = std::fmax(largest, std::fabs(a[k]));
  info->smallest_ratio = largest > 0 ? 1.0 : 0.0;
  info->odd = false;
  info->stopped_at = 0;
  for (int r = 0; r < n; r++) perm[r] = r;
  for (int k0 = 0; k0 < n; k0 += kPanel) {
    const int k1 = std::min(n, k0 + kPanel);
    for (int c = k0; c < k1; c++) {
      int p = c;
      for (int r = c + 1; r < n; r++)
        if (std::fabs(a[at(n, r, c)]) > std::fabs(a[at(n, p, c)])) p = r;
      const double pivot = a[at(n, p, c)];
      if (!(std::fabs(pivot) > 0)) {
        info->stopped_at = pivot;
        return c;
      }
      info->smallest_ratio = std::fmin(info->smallest_ratio, std::fabs(pivot) / largest);
      if (p != c) {
        std::swap_ranges(a + at(n, p, 0), a + at(n, p, n), a + at(n, c, 0));
        std::swap(perm[p], perm[c]);
        info->odd = !info->odd;
      }
      const double* u = a + at(n, c, 0);
      for (int r = c + 1; r < n; r++) {
        double* row = a + at(n, r, 0);
        const double l = row[c] /= pivot;
        if (l != 0)
          for (int j = c + 1; j < k1; j++) row[j] -= l * u[j];
      }
    }
    // The panel's rows of U right of it, then the trailing block loses L21 U12.
    for (int r = k0 + 1; r < k1; r++) {
      double* row = a + at(n, r, 0);
      for (int s = k0; s < r; s++) {
        const double l = row[s];
        const double* u = a + at(n, s, 0);
        for (int j = k1; j < n; j++) row[j] -= l * u[j];
      }
    }
    gemm_sub(n - k1, n - k1, k1 - k0, a + at(n, k1, k0), n, a + at(n, k0, k1), n, a + at(n, k1, k1), n, pack);
  }
  return -1;
}

namespace {

template <class T>
double det_of_factors(const T* lu, int n, bool odd) {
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

}  // namespace

double qv::lu_det(const double* lu, int n, bool odd) { return det_of_factors(lu, n, odd); }

double qv::lu_det_ext(const long double* lu, int n, bool odd) { return det_of_factors(lu, n, odd); }

int qv::lu_factor_ext(long double* a, int n, int* perm, LuInfo* info) {
  long double largest = 0;
  for (long long k = 0; k < static_cast<long long>(n) * n; k++) largest = std::fmax(largest, std::fabs(a[k]));
  info->smallest_ratio = largest > 0 ? 1.0 : 0.0;
  info->odd = false;
  info->stopped_at = 0;
  if (perm)
    for (int r = 0; r < n; r++) perm[r] = r;
  for (int c = 0; c < n; c++) {
    int p = c;
    for (int r = c + 1; r < n; r++)
      if (std::fabs(a[at(n, r, c)]) > std::fabs(a[at(n, p, c)])) p = r;
    const long double pivot = a[at(n, p, c)];
    if (!(std::fabs(pivot) > 0)) {
      info->stopped_at = static_cast<double>(pivot);
      return c;
    }
    info->smallest_ratio = std::fmin(info->smallest_ratio, static_cast<double>(std::fabs(pivot) / largest));
    if (p != c) {
      std::swap_ranges(a + at(n, p, 0), a + at(n, p, n), a + at(n, c, 0));
      if (perm) std::swap(perm[p], perm[c]);
      info->odd = !info->odd;
    }
    const long double* u = a + at(n, c, 0);
    for (int r = c + 1; r < n; r++) {
      long double* row = a + at(n, r, 0);
      const long double l = row[c] /= pivot;
      if (l != 0)
        for (int j = c + 1; j < n; j++) row[j] -= l * u[j];
    }
  }
  return -1;
}

void qv::lu_inverse_ext(const long double* lu, int n, const int* perm, double* x) {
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
  for (int r0 = 0; r0 < n; r0 += kPanel) {
    const int r1 = std::min(n, r0 + kPanel);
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
    const int r0 = std::max(0, r1 - kPanel);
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

void* qv::lu_block(int n, bool extended) {
  const long long count = static_cast<long long>(n) * n;
  return extended ? qv_zalloc(count, sizeof(long double)) : qv_zalloc(count + lu_pack_size(n), sizeof(double));
}

int qv::lu_factor_copy(const double* matr, int n, bool extended, void* block, int* perm, LuInfo* info) {
  const long long count = static_cast<long long>(n) * n;
  if (extended) {
    auto* a = static_cast<long double*>(block);
    std::copy(matr, matr + count, a);
    return lu_factor_ext(a, n, perm, info);
  }
  auto* a = static_cast<double*>(block);
  std::copy(matr, matr + count, a);
  return lu_factor(a, n, perm, info, a + count);
}
