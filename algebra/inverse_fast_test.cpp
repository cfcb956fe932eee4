// The inverse reduces [A | I] with the fast echelon passes and then clears and normalises
// with the public row operations; it is its method on the literal passes exactly when the
// fast passes leave [A | I] as the literal ones do. That is checked here, to the bit, on
// the shapes and values the inverse sees.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "capture.h"
#include <quorvel/determinant.h>
#include "random.h"
#include "reduce.h"

using qvtest::hex;

namespace {

using M = std::vector<double>;

// [A | I] for the n x n matrix a.
M widened(const M& a, int n) {
  const int w = 2 * n;
  M work(static_cast<size_t>(n) * w, 0.0);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) work[w * i + j] = a[n * i + j];
    work[w * i + n + i] = 1.0;
  }
  return work;
}

TEST(MatrixObr, FastPassesLeaveTheLiteralWorkMatrix) {
  qvtest::Random g{2026};
  const std::vector<double (*)(qvtest::Random&)> kinds = {
      [](qvtest::Random& r) { return double(r.in(-9, 9)); },
      [](qvtest::Random& r) { return r.chance(0.6) ? 0.0 : r.in(-3, 3); },  // zeros force row exchanges
      [](qvtest::Random& r) { return r.in(-30, 30) / 10.0; },
      [](qvtest::Random& r) { return std::ldexp(r.unit(), r.in(-60, 60)); },
      [](qvtest::Random& r) { return r.chance(0.3) ? (r.chance(0.5) ? 0.0 : -0.0) : r.unit(); },
  };
  int reduced = 0, regular = 0;
  for (auto kind : kinds) {
    for (int t = 0; t < 300; t++) {
      int n = g.in(2, 8);
      M a(static_cast<size_t>(n) * n);
      for (double& x : a) x = kind(g);
      // The inverse reduces only what its determinant test lets through.
      double det = matrix_det(a.data(), n, n);
      if (!(det < 0 || det > 0)) continue;
      regular++;
      M fast = widened(a, n), literal = fast;
      qv::Reduce fast_result = qv::Reduce::failed, literal_result = qv::Reduce::failed;
      std::string fast_out = qvtest::capture_stdout([&] { fast_result = qv::reduce(fast.data(), n, 2 * n); });
      std::string literal_out =
          qvtest::capture_stdout([&] { literal_result = qv::reduce_literal(literal.data(), n, 2 * n); });
      ASSERT_EQ(fast_result, literal_result) << "size " << n << ", case " << t;
      EXPECT_EQ(fast_out, literal_out) << "size " << n << ", case " << t;
      if (literal_result != qv::Reduce::done) continue;  // the inverse falls back; the work matrix is dropped
      EXPECT_EQ(hex(fast), hex(literal)) << "size " << n << ", case " << t;
      reduced++;
    }
  }
  RecordProperty("reduced", reduced);
  EXPECT_GT(reduced, regular / 2);  // most cases must reach the comparison of bits
}

}  // namespace
