#include <quorvel/inverse.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include <quorvel/arithmetic.h>
#include "bad_call.h"
#include "capture.h"
#include <quorvel/determinant.h>
#include <quorvel/echelon.h>
#include "random.h"

using qvtest::capture_stdout;
using qvtest::hex;

namespace {

using M = std::vector<double>;

// The inverse with what it printed; the input must stay as it was.
struct Result {
  std::string out;
  M inverse;
  bool null;
};

Result invert(const M& a, int n) {
  M copy = a;
  double* r = nullptr;
  Result res;
  res.out = capture_stdout([&] { r = matrix_obr(copy.data(), n, n); });
  res.null = r == nullptr;
  if (r) {
    res.inverse.assign(r, r + n * n);
    std::free(r);
  }
  EXPECT_EQ(hex(copy), hex(a));
  return res;
}

TEST(MatrixObr, WorkedExamplesBitForBit) {
  struct Case {
    M a;
    int n;
    M inverse;
  };
  const Case cases[] = {
      {{2, 4, 1, 3}, 2, {1.5, -2, -0.5, 1}},
      {{0, 2, 4, 1}, 2, {-0.125, 0.25, 0.5, 0}},
      {{0, 4, -2, 2, 2, 4, 1, 1, 1}, 3, {-0.25, -0.75, 2.5, 0.25, 0.25, -0.5, -0.0, 0.5, -1}},
  };
  for (const Case& c : cases) {
    Result r = invert(c.a, c.n);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(hex(r.inverse), hex(c.inverse));
  }
}

TEST(MatrixObr, OneByOneInPlace) {
  M a = {4};
  double* r = matrix_obr(a.data(), 1, 1);
  EXPECT_EQ(r, a.data());
  EXPECT_EQ(hex(a[0]), hex(0.25));
  M z = {-0.0};
  double* q = z.data();
  EXPECT_EQ(capture_stdout([&] { q = matrix_obr(z.data(), 1, 1); }), "");
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(hex(z[0]), hex(-0.0));
}

TEST(MatrixObr, FailuresInOrder) {
  const M a(9, 1.0);
  M singular13(13 * 13, 0.0);
  for (int i = 0; i < 13; i++) singular13[13 * i + i] = 1;
  singular13[13 * 12 + 12] = 0;  // a zero row
  const M dependent = {1, 2, 2, 4};
  // Each call inverts a copy, so that no call sees what another left.
  auto obr = [](M copy, int n, int m) { return matrix_obr(copy.data(), n, m); };
  const char* const singular = "\nError in matrix_obr: detMatr=0 (matrix is vyrogdennaya)";
  qvtest::expect_bad_calls<double*>({
      {"\nError in matrix_obr: pointer perest=0", [] { return matrix_obr(nullptr, 0, 0); }, nullptr},
      {"\nError in matrix_obr: incorrect bound", [&] { return obr(a, 0, 3); }, nullptr},
      {"\nError in matrix_obr: incorrect bound", [&] { return obr(a, 3, 0); }, nullptr},
      {"\nError in matrix_obr: matrix is't quadratic", [&] { return obr(a, 2, 3); }, nullptr},
      {singular, [&] { return obr(dependent, 2, 2); }, nullptr},
      {singular, [&] { return obr(singular13, 13, 13); }, nullptr},
  });
}

// Counts whose storage can't be had fail at once, without reading the block (the
// sanitizers would see a read past these few elements), and without 2n overflowing.
TEST(MatrixObr, HugeCountsFailWithoutReading) {
  M a(4, 1.0);
  for (int n : {INT_MAX, 100000, 46341}) {
    double* r = a.data();
    EXPECT_EQ(capture_stdout([&] { r = matrix_obr(a.data(), n, n); }), "\nError in matrix_obr: not enough memory.")
        << n;
    EXPECT_EQ(r, nullptr);
  }
}

// max |A * inverse - I|
double distance_from_identity(const M& a, const M& inverse, int n) {
  double* p = matrix_x_matrix(a.data(), n, n, inverse.data(), n, n);
  double worst = 0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) worst = std::fmax(worst, std::fabs(p[n * i + j] - (i == j ? 1.0 : 0.0)));
  std::free(p);
  return worst;
}

TEST(MatrixObr, OverflowInTheReductionFallsBackSilently) {
  // Residue passes in the reduction of [A | I] drive a factor past the largest double.
  const M a = {3, -2, 0, 0, 0, 1, 3, 2, -1, -1, 2, 3, 2, 3, 3, 2};
  M widened(4 * 8, 0.0);
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) widened[8 * i + j] = a[4 * i + j];
    widened[8 * i + 4 + i] = 1;
  }
  EXPECT_EQ(capture_stdout([&] { matrix_stup(widened.data(), 4, 8); }),
            "\nError in matrix_stup: overflow (value is not finite)");
  Result r = invert(a, 4);
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.null);
  EXPECT_LT(distance_from_identity(a, r.inverse, 4), 1e-13);
}

TEST(MatrixObr, RandomRegularMatricesInvert) {
  qvtest::Random gen{31};
  std::vector<int> sizes = {2, 3, 4, 5, 6, 7, 8, 13, 17, 25, 40, 51, 97, 331};  // past the LU's blocks
  for (int n : sizes) {
    for (int t = 0; t < 3; t++) {
      M a(n * n);
      for (double& x : a) x = gen.unit();
      for (int i = 0; i < n; i++) a[n * i + i] += (gen() & 1 ? n : -n);  // regular, and well conditioned
      Result r = invert(a, n);
      EXPECT_EQ(r.out, "") << n;
      ASSERT_FALSE(r.null) << n;
      EXPECT_LT(distance_from_identity(a, r.inverse, n), 1e-12) << n;
    }
  }
}

// With an element that is not finite, from 4 rows on, the determinant's NaN refuses the
// matrix at once (the expansion took seconds at 12 rows).
TEST(MatrixObr, NotFiniteElements) {
  for (int n : {4, 12}) {
    M a(n * n, 0.0);
    for (int i = 0; i < n; i++) a[n * i + i] = 1;
    a[1] = std::numeric_limits<double>::quiet_NaN();
    Result r = invert(a, n);
    EXPECT_TRUE(r.null) << n;
    EXPECT_EQ(r.out, "\nError in matrix_obr: detMatr=0 (matrix is vyrogdennaya)");
  }
}

}  // namespace
