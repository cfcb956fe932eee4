// The determinant and the inverse against exact values over the rationals (FLINT, with
// MPFR for the correctly rounded double), on the classic test matrices and random ones:
// the determinant must be the exact value rounded, or, past the exact method's work
// limit, within 4 times the error of a plain partial-pivoting LU in double (the
// reference below); the inverse exactly rounded up to 12 rows, above within max(4 times
// that LU's error, 1e-12) relative.
#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpz_mat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "capture.h"
#include <quorvel/determinant.h>
#include <quorvel/echelon.h>
#include <quorvel/inverse.h>
#include "exact_reference.h"
#include "lu.h"
#include <quorvel/matrix.h>
#include <quorvel/row_ops.h>
#include <quorvel/threads.h>
#include "random.h"

using qvtest::Exact;
using qvtest::exact;
using qvtest::ext;
using qvtest::hex;
using qvtest::M;

namespace {

using qvtest::binomial;
using qvtest::fiedler;
using qvtest::from;
using qvtest::growth_matrix;
using qvtest::lapack;
using qvtest::Lapack;
using qvtest::redheffer;
using qvtest::relative;

// The reference: partial pivoting (first largest magnitude), every operation in double,
// the determinant as the running product of the pivots, the inverse column by column.
struct Reference {
  bool ok;
  double det;
  M inverse;
};

Reference reference_lu(M a, int n) {
  std::vector<int> perm(n);
  for (int i = 0; i < n; i++) perm[i] = i;
  double det = 1;
  for (int k = 0; k < n; k++) {
    int p = k;
    for (int r = k + 1; r < n; r++)
      if (std::fabs(a[n * r + k]) > std::fabs(a[n * p + k])) p = r;
    if (a[n * p + k] == 0) return {false, 0.0, {}};
    if (p != k) {
      for (int j = 0; j < n; j++) std::swap(a[n * p + j], a[n * k + j]);
      std::swap(perm[p], perm[k]);
      det = -det;
    }
    det *= a[n * k + k];
    for (int r = k + 1; r < n; r++) {
      double l = a[n * r + k] /= a[n * k + k];
      for (int j = k + 1; j < n; j++) a[n * r + j] -= l * a[n * k + j];
    }
  }
  M inverse(static_cast<size_t>(n) * n);
  for (int c = 0; c < n; c++) {
    M y(n);
    for (int i = 0; i < n; i++) {
      double s = perm[i] == c ? 1.0 : 0.0;
      for (int j = 0; j < i; j++) s -= a[n * i + j] * y[j];
      y[i] = s;
    }
    for (int i = n - 1; i >= 0; i--) {
      double s = y[i];
      for (int j = i + 1; j < n; j++) s -= a[n * i + j] * y[j];
      y[i] = s / a[n * i + i];
    }
    for (int i = 0; i < n; i++) inverse[n * i + c] = y[i];
  }
  return {true, det, inverse};
}

// The classic families, element (i, j) 1-based.
struct Family {
  const char* name;
  std::function<double(int i, int j, int n)> at;
};

double chebyshev(int i, int j, int n) {  // spectral differentiation on n + 1 points, last row and column dropped
  const int N = n;
  auto x = [&](int k) { return std::cos(M_PI * k / N); };
  auto c = [&](int k) { return (k == 0 || k == N) ? 2.0 : 1.0; };
  const int r = i - 1, s = j - 1;
  if (r != s) return c(r) / c(s) * (((r + s) % 2) ? -1.0 : 1.0) / (x(r) - x(s));
  if (r == 0) return (2.0 * N * N + 1) / 6;
  return -x(r) / (2 * (1 - x(r) * x(r)));
}

double magic(int i, int j, int n) {  // odd and doubly even orders; the others are skipped
  auto mod = [](int x, int k) { return ((x % k) + k) % k; };
  if (n % 2) return n * mod(i + j - (n + 3) / 2, n) + mod(i + 2 * j - 2, n) + 1;
  const double v = (i - 1) * n + j;
  return (i % 4) / 2 == (j % 4) / 2 ? n * n + 1 - v : v;
}

const Family families[] = {
    {"Hilbert", [](int i, int j, int) { return 1.0 / (i + j - 1); }},
    {"Pascal", [](int i, int j, int) { return binomial(i + j - 2, j - 1); }},
    {"Vandermonde", [](int i, int j, int) { return std::pow(double(i), j - 1); }},
    {"Lehmer", [](int i, int j, int) { return double(std::min(i, j)) / std::max(i, j); }},
    {"Toeplitz", [](int i, int j, int) { return double(std::abs(i - j) + 1); }},
    {"Cauchy", [](int i, int j, int) { return 1.0 / (i + 2 * j); }},
    {"Lotkin", [](int i, int j, int) { return i == 1 ? 1.0 : 1.0 / (i + j - 1); }},
    {"Chebyshev spectral", chebyshev},
    {"prolate",
     [](int i, int j, int) {
       int k = std::abs(i - j);
       return k == 0 ? 0.5 : std::sin(M_PI * k / 2) / (M_PI * k);
     }},
    {"Frank", [](int i, int j, int n) { return j >= i - 1 ? double(n + 1 - std::max(i, j)) : 0.0; }},
    {"Kahan",
     [](int i, int j, int) {
       double s = std::pow(std::sin(1.2), i - 1);
       return j < i ? 0.0 : j == i ? s : -std::cos(1.2) * s;
     }},
    {"magic", magic},
    {"random reals", nullptr},
    {"random integers", nullptr},
};

M generate(const Family& f, int n, qvtest::Random& g) {
  M a(static_cast<size_t>(n) * n);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) {
      double& x = a[n * (i - 1) + j - 1];
      if (f.at)
        x = f.at(i, j, n);
      else
        x = std::string(f.name) == "random reals" ? std::ldexp(g.unit(), g.in(-4, 4)) : g.in(-9, 9);
    }
  return a;
}

