#include <quorvel/row_ops.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "capture.h"

using qvtest::capture_stdout;
using qvtest::hex;

namespace {

using Rows = std::vector<double>;

TEST(RowOperations, SumScaleSwap) {
  Rows a = {1, 3, 4, -1, 3, 2};
  EXPECT_EQ(matrix_sum_string(a.data(), 2, 3, 2, 1), a.data());
  EXPECT_EQ(a, (Rows{1, 3, 4, 0, 6, 6}));
  matrix_sum_string(a.data(), 2, 3, 1, 1);  // a row added to itself doubles
  EXPECT_EQ(a, (Rows{2, 6, 8, 0, 6, 6}));

  Rows b = {1, 3, 4, -1, 3, 2};
  EXPECT_EQ(matrix_string_x_number(b.data(), 2, 3, 1, -2), b.data());
  EXPECT_EQ(b, (Rows{-2, -6, -8, -1, 3, 2}));
  matrix_string_x_number(b.data(), 2, 3, 2, 0);  // negative elements give -0.0
  EXPECT_EQ(hex(b.data() + 3, 3), (std::vector<std::string>{"-0x0p+0", "0x0p+0", "0x0p+0"}));

  Rows c = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(matrix_swap(c.data(), 3, 2, 1, 3), c.data());
  EXPECT_EQ(c, (Rows{5, 6, 3, 4, 1, 2}));
  EXPECT_EQ(matrix_swap(c.data(), 3, 2, 2, 2), c.data());
  EXPECT_EQ(c, (Rows{5, 6, 3, 4, 1, 2}));
}

TEST(RowOperations, SumAndProductRoundOnceFromExtended) {
  // 1 + 2^-53 + 2^-64 rounds to 1 + 2^-52 in double, but the extended sum first lands on
  // 1 + 2^-53 (a tie) and then rounds to even: 1.
  Rows m = {1.0, 0, 0x1p-53 + 0x1p-64, 0};
  matrix_sum_string(m.data(), 2, 2, 1, 2);
  EXPECT_EQ(hex(m[0]), hex(1.0));
  // A product whose double rounding lands one ulp away from the directly rounded one.
  Rows r = {0x1.7d521e9146f66p+0, 0};
  matrix_string_x_number(r.data(), 1, 2, 1, 0x1.c49f176c21677p+0);
  EXPECT_EQ(hex(r[0]), "0x1.5118fb6e7755ep+1");
  EXPECT_EQ(hex(r[1]), "0x0p+0");
}

TEST(GetSubMatrix, BlocksAndBounds) {
  Rows a = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  double* b = get_sub_matrix(a.data(), 3, 3, 2, 2, 2, 2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Rows(b, b + 4), (Rows{5, 6, 8, 9}));
  std::free(b);
  b = get_sub_matrix(a.data(), 3, 3, 1, 1, 3, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a.data());
  EXPECT_EQ(Rows(b, b + 9), a);
  std::free(b);

  const char bound[] = "\nError in get_sub_matrix: incorrect bound (n<1||m<1||i>n||j>m||i<1||j<1||i+n2-1>n||j+m2-1>m)";
  // clang-format off
  const int bad[][6] = {{3, 3, 2, 1, 3, 1},           {3, 3, 1, 1, 1, 4},  {0, 3, 1, 1, 1, 1},
                        {3, 3, 0, 1, 1, 1},           {3, 3, 1, 1, 0, 1},  {3, 3, 1, 1, 1, -1},
                        {3, 3, 3, 3, 2147483647, 1}};  // the sum must not wrap
  // clang-format on
  for (const auto& c : bad) {
    EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(get_sub_matrix(a.data(), c[0], c[1], c[2], c[3], c[4], c[5]), nullptr); }),
              bound);
  }
  EXPECT_EQ(capture_stdout([] { get_sub_matrix(nullptr, 1, 1, 1, 1, 1, 1); }),
            "\nError in get_sub_matrix: pointer matr=0");
}

}  // namespace
