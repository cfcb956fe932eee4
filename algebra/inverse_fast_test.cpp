// The inverse on the fast echelon passes against the same method on the literal passes,
// to the bit, wherever that method finishes with a finite inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "capture.h"
#include "determinant.h"
#include "echelon.h"
#include "inverse.h"
#include "inverse_check.h"
#include "matrix.h"
#include "random.h"
#include "reduce.h"
#include "row_ops.h"

using qvtest::hex;

namespace {

using M = std::vector<double>;

bool zero(double x) { return !(x < 0 || x > 0); }

// The inverse exactly as its method is written: regularity by the determinant, [A | I]
// reduced by the literal passes, cleared from the last column back, normalised.
std::optional<M> literal_inverse(const M& a, int n) {
  if (zero(matrix_det(a.data(), n, n))) return std::nullopt;
  const int w = 2 * n;
  M work(static_cast<size_t>(n) * w, 0.0);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) work[w * i + j] = a[n * i + j];
    work[w * i + n + i] = 1.0;
  }
  double* g = work.data();
  if (qv::reduce_literal(g, n, w) != qv::Reduce::done) return std::nullopt;
  for (int k = n; k >= 2; k--) {
    double pivot = get_matr(g, n, w, k, k);
    for (int r = k - 1; r >= 1; r--) {
      double e = get_matr(g, n, w, r, k);
      if (zero(e)) continue;
      matrix_string_x_number(g, n, w, r, static_cast<double>(-static_cast<long double>(pivot) / e));
      matrix_sum_string(g, n, w, r, k);
    }
  }
  for (int i = 1; i <= n; i++) {
    int lead = get_nz(g, n, w, i);
    if (lead > w) return std::nullopt;
    matrix_string_x_number(g, n, w, i, static_cast<double>(1.0L / get_matr(g, n, w, i, lead)));
  }
  M inverse;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) inverse.push_back(work[w * i + n + j]);
  for (double x : inverse)
    if (!std::isfinite(x)) return std::nullopt;  // where the library takes its fallback
  M other(inverse.size());
  if (!qv::keeps_echelon_inverse(a.data(), inverse.data(), n, other.data())) return std::nullopt;  // and here
  return inverse;
}

TEST(MatrixObr, FastPassesGiveTheLiteralInverse) {
  qvtest::Random g{2026};
  const std::vector<double (*)(qvtest::Random&)> kinds = {
      [](qvtest::Random& r) { return double(r.in(-9, 9)); },
      [](qvtest::Random& r) { return r.chance(0.6) ? 0.0 : r.in(-3, 3); },  // zeros force row exchanges
      [](qvtest::Random& r) { return r.in(-30, 30) / 10.0; },
      [](qvtest::Random& r) { return std::ldexp(r.unit(), r.in(-60, 60)); },
      [](qvtest::Random& r) { return r.chance(0.3) ? (r.chance(0.5) ? 0.0 : -0.0) : r.unit(); },
  };
  int compared = 0, tried = 0;
  for (auto kind : kinds) {
    for (int t = 0; t < 300; t++) {
      int n = g.in(2, 8);
      M a(static_cast<size_t>(n) * n);
      for (double& x : a) x = kind(g);
      std::optional<M> expected = literal_inverse(a, n);
      tried++;
      if (!expected) continue;
      M copy = a;
      double* r = nullptr;
      std::string out = qvtest::capture_stdout([&] { r = matrix_obr(copy.data(), n, n); });
      ASSERT_NE(r, nullptr) << "size " << n << ", case " << t;
      EXPECT_EQ(hex(r, n * n), hex(*expected)) << "size " << n << ", case " << t;
      EXPECT_EQ(out, "");
      std::free(r);
      compared++;
    }
  }
  RecordProperty("compared", compared);
  EXPECT_GT(compared, tried / 2);  // most cases must reach the comparison
}

}  // namespace