void inverse_hilbert(int n, M& a) {  // the rounded exact inverse of the stored Hilbert matrix
  M h(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) h[n * i + j] = 1.0 / (i + j + 1);
  a = exact(h, n, true).inverse;
}

TEST(ExactReference, ClassicFamiliesAndRandomMatrices) {
  qvtest::Random g{77};
  int tried = 0, singular = 0;
  ext worst_det = 0, worst_inverse = 0, worst_share = 0;  // share: of the bound
  std::string worst_det_at, worst_inverse_at;
  std::vector<std::pair<std::string, M>> cases;
  for (const Family& f : families)
    for (int n = 3; n <= 20; n++) {
      if (std::string(f.name) == "magic" && n % 4 == 2) continue;
      cases.push_back({std::string(f.name) + " " + std::to_string(n), generate(f, n, g)});
    }
  for (int n = 3; n <= 20; n++) {
    M a;
    inverse_hilbert(n, a);
    cases.push_back({"inverse Hilbert " + std::to_string(n), a});
  }
  for (const auto& [name, a] : cases) {
    const int n = static_cast<int>(std::lround(std::sqrt(double(a.size()))));
    SCOPED_TRACE(name);
    tried++;
    const Exact e = exact(a, n, true);
    M copy = a;
    double* r = nullptr;
    const std::string out = qvtest::capture_stdout([&] { r = matrix_obr(copy.data(), n, n); });
    const double det = matrix_det(a.data(), n, n);
    if (e.singular) {
      singular++;
      EXPECT_EQ(hex(det), hex(0.0));
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(out, "\nError in matrix_obr: detMatr=0 (matrix is vyrogdennaya)");
      continue;
    }
    EXPECT_EQ(hex(det), hex(e.det));  // up to 20 rows within the exact method's limit
    ASSERT_NE(r, nullptr) << out;
    EXPECT_EQ(out, "");
    const M inverse(r, r + a.size());
    std::free(r);
    const Reference lu = reference_lu(a, n);
    const ext det_error = relative(det, e.det), inverse_error = relative(inverse, e.inverse);
    if (lu.ok) {
      const ext lu_det = relative(lu.det, e.det), lu_inverse = relative(lu.inverse, e.inverse);
      const ext bound = std::max<ext>(4 * lu_inverse, 1e-12);
      EXPECT_LE(inverse_error, bound) << "LU: " << double(lu_inverse);
      worst_share = std::max(worst_share, inverse_error / bound);
      // Ratios only where the LU's error is more than rounding noise.
      if (lu_det > 1e-15 && det_error / lu_det > worst_det) worst_det = det_error / lu_det, worst_det_at = name;
      if (lu_inverse > 1e-15 && inverse_error / lu_inverse > worst_inverse)
        worst_inverse = inverse_error / lu_inverse, worst_inverse_at = name;
    } else {
      EXPECT_LE(inverse_error, 1e-12);
    }
  }
  std::printf(
      "%d matrices, %d exactly singular; worst ratio to the LU's error: determinant %.3g (%s), "
      "inverse %.3g (%s); inverse error at most %.3g of its bound\n",
      tried, singular, double(worst_det), worst_det_at.c_str(), double(worst_inverse), worst_inverse_at.c_str(),
      double(worst_share));
  EXPECT_GT(singular, 0);
}

