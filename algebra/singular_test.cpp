// Singular values and the numerical rank, judged against values taken in 60-digit
// arithmetic: LAPACK's last bits are its own, so the values must lie within a few units
// of max(n, m) * eps * the largest value of the exact ones, the bound of a backward
// stable SVD, and the ranks must be exactly those of the rule on the exact values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <quorvel/echelon.h>
#include <quorvel/singular.h>
#include <quorvel/threads.h>

#include "capture.h"
#include "random.h"

extern "C" {
void openblas_set_num_threads(int count);
int openblas_get_num_threads(void);
}

namespace {

using qvtest::hex;

struct Reference {
  const char* name;
  int n, m;
  int rank;  // by max(n, m) * eps * the largest exact value
  std::vector<double> a, values;
};

const Reference kReferences[] = {
#include "singular_reference.inc"
};

std::vector<double> values_of(const std::vector<double>& a, int n, int m) {
  std::vector<double> s(std::min(n, m), -1.0);
  EXPECT_EQ(matrix_singular_values(a.data(), n, m, s.data()), std::min(n, m));
  return s;
}

TEST(SingularValues, AgainstExactValues) {
  for (const Reference& c : kReferences) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = c.a;
    std::vector<double> s;
    EXPECT_EQ(qvtest::capture_stdout([&] { s = values_of(a, c.n, c.m); }), "");
    const double top = std::isinf(c.values[0]) ? DBL_MAX : c.values[0];
    const double bound = 4.0 * std::max(c.n, c.m) * DBL_EPSILON * top;
    for (std::size_t i = 0; i < s.size(); i++) {
      if (std::isinf(c.values[i])) {
        EXPECT_EQ(s[i], c.values[i]) << "value " << i;
      } else {
        EXPECT_LE(std::fabs(s[i] - c.values[i]), bound) << "value " << i << ": " << hex(s[i]);
      }
      if (i > 0) {
        EXPECT_LE(s[i], s[i - 1]) << "value " << i;
      }
    }
    EXPECT_EQ(matrix_rank_numeric(a.data(), c.n, c.m, -1), c.rank);
    EXPECT_EQ(hex(a), hex(c.a)) << "the input changed";
  }
}

// The tolerance is absolute and a value must lie above it; a negative one, even -inf,
// asks for the default, -0.0 is zero. The values of a diagonal matrix are exact.
TEST(RankNumeric, Tolerances) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> diagonal = {0, 0, -2, 0, 3, 0, 0, 0, 0, 0, 0, 1};  // 3 x 4
  EXPECT_EQ(hex(values_of(diagonal, 3, 4)), hex(std::vector<double>{3, 2, 1}));
  const struct {
    double tol;
    int rank;
  } cases[] = {{-1, 3}, {-inf, 3}, {-0.0, 3}, {0, 3}, {0.5, 3}, {1, 2}, {1.5, 2}, {2, 1}, {2.999, 1}, {3, 0}, {inf, 0}};
  for (const auto& c : cases) EXPECT_EQ(matrix_rank_numeric(diagonal.data(), 3, 4, c.tol), c.rank) << "tol " << c.tol;

  // The default is relative to the largest value: a tiny 1e-300 beside 1 is not counted,
  // alone it is.
  EXPECT_EQ(matrix_rank_numeric(std::vector<double>{1, 0, 0, 1e-300}.data(), 2, 2, -1), 1);
  EXPECT_EQ(matrix_rank_numeric(std::vector<double>{1e-300}.data(), 1, 1, -1), 1);
  const std::vector<double> zero(12, 0.0);
  EXPECT_EQ(hex(values_of(zero, 4, 3)), hex(std::vector<double>(3, 0.0)));
  EXPECT_EQ(matrix_rank_numeric(zero.data(), 4, 3, -1), 0);
  EXPECT_EQ(matrix_rank_numeric(zero.data(), 4, 3, 0), 0);
  EXPECT_EQ(hex(values_of({-5}, 1, 1)), hex(std::vector<double>{5}));
}

// The rank the users meant, where the exact rank of the stored doubles counts
// rounding residues.
TEST(RankNumeric, BesideTheExactRank) {
  const std::vector<double> tenths = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
  EXPECT_EQ(matrix_rank_exact(tenths.data(), 3, 3), 3);
  EXPECT_EQ(matrix_rank_numeric(tenths.data(), 3, 3, -1), 2);
}

// OpenBLAS splits its work by its own thread count, and the values' last bits with it;
// whatever count the caller set, and whatever the library's, the values are the same, and
// the caller's count is given back.
TEST(SingularValues, SameBitsForEveryThreadCount) {
  qvtest::Random r{7};
  std::vector<double> a(300 * 200);
  for (double& x : a) x = r.unit();
  const int saved = openblas_get_num_threads();
  openblas_set_num_threads(1);
  const std::vector<double> one = values_of(a, 300, 200);
  for (int blas : {2, 4, 8}) {
    for (int library : {1, 3}) {
      SCOPED_TRACE("OpenBLAS threads " + std::to_string(blas) + ", library threads " + std::to_string(library));
      openblas_set_num_threads(blas);
      quorvel_set_threads(library);
      const int in_effect = openblas_get_num_threads();
      EXPECT_EQ(hex(values_of(a, 300, 200)), hex(one));
      EXPECT_EQ(openblas_get_num_threads(), in_effect);
    }
  }
  quorvel_set_threads(0);
  openblas_set_num_threads(saved);
}

}  // namespace
