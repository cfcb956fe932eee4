/*
 * Computes determinants and inverses twice, once in rational arithmetic rounded a single time and
 * once with LAPACK, and measures how far one result lies from another. Doubles enter the rational
 * side without loss and leave it through one rounding step, so its results serve as the truth.
 * Matrices are row-major vectors throughout; only the LAPACK side transposes on the way in and
 * out. The rest builds test matrices from a formula in 1-based i and j.
 */
#include "exact_reference.h"

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <lapacke.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Declared by hand because this is OpenBLAS's own function, not part of the LAPACKE interface.
extern "C" void openblas_set_num_threads(int count);

namespace qvtest {

namespace {

// Exact values of doubles, and the double nearest to a rational (ties to even, with
// subnormals and overflow as IEEE rounds).
void set_exact(fmpq_t q, double x) {
  int e;
  double f = std::frexp(x, &e);
  // A finite double has at most 53 significant bits, so f 2^53 is an integer. For x = 6, f = 0.75
  // and e = 3: the numerator is 0.75 * 2^53, then divided by 2^50.
  fmpz_set_d(fmpq_numref(q), std::ldexp(f, 53));
  fmpz_one(fmpq_denref(q));
  if (e - 53 >= 0)
    fmpq_mul_2exp(q, q, e - 53);
  else
    fmpq_div_2exp(q, q, 53 - e);
}

double nearest(const fmpq_t q) {
  // MPFR takes significands in [1/2, 1), so the smallest subnormal, 2^-1074, has exponent -1073.
  // The range stays set after the call.
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpq_t g;
  mpq_init(g);
  fmpq_get_mpq(g, q);
  mpfr_t x;
  mpfr_init2(x, 53);
  int t = mpfr_set_q(x, g, MPFR_RNDN);
  // The ternary value t says which way the first rounding went, so that rounding again to a
  // subnormal's fewer bits does not round twice.
  mpfr_subnormalize(x, t, MPFR_RNDN);
  double d = mpfr_get_d(x, MPFR_RNDN);
  mpfr_clear(x);
  mpq_clear(g);
  return d;
}

}  // namespace

Exact exact(const M& a, int n, bool with_inverse) {
  fmpq_mat_t m, inv;
  fmpq_mat_init(m, n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) set_exact(fmpq_mat_entry(m, i, j), a[n * i + j]);
  fmpq_t d;
  fmpq_init(d);
  fmpq_mat_det(d, m);
  // Singularity is decided on the rational: a tiny nonzero determinant may round to 0 and still
  // count as regular.
  Exact r{nearest(d), fmpq_is_zero(d) != 0, {}};
  if (!r.singular && with_inverse) {
    fmpq_mat_init(inv, n, n);
    fmpq_mat_inv(inv, m);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) r.inverse.push_back(nearest(fmpq_mat_entry(inv, i, j)));
    fmpq_mat_clear(inv);
  }
  fmpq_clear(d);
  fmpq_mat_clear(m);
  return r;
}

namespace {

bool symmetric_positive_diagonal(const M& a, int n) {
  for (int i = 0; i < n; i++) {
    // Written as a negation so that a NaN on the diagonal is refused too.
    if (!(a[n * i + i] > 0)) return false;
    for (int j = 0; j < i; j++)
      if (a[n * i + j] != a[n * j + i]) return false;
  }
  return true;
}

}  // namespace

Lapack lapack(const M& a, int n) {
  openblas_set_num_threads(1);
  M col(a.size());
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) col[static_cast<size_t>(n) * j + i] = a[static_cast<size_t>(n) * i + j];
  std::vector<lapack_int> piv(n);
  M lu = col;
  Lapack r{LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, lu.data(), n, piv.data()) == 0, 0.0, {}, false};
  ext m = 1;
  long long e = 0;
  for (int k = 0; k < n; k++) {
    int ex;
    // m keeps a magnitude in [1/2, 1) and e collects the exponents, so no partial product
    // overflows. Pivots 4 and 3 give 0.5 with e = 3, then 0.75 with e = 4: 12. piv is 1-based, and
    // each real row exchange flips the sign.
    m = std::frexp(m * lu[static_cast<size_t>(n) * k + k] * (piv[k] != k + 1 ? -1 : 1), &ex);
    e += ex;
  }
  // The clamp makes e fit an int, and 20000 is still far outside double's range.
  r.det = static_cast<double>(std::ldexp(m, static_cast<int>(std::max(-20000ll, std::min(20000ll, e)))));
  M x = col;
  if (symmetric_positive_diagonal(a, n) && LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', n, x.data(), n) == 0 &&
      LAPACKE_dpotri(LAPACK_COL_MAJOR, 'L', n, x.data(), n) == 0) {
    r.cholesky = true;
    // dpotri fills only the lower triangle, so it is mirrored into the upper one.
    for (int j = 0; j < n; j++)
      for (int i = 0; i < j; i++) x[static_cast<size_t>(n) * j + i] = x[static_cast<size_t>(n) * i + j];
  } else if (r.ok) {
    // Starts again from the LU factors, since a failed dpotrf may have overwritten x.
    x = lu;
    r.ok = LAPACKE_dgetri(LAPACK_COL_MAJOR, n, x.data(), n, piv.data()) == 0;
  }
  r.inverse.resize(a.size());
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) r.inverse[static_cast<size_t>(n) * i + j] = x[static_cast<size_t>(n) * j + i];
  return r;
}

ext relative(double x, double exact) {
  // Equal values, two zeros or two equal infinities among them, give 0 and not a NaN.
  if (x == exact) return 0;
  return std::fabs(static_cast<ext>(x) - exact) / std::fabs(static_cast<ext>(exact));
}

ext relative(const M& x, const M& exact) {
  ext worst = 0, size = 0;
  for (size_t k = 0; k < x.size(); k++) {
    worst = std::max(worst, std::fabs(static_cast<ext>(x[k]) - exact[k]));
    size = std::max(size, std::fabs(static_cast<ext>(exact[k])));
  }
  return worst / size;
}

double binomial(int a, int b) {
  double r = 1;
  // After step k, r is the binomial of a - b + k over k: for (5, 2) it goes 4, then 4 * 5 / 2 =
  // 10.
  for (int k = 1; k <= b; k++) r = r * (a - b + k) / k;
  return std::round(r);
}

M from(int n, const std::function<double(int i, int j)>& at) {
  M a(static_cast<size_t>(n) * n);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) a[static_cast<size_t>(n) * (i - 1) + j - 1] = at(i, j);
  return a;
}

M growth_matrix(int n) {
  // For n = 3 the rows are 1 0 1, -1 1 1 and -1 -1 1; elimination turns the last column into 1, 2,
  // 4.
  return from(n, [n](int i, int j) { return j == n || i == j ? 1.0 : i > j ? -1.0 : 0.0; });
}

M fiedler(int n) {
  return from(n, [](int i, int j) { return double(std::abs(i - j)); });
}

M redheffer(int n) {
  return from(n, [](int i, int j) { return j == 1 || j % i == 0 ? 1.0 : 0.0; });
}

}  // namespace qvtest