// The exact value rounded once, on every range a double has: near overflow (rounding
// to an infinity), near underflow (through the subnormals to zero), subnormal elements,
// elements spanning every exponent, zeros; on the stack (up to 12 rows) and above.
TEST(ExactReference, DeterminantRoundedOnEveryRange) {
  qvtest::Random g{79};
  const std::vector<std::pair<const char*, std::function<double(int n)>>> kinds = {
      {"near overflow", [&](int n) { return std::ldexp(g.unit(), std::min(1023, 1024 / n + g.in(0, 8))); }},
      {"near underflow", [&](int n) { return std::ldexp(g.unit(), -1074 / n + 8 - g.in(0, 8)); }},
      {"subnormals", [&](int) { return g.chance(0.3) ? 0x1p-1074 * g.in(-5, 5) : g.unit(); }},
      {"every exponent", [&](int) { return std::ldexp(g.unit(), g.in(-1074, 1023)); }},
      {"zeros", [&](int) { return g.chance(0.4) ? 0.0 : std::ldexp(g.unit(), g.in(-30, 30)); }},
  };
  int overflowed = 0, underflowed = 0;
  for (const auto& [name, value] : kinds)
    for (int n = 2; n <= 14; n++)
      for (int t = 0; t < 6; t++) {
        M a(static_cast<size_t>(n) * n);
        for (double& x : a) x = value(n);
        const double expected = exact(a, n, false).det;
        ASSERT_EQ(hex(matrix_det(a.data(), n, n)), hex(expected)) << name << ", " << n << " rows, case " << t;
        overflowed += std::isinf(expected);
        underflowed += expected != 0 && std::fabs(expected) < 0x1p-1022;
      }
  EXPECT_GT(overflowed, 0);
  EXPECT_GT(underflowed, 0);
  // Ties go to the even neighbour: 3 * 3002399751580331 = 2^53 + 1, and + 6 more is 2^53 + 7.
  const M tie = {3, 0, 0, 3002399751580331.0}, tie_up = {3, 0, 0, 3002399751580333.0};
  EXPECT_EQ(hex(matrix_det(tie.data(), 2, 2)), hex(0x1p53));
  EXPECT_EQ(hex(matrix_det(tie_up.data(), 2, 2)), hex(0x1p53 + 8));
}

