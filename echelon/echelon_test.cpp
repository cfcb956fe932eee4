#include <quorvel/echelon.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "capture.h"

using qvtest::capture_stdout;
using qvtest::hex;

namespace {

using Rows = std::vector<double>;

struct Reduction {
  const char* name;
  int n, m;
  Rows input;
  int rank;
  Rows left;  // the matrix as the reduction leaves it
};

// Each case's matrix left behind is compared element by element with ==, which is exact
// for every non-zero value; signed zeros are checked separately where they matter.
// clang-format off
const Reduction kReductions[] = {
    {"one pass", 2, 3, {1, 3, 4, -1, 3, 2}, 2, {1, 3, 4, 0, 6, 6}},
    {"zero row sinks", 3, 3, {0, 0, 0, 1, 2, 3, 2, 4, 6}, 1, {-2, -4, -6, 0, 0, 0, 0, 0, 0}},
    {"single row", 1, 3, {0, 0, 5}, 1, {0, 0, 5}},
    {"single zero row", 1, 3, {0, 0, 0}, 0, {0, 0, 0}},
    {"row rises", 3, 2, {1, 2, 3, 4, 5, 6}, 2, {-5, -10, 0, 2, 0, 0}},
    {"last column", 2, 3, {0, 0, 1, 0, 0, 2}, 1, {0, 0, -2, 0, 0, 0}},
    {"sort only", 2, 4, {0, 0, 0, 0, 0, 0, 1, 0}, 1, {0, 0, 1, 0, 0, 0, 0, 0}},
    {"residue pass", 2, 2, {25, 1, 7, 0}, 2, {8.881784197001252e-16, 3.552713678800501e-17, 0, -0.27999999999999997}},
    // 8.095e-320 and 1.65e-321 are the shortest forms of these subnormals, so == is exact.
    {"residue run into the subnormals", 2, 2, {49, 1, -1, 0}, 2, {8.095e-320, 1.65e-321, 0, 0.020408163265306124}},
    {"no tolerance", 3, 3, {-7, 3, -5, 7, -1, 4, 2, 0, 1}, 3,
     {-2, 0.8571428571428571, -1.4285714285714284, 0, -2, 0.9999999999999997, 0, 0, -3.3306690738754696e-16}},
    {"out of order only", 2, 2, {0, 1, 1, 0}, 2, {1, 0, 0, 1}},
    {"equal rows", 2, 2, {1, 2, 1, 2}, 1, {-1, -2, 0, 0}},
    {"all zero", 3, 2, {0, 0, -0.0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}},
    {"in echelon form", 3, 3, {1, 2, 3, 0, 4, 5, 0, 0, 6}, 3, {1, 2, 3, 0, 4, 5, 0, 0, 6}},
    {"NaN counts as zero", 3, 2, {1, 0, NAN, 0, 0, 1}, 2, {1, 0, 0, 1, NAN, 0}},
};
// clang-format on

TEST(MatrixQuorvel, ReductionsLeaveTheseMatricesBehind) {
  for (const Reduction& c : kReductions) {
    Rows a = c.input;
    std::string out = capture_stdout([&] { EXPECT_EQ(matrix_quorvel(a.data(), c.n, c.m), c.rank) << c.name; });
    EXPECT_EQ(out, "") << c.name;
    for (size_t k = 0; k < a.size(); k++) {
      if (std::isnan(c.left[k]))
        EXPECT_TRUE(std::isnan(a[k])) << c.name << " element " << k;
      else
        EXPECT_EQ(a[k], c.left[k]) << c.name << " element " << k << ": " << hex(a[k]);
    }
  }
}

TEST(MatrixStup, SignedZerosOfTheArithmetic) {
  Rows a = {0, 0, 1, 0, 0, 2};
  ASSERT_EQ(matrix_stup(a.data(), 2, 3), a.data());
  // Row 1 was scaled by -2, so its zeros turned negative; row 2 is -0 + 0 = +0 and 2 - 2.
  EXPECT_EQ(hex(a.data(), 6),
            (std::vector<std::string>{"-0x0p+0", "-0x0p+0", "-0x1p+1", "0x0p+0", "0x0p+0", "0x0p+0"}));
}

TEST(MatrixStup, StopsWhereAValueIsNotFinite) {
  // A residue run shrinks row 3 into the subnormals; the next factor passes DBL_MAX.
  Rows a = {-3, -2, -2, 0, -3, -3, 0, -3, -1, -2, 2, 3, 0, 0, -2};
  EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(matrix_stup(a.data(), 5, 3), nullptr); }),
            "\nError in matrix_stup: overflow (value is not finite)");
  for (double x : a) EXPECT_TRUE(std::isfinite(x));

  // An infinite leading element gives a factor of zero and then inf * 0.
  const double inf = std::numeric_limits<double>::infinity();
  Rows b = {inf, 1, 1, 1};
  EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(matrix_quorvel(b.data(), 2, 2), -1); }),
            "\nError in matrix_stup: overflow (value is not finite)");
  // An infinite element that no pass touches is just a non-zero element.
  Rows c = {1, inf, 0, 1};
  EXPECT_EQ(matrix_quorvel(c.data(), 2, 2), 2);
}

TEST(IsMatrixStup, SortsAndTests) {
  Rows a = {0, 1, 1, 2, 1, 3};
  EXPECT_EQ(is_matrix_stup(a.data(), 3, 2), 0);
  EXPECT_EQ(a, (Rows{1, 2, 1, 3, 0, 1}));  // stable: the two rows of column 1 keep their order
  EXPECT_EQ(is_matrix_stup(a.data(), 3, 2), 0);
  EXPECT_EQ(a, (Rows{1, 2, 1, 3, 0, 1}));
  Rows b = {0, 0, 1, 0, 0, 0};
  EXPECT_EQ(is_matrix_stup(b.data(), 3, 2), 1);  // zero rows side by side are allowed
  EXPECT_EQ(b, (Rows{1, 0, 0, 0, 0, 0}));
}

TEST(GetNz, LeadingColumns) {
  Rows a = {0, -0.0, 3, 0, 0, 0};
  EXPECT_EQ(get_nz(a.data(), 2, 3, 1), 3);
  EXPECT_EQ(get_nz(a.data(), 2, 3, 2), 4);
}

}  // namespace
