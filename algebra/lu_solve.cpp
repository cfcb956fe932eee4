#include "lu_factoring.h"

#include <algorithm>
#include <cstdlib>

#include "crew.h"
#include "heap.h"

using namespace qv::lu_detail;

namespace {

// x's rows [lo, hi) over columns [c0, c1) -= lu's rows over columns [k0, k1) times x's
// rows [k0, k1), less the clip's skipped part.
template <class T>
void clipped_product(const T* lu, int n, T* x, int lo, int hi, int k0, int k1, int c0, int c1, T* pack,
                     const Clip& clip) {
  const int cut = std::clamp(clip.skipped, lo, hi);
  const int skip = k0 == clip.first ? clip.depth : 0;
  sub_product(cut - lo, c1 - c0, k1 - k0, lu + at(n, lo, k0), n, x + at(n, k0, c0), n, x + at(n, lo, c0), n, pack);
  const int s0 = k0 + skip;
  sub_product(hi - cut, c1 - c0, k1 - s0, lu + at(n, cut, s0), n, x + at(n, s0, c0), n, x + at(n, cut, c0), n, pack);
}

}  // namespace

/* Rows [r0, r1) of x over columns [c0, c1) become L^-1 of themselves, L the unit lower
   factor in lu on those rows and columns (both n x n row-major): in halves down to
   lu_leaf rows, the lower half first losing the upper half's product. Where x's row i
   is known zero right of column i (x triangular, as L^-1 is), columns from r1 on are
   left alone. Only the clip's rows change. */
template <class T>
void qv::lu_detail::lower_solve(const T* lu, int n, T* x, int r0, int r1, int c0, int c1, T* pack, bool triangular,
                                const Clip& clip) {
  if (triangular) c1 = std::min(c1, r1);
  if (c0 >= c1 || r1 <= clip.lo || r0 >= clip.hi) return;
  if (r1 - r0 > qv::lu_leaf) {
    const int mid = split(r0, r1);
    lower_solve(lu, n, x, r0, mid, c0, c1, pack, triangular, clip);
    const int w = (triangular ? std::min(c1, mid) : c1) - c0;
    const int lo = std::max(mid, clip.lo), hi = std::min(r1, clip.hi);
    if (w > 0 && lo < hi) clipped_product(lu, n, x, lo, hi, r0, mid, c0, c0 + w, pack, clip);
    lower_solve(lu, n, x, mid, r1, c0, c1, pack, triangular, clip);
    return;
  }
  for (int r = std::max(r0 + 1, clip.lo); r < std::min(r1, clip.hi); r++) {
    T* row = x + at(n, r, 0);
    for (int s = r0; s < r; s++) {
      const T l = lu[at(n, r, s)];
      const T* u = x + at(n, s, 0);
      sub_scaled(row, l, u, c0, triangular ? std::min(c1, s + 1) : c1);
    }
  }
}

namespace {

/* Rows [r0, r1) of x over columns [c0, c1) become U^-1 of themselves, U the upper factor
   in lu on those rows and columns: in halves, the upper half first losing the lower
   half's product. */
template <class T>
void upper_solve(const T* lu, int n, T* x, int r0, int r1, int c0, int c1, T* pack) {
  if (r1 - r0 > qv::lu_leaf) {
    const int mid = split(r0, r1);
    upper_solve(lu, n, x, mid, r1, c0, c1, pack);
    sub_product(mid - r0, c1 - c0, r1 - mid, lu + at(n, r0, mid), n, x + at(n, mid, c0), n, x + at(n, r0, c0), n, pack);
    upper_solve(lu, n, x, r0, mid, c0, c1, pack);
    return;
  }
  for (int i = r1 - 1; i >= r0; i--) {
    T* row = x + at(n, i, 0);
    for (int s = i + 1; s < r1; s++) {
      const T u = lu[at(n, i, s)];
      const T* y = x + at(n, s, 0);
      sub_scaled(row, u, y, c0, c1);
    }
    const T d = lu[at(n, i, i)];
    for (int j = c0; j < c1; j++) row[j] = quotient(row[j], d);
  }
}

/* Columns [c0, c1) of U^-1 L^-1 from complete factors into x (n x n, in T): Z = L^-1,
   then X = U^-1 Z in place. Each column's values depend on no other's, so the columns
   may be shared out. */
template <class T>
void invert_factors(const T* lu, int n, T* x, T* pack, int c0, int c1) {
  for (int i = 0; i < n; i++) {
    std::fill(x + at(n, i, c0), x + at(n, i, c1), T(0));
    if (i >= c0 && i < c1) x[at(n, i, i)] = 1;
  }
  lower_solve(lu, n, x, 0, n, c0, c1, pack, true);
  upper_solve(lu, n, x, 0, n, c0, c1, pack);
}

// The same over a crew of up to `lanes` threads, each with its share of the columns.
template <class T>
void invert_factors(const T* lu, int n, T* x, T* pack, int lanes) {
  qv::run_crew(lanes, [&](qv::Crew& crew, int t) {
    int from, to;
    share(0, n, crew, t, from, to);
    if (from < to) invert_factors(lu, n, x, pack + t * qv::lu_pack_count<T>(n), from, to);
  });
}

}  // namespace

void qv::lu_inverse_columns(const long double* lu, int n, const int* perm, double* x, long double* y) {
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

void qv::lu_inverse(double* lu, int n, const int* perm, double* x, double* pack, int lanes) {
  invert_factors(lu, n, x, pack, lanes);
  // A^-1 = X P: column perm[r] of the inverse is column r of X.
  double* scratch = lu;
  for (int i = 0; i < n; i++) {
    double* row = x + at(n, i, 0);
    for (int r = 0; r < n; r++) scratch[perm[r]] = row[r];
    std::copy(scratch, scratch + n, row);
  }
}

template <class T>
bool qv::lu_inverse_blocked(const T* lu, int n, const int* perm, double* x, T* pack, int lanes) {
  auto* ext_x = static_cast<T*>(qv_zalloc(static_cast<long long>(n) * n, sizeof(T)));
  if (!ext_x) return false;
  invert_factors(lu, n, ext_x, pack, lanes);
  for (int i = 0; i < n; i++)
    for (int r = 0; r < n; r++) x[at(n, i, perm[r])] = static_cast<double>(ext_x[at(n, i, r)]);
  std::free(ext_x);
  return true;
}

template void qv::lu_detail::lower_solve<double>(const double*, int, double*, int, int, int, int, double*, bool,
                                                 const Clip&);
template void qv::lu_detail::lower_solve<long double>(const long double*, int, long double*, int, int, int, int,
                                                      long double*, bool, const Clip&);
template void qv::lu_detail::lower_solve<qv::dd>(const qv::dd*, int, qv::dd*, int, int, int, int, qv::dd*, bool,
                                                 const Clip&);
template bool qv::lu_inverse_blocked<qv::dd>(const qv::dd*, int, const int*, double*, qv::dd*, int);
template bool qv::lu_inverse_blocked<long double>(const long double*, int, const int*, double*, long double*, int);