// Above 12 rows the inverse comes from blocked factors: sizes that cross their panels
// and leave partial tiles.
TEST(ExactReference, InverseByBlockedFactors) {
  qvtest::Random g{80};
  for (int n : {51, 70}) {
    SCOPED_TRACE(n);
    M a(static_cast<size_t>(n) * n);
    for (double& x : a) x = g.unit();
    const Exact e = exact(a, n, true);
    M copy = a;
    double* r = matrix_obr(copy.data(), n, n);
    ASSERT_NE(r, nullptr);
    const M inverse(r, r + a.size());
    std::free(r);
    const ext error = relative(inverse, e.inverse), lu = relative(reference_lu(a, n).inverse, e.inverse);
    EXPECT_LE(error, std::max<ext>(4 * lu, 1e-12));
    std::printf("%d rows: inverse error %.3g, the LU's %.3g\n", n, double(error), double(lu));
  }
}

// Past the exact method's work limit the determinant comes from the LU; sizes there.
TEST(ExactReference, DeterminantByFactors) {
  qvtest::Random g{78};
  // Reals in [-1, 1), and integers in -1..1 over 4, whose determinant stays within range.
  for (auto [n, reals] : {std::pair{200, true}, {220, true}, {400, false}}) {
    SCOPED_TRACE(std::to_string(n) + (reals ? " reals" : " integers"));
    M a(static_cast<size_t>(n) * n);
    for (double& x : a) x = reals ? g.unit() : g.in(-1, 1) / 4.0;
    const Exact e = exact(a, n, false);
    ASSERT_TRUE(std::isfinite(e.det) && e.det != 0);
    const Reference lu = reference_lu(a, n);
    const double det = matrix_det(a.data(), n, n);
    EXPECT_LE(relative(det, e.det), std::max<ext>(4 * relative(lu.det, e.det), 1e-12));
    std::printf("%d rows, %s: error %.3g, the LU's %.3g\n", n, reals ? "reals" : "integers",
                double(relative(det, e.det)), double(relative(lu.det, e.det)));
    std::copy(a.begin(), a.begin() + n, a.end() - n);  // two equal rows
    EXPECT_EQ(hex(matrix_det(a.data(), n, n)), hex(0.0));
  }
}

// Never less accurate than LAPACK on the same matrix: our error, against the exact
// value, at most LAPACK's, or at most a half unit of the largest exact element where
// LAPACK's is smaller still (both then rounding noise).
constexpr ext kNoise = 0x1p-53;

struct Named {
  std::string name;
  M a;
};

// Above 12 rows: symmetric positive definite matrices (Pascal's, which Cholesky factors
// exactly; Kac-Murdock-Szego; Lehmer's; Pei's), the growth matrix, Fiedler's, Redheffer's
// and random reals, across the extended LU's panels and into the blocked LU in double.
TEST(ExactReference, InverseNeverLessAccurateThanLapack) {
  qvtest::Random g{81};
  std::vector<Named> cases;
  for (int n : {13, 14, 15, 16, 18})
    cases.push_back({"pascal " + std::to_string(n), from(n, [](int i, int j) { return binomial(i + j - 2, j - 1); })});
  for (int n : {13, 30, 66, 100}) {  // Redheffer's is singular at 65
    const std::string at = " " + std::to_string(n);
    cases.push_back({"kms" + at, from(n, [](int i, int j) { return std::pow(0.5, std::abs(i - j)); })});
    cases.push_back({"lehmer" + at, from(n, [](int i, int j) { return double(std::min(i, j)) / std::max(i, j); })});
    cases.push_back({"pei" + at, from(n, [](int i, int j) { return i == j ? 2.0 : 1.0; })});
    cases.push_back({"growth" + at, growth_matrix(n)});
    cases.push_back({"fiedler" + at, fiedler(n)});
    cases.push_back({"redheffer" + at, redheffer(n)});
  }
  for (int n : {13, 40, 70})
    cases.push_back({"reals " + std::to_string(n), from(n, [&](int, int) { return g.unit(); })});
  ext worst = 0;
  std::string worst_at;
  for (const auto& [name, a] : cases) {
    SCOPED_TRACE(name);
    const int n = static_cast<int>(std::lround(std::sqrt(double(a.size()))));
    const Exact e = exact(a, n, true);
    ASSERT_FALSE(e.singular);
    M copy = a;
    double* r = nullptr;
    const std::string out = qvtest::capture_stdout([&] { r = matrix_obr(copy.data(), n, n); });
    ASSERT_NE(r, nullptr) << out;
    const M inverse(r, r + a.size());
    std::free(r);
    const Lapack peer = lapack(a, n);
    ASSERT_TRUE(peer.ok);
    const ext ours = relative(inverse, e.inverse), theirs = relative(peer.inverse, e.inverse);
    EXPECT_LE(ours, std::max(theirs, kNoise)) << "LAPACK's " << double(theirs) << (peer.cholesky ? " (Cholesky)" : "");
    if (theirs > kNoise && ours / theirs > worst) worst = ours / theirs, worst_at = name;
    if (name.rfind("pascal", 0) == 0) {
      EXPECT_EQ(ours, 0) << "integer Cholesky factors give the exact inverse";
    }
  }
  std::printf("%zu matrices; worst ratio of the inverse's error to LAPACK's: %.3g (%s)\n", cases.size(), double(worst),
              worst_at.c_str());
}

