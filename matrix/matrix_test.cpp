#include <quorvel/matrix.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "capture.h"

using qvtest::capture_stdout;

namespace {

const char kNoMemory[] = "\nError in create_matrix: not enough memory.";

TEST(CreateMatrix, ZeroFilledRowMajor) {
  double* a = create_matrix(2, 3);
  ASSERT_NE(a, nullptr);
  for (int i = 1; i <= 2; i++)
    for (int j = 1; j <= 3; j++) EXPECT_EQ(qvtest::hex(get_matr(a, 2, 3, i, j)), "0x0p+0");
  EXPECT_EQ(set_matr(a, 2, 3, 2, 1, -1.0), 1);
  EXPECT_EQ(a[3], -1.0);  // (2,1) sits at m*(i-1)+(j-1)
  EXPECT_EQ(get_matr(a, 2, 3, 2, 1), -1.0);
  std::free(a);
}

TEST(CreateMatrix, RefusesEmptyNegativeAndOversizedCounts) {
  // -2 x -3 would pass as six elements if only the product were tested; 65536^2
  // elements and 536870912 (one past the limit of 2^32-1 bytes) must not wrap.
  const int counts[][2] = {{0, 3}, {3, 0}, {-2, -3}, {65536, 65536}, {536870912, 1}, {2147483647, 2147483647}};
  for (const auto& c : counts) {
    double* a = nullptr;
    EXPECT_EQ(capture_stdout([&] { a = create_matrix(c[0], c[1]); }), kNoMemory) << c[0] << "x" << c[1];
    EXPECT_EQ(a, nullptr);
  }
}

TEST(Accessors, EveryPositionOutsideTheBoundsFails) {
  double a[6] = {1, 3, 4, -1, 3, 2};
  const int bad[][2] = {{0, 1}, {3, 1}, {1, 0}, {1, 4}, {-1, -1}};
  for (const auto& p : bad) {
    EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(set_matr(a, 2, 3, p[0], p[1], 9.0), 0); }),
              "\n!Error in set_matr: incorrect bound");
    EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(get_matr(a, 2, 3, p[0], p[1]), 0.0); }),
              "\n!Error in get_matr: incorrect bound");
  }
  for (double x : a) EXPECT_NE(x, 9.0);
  // With a count below 1 every position fails.
  EXPECT_EQ(capture_stdout([&] { get_matr(a, 0, 3, 1, 1); }), "\n!Error in get_matr: incorrect bound");
  EXPECT_EQ(capture_stdout([&] { set_matr(a, 2, -1, 1, 1, 0.0); }), "\n!Error in set_matr: incorrect bound");
  // A 1 x 1 matrix holds its element at position 0.
  EXPECT_EQ(get_matr(a, 1, 1, 1, 1), 1.0);
}

}  // namespace
