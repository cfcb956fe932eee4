/*
 * Tests of the matrix arithmetic on small matrices with known results. Most results are compared
 * as hex strings, because plain == takes -0.0 and 0.0 as equal. The shared A and B are copied
 * before a call that writes in place, and captured output shows whether a call printed a message.
 */
#include <quorvel/arithmetic.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "capture.h"

using qvtest::capture_stdout;
using qvtest::hex;

namespace {

using M = std::vector<double>;
const M A = {1, 3, 4, -1, 3, 2};  // 2 x 3
const M B = {1, -1, 3, 3, 4, 2};  // 3 x 2

// Takes ownership of p: the count elements are turned into strings first, then the block is freed,
// so p must come from a call that allocates.
std::vector<std::string> take(double* p, int count) {
  std::vector<std::string> h = hex(p, count);
  std::free(p);
  return h;
}

TEST(MatrixXNumber, ScalesInPlace) {
  M a = A;
  double* r = nullptr;
  EXPECT_EQ(capture_stdout([&] { r = matrix_x_number(a.data(), 2, 3, 2.5); }), "");
  EXPECT_EQ(r, a.data());
  EXPECT_EQ(hex(a), hex(M{2.5, 7.5, 10, -2.5, 7.5, 5}));
}

TEST(MatrixXNumber, CountsBelowOneVisitNothing) {
  M a = A;
  // Zero and negative counts succeed, so the result is the given pointer and not null.
  for (auto counts : {std::pair{0, 3}, {2, 0}, {-1, -1}}) {
    double* r = nullptr;
    EXPECT_EQ(capture_stdout([&] { r = matrix_x_number(a.data(), counts.first, counts.second, 2.0); }), "");
    EXPECT_EQ(r, a.data());
  }
  EXPECT_EQ(a, A);
}

TEST(MatrixXMatrix, Products) {
  // The first element is 1*1 + 3*3 + 4*4 = 26, row 1 of A by column 1 of B.
  EXPECT_EQ(take(matrix_x_matrix(A.data(), 2, 3, B.data(), 3, 2), 4), hex(M{26, 16, 16, 14}));
  EXPECT_EQ(take(matrix_x_matrix(B.data(), 3, 2, A.data(), 2, 3), 9), hex(M{2, 0, 2, 0, 18, 18, 2, 18, 20}));
  M s = {1, 2, 3, 4};
  EXPECT_EQ(take(matrix_x_matrix(s.data(), 2, 2, s.data(), 2, 2), 4), hex(M{7, 10, 15, 22}));
  // One array served as both operands and is unchanged, since the product has its own block.
  EXPECT_EQ(s, (M{1, 2, 3, 4}));
  M x = {3}, y = {-0.5};
  EXPECT_EQ(take(matrix_x_matrix(x.data(), 1, 1, y.data(), 1, 1), 1), hex(M{-1.5}));
}

TEST(MatrixXMatrix, RunningSumRoundsOnlyTheSum) {
  // Terms -(1+2^-29) and (1+2^-30)^2 = 1+2^-29+2^-60: a product rounded to double on its
  // own would lose the 2^-60.
  const double h = 1 + 0x1p-30;
  // The exact square of h needs 61 significant bits, more than the 53 of a double.
  M row = {1, h}, col = {-(1 + 0x1p-29), h};
  EXPECT_EQ(take(matrix_x_matrix(row.data(), 1, 2, col.data(), 2, 1), 1), hex(M{0x1p-60}));
  // Every term a negative zero: the sum starts at +0.
  M z = {-0.0, 0.0}, w = {1.0, -0.0};
  EXPECT_EQ(take(matrix_x_matrix(z.data(), 1, 2, w.data(), 2, 1), 1), hex(M{0.0}));
}

TEST(MatrixXMatrix, NoStorageForTheResult) {
  // 65536 x 65536 doubles pass the 2^32-1 byte limit of a block.
  M col(65536, 1.0), row(65536, 1.0);
  // Starts non-null, so that the null checked below must come from the call.
  double* r = &col[0];
  EXPECT_EQ(capture_stdout([&] { r = matrix_x_matrix(col.data(), 65536, 1, row.data(), 1, 65536); }),
            "Error in matrix_x_matrix: not enough memory.");
  EXPECT_EQ(r, nullptr);
}

TEST(MatrixSum, AddsInPlace) {
  M a = A;
  // Both operands are the same block, which doubles it: 3 becomes 6.
  EXPECT_EQ(matrix_sum(a.data(), 2, 3, a.data(), 2, 3), a.data());
  EXPECT_EQ(hex(a), hex(M{2, 6, 8, -2, 6, 4}));
  M b = {0.1, -0.0}, c = {0.2, -0.0};
  EXPECT_EQ(matrix_sum(b.data(), 1, 2, c.data(), 1, 2), b.data());
  // The sum of two negative zeros stays -0.0 here, as no +0.0 starting value takes part.
  EXPECT_EQ(hex(b), hex(M{0.1 + 0.2, -0.0}));
  EXPECT_EQ(c, (M{0.2, -0.0}));
}

TEST(MatrixTransp, SquareInPlace) {
  // The exchanges are 2 with 4, 3 with 7 and 6 with 8; the diagonal 1, 5, 9 stays.
  M a = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  int n = 3;
  EXPECT_EQ(matrix_transp(a.data(), &n, &n), a.data());
  EXPECT_EQ(a, (M{1, 4, 7, 2, 5, 8, 3, 6, 9}));
  M one = {-2};
  // With one row there is no pair to exchange, and the call still succeeds.
  int k = 1;
  EXPECT_EQ(matrix_transp(one.data(), &k, &k), one.data());
  EXPECT_EQ(one, M{-2});
}

TEST(MatrixTransp, NonSquareChangesNothingSilently) {
  M a = A;
  int n = 2, m = 3;
  double* r = a.data();
  EXPECT_EQ(capture_stdout([&] { r = matrix_transp(a.data(), &n, &m); }), "");
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(a, A);
}

}  // namespace