// The growth matrix at both precisions' sizes: the LU gives way to complete pivoting,
// and the inverse is near the exact one, checked through residuals A (X b) - b on
// random vectors b (partial pivoting's inverse leaves them at some 2^n times rounding).
TEST(ExactReference, GrowthMatrixByCompletePivoting) {
  qvtest::Random g{83};
  for (int n : {420, 1001}) {
    SCOPED_TRACE(n);
    M a = growth_matrix(n), copy = a;
    double* x = matrix_obr(copy.data(), n, n);
    ASSERT_NE(x, nullptr);
    ext worst = 0;
    for (int t = 0; t < 3; t++) {
      std::vector<ext> b(n), y(n, 0);
      for (ext& v : b) v = g.unit();
      for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) y[i] += x[static_cast<size_t>(n) * i + k] * b[k];
      for (int i = 0; i < n; i++) {
        ext s = -b[i];
        for (int k = 0; k < n; k++) s += a[static_cast<size_t>(n) * i + k] * y[k];
        worst = std::max(worst, std::fabs(s));
      }
    }
    std::free(x);
    EXPECT_LE(worst, 1e-12);
    if (n < 1000) {
      EXPECT_EQ(hex(matrix_det(a.data(), n, n)), hex(std::ldexp(1.0, n - 1)));
    }
  }
}

