#include "lu_factoring.h"

#include <algorithm>

using namespace qv::lu_detail;

namespace {

// C -= A B in extended precision for row-major blocks (A m x k, B k x w, k at most
// lu_panel): B packed lu_ext_product_cols columns at a time, in pairs of columns, into bp;
// each 2 x 2 tile of C summed over s in order in registers, then subtracted.
void product_sub_panel(int m, int w, int k, const long double* a, long long lda, const long double* b, long long ldb,
                       long double* c, long long ldc, long double* bp) {
  constexpr int kCols = qv::lu_ext_product_cols;
  for (int j0 = 0; j0 < w; j0 += kCols) {
    const int nc = std::min(kCols, w - j0);
    for (int jp = 0; jp < nc; jp += 2)
      for (int s = 0; s < k; s++) {
        bp[jp * k + 2 * s] = b[at(ldb, s, j0 + jp)];
        bp[jp * k + 2 * s + 1] = jp + 1 < nc ? b[at(ldb, s, j0 + jp + 1)] : 0.0L;
      }
    for (int i = 0; i < m; i += 2) {
      const bool pair = i + 1 < m;
      const long double* a0 = a + at(lda, i, 0);
      const long double* a1 = pair ? a0 + lda : a0;
      for (int jp = 0; jp < nc; jp += 2) {
        const long double* p = bp + static_cast<long long>(jp) * k;
        long double t00 = 0, t01 = 0, t10 = 0, t11 = 0;
        for (int s = 0; s < k; s++) {
          const long double x0 = a0[s], x1 = a1[s], y0 = p[2 * s], y1 = p[2 * s + 1];
          t00 += x0 * y0;
          t01 += x0 * y1;
          t10 += x1 * y0;
          t11 += x1 * y1;
        }
        const bool both = jp + 1 < nc;
        long double* c0 = c + at(ldc, i, j0 + jp);
        c0[0] -= t00;
        if (both) c0[1] -= t01;
        if (pair) {
          c0[ldc] -= t10;
          if (both) c0[ldc + 1] -= t11;
        }
      }
    }
  }
}

}  // namespace

// The same for any k, lu_panel of it at a time.
void qv::lu_detail::sub_product(int m, int w, int k, const long double* a, long long lda, const long double* b,
                                long long ldb, long double* c, long long ldc, long double* pack) {
  for (int s0 = 0; s0 < k; s0 += qv::lu_panel)
    product_sub_panel(m, w, std::min(qv::lu_panel, k - s0), a + s0, lda, b + at(ldb, s0, 0), ldb, c, ldc, pack);
}