// The determinant from the LU where the exact method's budget runs out (above some 80
// rows of reals; integers further): here taken from the factors directly, at sizes where
// the exact value is cheap to know, so that Fiedler's and Redheffer's matrices are tried
// as at the sizes where matrix_det does take the LU; from extended factors and from
// double-double ones.
TEST(ExactReference, DeterminantFromFactorsNeverLessAccurateThanLapack) {
  qvtest::Random g{82};
  std::vector<Named> cases;
  for (int n : {60, 130, 250}) {
    const std::string at = " " + std::to_string(n);
    cases.push_back({"fiedler" + at, fiedler(n)});
    cases.push_back({"redheffer" + at, redheffer(n)});
    cases.push_back({"growth" + at, growth_matrix(n)});
    cases.push_back({"reals" + at, from(n, [&](int, int) { return g.unit(); })});
    cases.push_back({"integers" + at, from(n, [&](int, int) { return double(g.in(-1, 1)); })});
    // Rows scaled over most of double-double's range, 2^-250 to 2^250.
    cases.push_back(
        {"scaled rows" + at, from(n, [&](int i, int) { return g.unit() * std::ldexp(1.0, i * 37 % 501 - 250); })});
  }
  ext worst = 0;
  std::string worst_at;
  for (const auto& [name, a] : cases) {
    SCOPED_TRACE(name);
    const int n = static_cast<int>(std::lround(std::sqrt(double(a.size()))));
    const Exact e = exact(a, n, false);
    ASSERT_FALSE(e.singular);
    qv::LuBlock<ext> block(n);
    ASSERT_TRUE(block.ok());
    ASSERT_LT(block.factor(a.data()), 0);
    double det = block.det();
    if (block.info.growth > qv::lu_growth_limit<ext>()) {
      ASSERT_LT(block.factor_complete(a.data()), 0);
      det = block.det();
    }
    const ext ours = relative(det, e.det), theirs = relative(lapack(a, n).det, e.det);
    EXPECT_LE(ours, std::max(theirs, kNoise)) << "LAPACK's " << double(theirs);
    // Double-double factors, which matrix_det takes for these elements, at least as
    // accurate as the extended ones (growth past the limit gives way as above).
    qv::LuBlock<qv::dd> pair(n);
    ASSERT_TRUE(pair.ok());
    ASSERT_LT(pair.factor(a.data()), 0);
    if (pair.info.growth <= qv::lu_growth_limit<qv::dd>()) {
      EXPECT_LE(relative(pair.det(), e.det), std::max(ours, kNoise)) << "extended's " << double(ours);
    }
    if (theirs > kNoise && ours / theirs > worst) worst = ours / theirs, worst_at = name;
    if (n <= 130) {
      EXPECT_EQ(hex(matrix_det(a.data(), n, n)), hex(e.det));  // within the exact method's budget
    }
  }
  std::printf("%zu matrices; worst ratio of the determinant's error to LAPACK's: %.3g (%s)\n", cases.size(),
              double(worst), worst_at.c_str());
}

// The echelon method on [A | I] as the library's operations perform it, step by step:
// what the inverse gave up to 12 rows before it was exactly rounded. Empty where it
// cannot finish.
M echelon_inverse(const M& a, int n) {
  const int w = 2 * n;
  double* work = create_matrix(n, w);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) {
      set_matr(work, n, w, i, j, a[n * (i - 1) + j - 1]);
      if (i == j) set_matr(work, n, w, i, n + j, 1.0);
    }
  M x;
  bool ok = matrix_stup(work, n, w) != nullptr;
  for (int k = n; k >= 2 && ok; k--) {
    const double pivot = get_matr(work, n, w, k, k);
    for (int r = k - 1; r >= 1; r--) {
      const double e = get_matr(work, n, w, r, k);
      if (e == 0) continue;
      matrix_string_x_number(work, n, w, r, static_cast<double>(-static_cast<ext>(pivot) / e));
      matrix_sum_string(work, n, w, r, k);
    }
  }
  for (int i = 1; i <= n && ok; i++) {
    const int lead = get_nz(work, n, w, i);
    ok = lead <= w;
    if (ok) matrix_string_x_number(work, n, w, i, static_cast<double>(1.0L / get_matr(work, n, w, i, lead)));
  }
  for (int i = 1; i <= n && ok; i++)
    for (int j = 1; j <= n; j++) x.push_back(get_matr(work, n, w, i, n + j));
  std::free(work);
  return x;
}

// Bits of each element, a zero of either sign as +0: the exactly rounded inverse keeps
// the echelon method's zero signs.
std::vector<std::string> values(const M& x) {
  std::vector<std::string> out;
  for (double v : x) out.push_back(hex(v == 0 ? 0.0 : v));
  return out;
}

// Well-conditioned matrices scaled far from 1: their determinant underflows or
// overflows, and some of their inverses' elements lie beyond the double range.
std::vector<std::pair<std::string, M>> scaled_cases() {
  std::vector<std::pair<std::string, M>> cases;
  cases.push_back({"2^-540 [1 0.5; 0 1]", {0x1p-540, 0x1p-541, 0, 0x1p-540}});
  cases.push_back({"2^-1060 [1 0.5; 0 1]", {0x1p-1060, 0x1p-1061, 0, 0x1p-1060}});
  cases.push_back({"2^600 [2 1; 1 2]", {0x1p601, 0x1p600, 0x1p600, 0x1p601}});
  // Determinants that the first primes below 2^62 divide, 2^62 - 57 and 2^62 - 87: the
  // inverse passes those primes over.
  cases.push_back({"determinant 2^62 - 57", {0x1p31, 1, 57, 0x1p31}});
  cases.push_back(
      {"determinant (2^62 - 57) (2^62 - 87)", {0x1p31, 1, 0, 0, 57, 0x1p31, 0, 0, 0, 0, 0x1p31, 1, 0, 0, 87, 0x1p31}});
  // Subnormal elements (the last scale) only up to 12 rows: the LU above loses them.
  for (int n = 2; n <= 14; n++)
    for (int e : {-1080 / n - 6, -1074 / n + 2, 1030 / n + 3, n <= 12 ? -1030 : -1})
      for (const char* family : {"Lehmer", "Toeplitz"}) {
        M a(static_cast<size_t>(n) * n);
        for (int i = 1; i <= n; i++)
          for (int j = 1; j <= n; j++)
            a[n * (i - 1) + j - 1] =
                std::ldexp(family[0] == 'L' ? double(std::min(i, j)) / std::max(i, j) : double(std::abs(i - j) + 1), e);
        cases.push_back({std::string(family) + " " + std::to_string(n) + " times 2^" + std::to_string(e), a});
      }
  return cases;
}

// Up to 12 rows every element of the inverse is the exact one rounded once: on the
// classic families, random matrices on every range a double has, and the scaled ones,
// which are regular even where their determinant rounds to zero, and have infinities
// where an element's exact value is beyond the double range. The same scaled families
// at 13 and 14 rows are inverted too. How often the echelon method's bits were already
// right is printed.
TEST(ExactReference, InverseExactlyRoundedUpTo12Rows) {
  qvtest::Random g{81};
  std::vector<std::pair<std::string, M>> cases = scaled_cases();
  for (const Family& f : families)
    for (int n = 2; n <= 12; n++) {
      if (std::string(f.name) == "magic" && n % 4 == 2) continue;
      cases.push_back({std::string(f.name) + " " + std::to_string(n), generate(f, n, g)});
    }
  const std::vector<std::pair<const char*, std::function<double(int n)>>> ranges = {
      {"wide exponents", [&](int) { return std::ldexp(g.unit(), g.in(-300, 300)); }},
      {"every exponent", [&](int) { return std::ldexp(g.unit(), g.in(-1074, 1023)); }},
      {"subnormals", [&](int) { return g.chance(0.3) ? 0x1p-1074 * g.in(-5, 5) : g.unit(); }},
      {"zeros", [&](int) { return g.chance(0.5) ? 0.0 : double(g.in(-3, 3)); }},
  };
  for (const auto& [name, value] : ranges)
    for (int n = 2; n <= 12; n++) {
      M a(static_cast<size_t>(n) * n);
      for (double& x : a) x = value(n);
      cases.push_back({std::string(name) + " " + std::to_string(n), a});
    }
  // How often the echelon method's bits survive, for the scaled cases, the families and
  // the ranges: matrices whose every element was right, matrices, elements right, elements.
  const size_t scaled = scaled_cases().size(), families_end = cases.size() - ranges.size() * 11;
  long long survived[3][4] = {};
  int regular = 0, infinite = 0, underflowed_det = 0;
  for (size_t c = 0; c < cases.size(); c++) {
    const auto& [name, a] = cases[c];
    long long* tally = survived[c < scaled ? 0 : c < families_end ? 1 : 2];
    const int n = static_cast<int>(std::lround(std::sqrt(double(a.size()))));
    SCOPED_TRACE(name);
    const Exact e = exact(a, n, true);
    M copy = a;
    double* r = nullptr;
    const std::string out = qvtest::capture_stdout([&] { r = matrix_obr(copy.data(), n, n); });
    if (e.singular) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(out, "\nError in matrix_obr: detMatr=0 (matrix is vyrogdennaya)");
      continue;
    }
    ASSERT_NE(r, nullptr) << out;
    EXPECT_EQ(out, "");
    const M inverse(r, r + a.size());
    std::free(r);
    if (n > 12) {  // infinities where the exact values are beyond range, the rest close
      M finite = inverse, exact_finite = e.inverse;
      for (size_t k = 0; k < a.size(); k++) {
        if (std::isfinite(e.inverse[k])) continue;
        EXPECT_EQ(hex(inverse[k]), hex(e.inverse[k])) << k;
        finite[k] = exact_finite[k] = 0;
      }
      EXPECT_LE(relative(finite, exact_finite), 1e-12);
      continue;
    }
    regular++;
    underflowed_det += e.det == 0;
    for (double v : e.inverse) infinite += std::isinf(v);
    ASSERT_EQ(values(inverse), values(e.inverse));
    M echelon;
    qvtest::capture_stdout([&] { echelon = echelon_inverse(a, n); });  // its overflows say so
    tally[0] += !echelon.empty() && values(echelon) == values(e.inverse);
    tally[1]++;
    for (size_t k = 0; k < echelon.size(); k++) tally[2] += echelon[k] == e.inverse[k];
    tally[3] += static_cast<long long>(a.size());
  }
  std::printf("%d regular matrices up to 12 rows (%d with a determinant that rounds to 0, %d infinite elements)\n",
              regular, underflowed_det, infinite);
  const char* groups[] = {"scaled", "families", "ranges"};
  for (int t = 0; t < 3; t++)
    std::printf("  %s: the echelon method's bits exactly rounded in %lld of %lld matrices, %lld of %lld elements\n",
                groups[t], survived[t][0], survived[t][1], survived[t][2], survived[t][3]);
  EXPECT_GT(underflowed_det, 0);
  EXPECT_GT(infinite, 0);
}

// Above 12 rows the determinant is exact while the modular work fits the budget, with
// its primes spread over the threads: the same bits for every thread count. Frank's
// matrix has determinant 1 at every order; random integers whose determinant overflows
// get the infinity of the right sign.
TEST(ExactReference, DeterminantExactAboveTwelveRowsForEveryThreadCount) {
  qvtest::Random g{82};
  std::vector<std::pair<std::string, M>> cases;
  for (int n : {60, 200}) {
    M a(static_cast<size_t>(n) * n);
    for (int i = 1; i <= n; i++)
      for (int j = 1; j <= n; j++) a[n * (i - 1) + j - 1] = families[9].at(i, j, n);
    cases.push_back({"Frank " + std::to_string(n), a});
  }
  for (int t = 0; t < 4; t++) {
    const int n = 40;
    M a(static_cast<size_t>(n) * n);
    for (double& x : a) x = std::ldexp(double(g.in(-1000000, 1000000)), 20);
    cases.push_back({"overflowing integers, case " + std::to_string(t), a});
  }
  {
    const int n = 90;
    M a(static_cast<size_t>(n) * n);
    for (double& x : a) x = g.unit();
    cases.push_back({"reals 90", a});
  }
  int overflowed = 0;
  for (const auto& [name, a] : cases) {
    SCOPED_TRACE(name);
    const int n = static_cast<int>(std::lround(std::sqrt(double(a.size()))));
    const double expected = exact(a, n, false).det;
    if (name.rfind("Frank", 0) == 0) {
      EXPECT_EQ(hex(expected), hex(1.0));
    }
    overflowed += std::isinf(expected);
    for (int threads : {1, 2, 3, 8}) {
      quorvel_set_threads(threads);
      EXPECT_EQ(hex(matrix_det(a.data(), n, n)), hex(expected)) << threads << " threads";
    }
  }
  quorvel_set_threads(0);
  EXPECT_GT(overflowed, 1);
}

}  // namespace
