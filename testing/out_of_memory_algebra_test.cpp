// The out-of-memory walk over the product, the determinant and the inverse, which make
// several requests or fall back on another method when one is refused. Their input is
// never changed, whatever request fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "arithmetic.h"
#include "capture.h"
#include "determinant.h"
#include "heap_walk.h"
#include "inverse.h"

namespace {

using qvtest::hex;
using qvtest::walk_outcomes;

// A matrix whose first row starts with 0, so the inverse's reduction must exchange rows.
std::vector<double> exchanging(int n) {
  std::vector<double> a(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[static_cast<std::size_t>(n) * i + j] = (i == j) ? 0.0 + 3 * (i > 0) : 1.0 / (1 + i + j);
  return a;
}

bool take(double* result, std::vector<double>& out) {
  if (result) std::copy(result, result + out.size(), out.begin());
  std::free(result);
  return result != nullptr;
}

TEST(OutOfMemory, Product) {
  std::vector<double> a = {1, 3, 4, -1, 3, 2}, b = {2, 0, -1, 5, 7, 1};
  std::vector<double> both;  // the walk restores and compares the operands as one
  both.insert(both.end(), a.begin(), a.end());
  both.insert(both.end(), b.begin(), b.end());
  long long requests = walk_outcomes(
      both, 4, [&](std::vector<double>& out) { return take(matrix_x_matrix(both.data(), 2, 3, both.data() + 6, 3, 2), out); },
      {"Error in matrix_x_matrix: not enough memory."});
  EXPECT_EQ(requests, 1);
}

// Without its work permutation (or, past 12 rows, its work copy) the determinant is 0.0,
// silently.
TEST(OutOfMemory, Determinant) {
  for (int n : {3, 13}) {
    SCOPED_TRACE(n);
    std::vector<double> a = exchanging(n);
    long long requests = walk_outcomes(
        a, 1,
        [&](std::vector<double>& out) {
          out[0] = matrix_det(a.data(), n, n);
          return out[0] != 0.0;
        },
        {""});
    EXPECT_GE(requests, 1);
  }
}

TEST(OutOfMemory, InverseByReduction) {
  std::vector<double> a = exchanging(3);
  long long requests = walk_outcomes(a, 9, [&](std::vector<double>& out) { return take(matrix_obr(a.data(), 3, 3), out); },
                                     {
                                         // the determinant's permutation: taken for singular
                                         "\nError in matrix_obr: detMatr=0 (matrix is vyrogdennaya)",
                                         // the work matrix
                                         "\nError in create_matrix: not enough memory.",
                                         // the result's copy (its reduction needs no heap)
                                         "Error in get_sub_matrix: not enough memory for sub matrix (0 kb).",
                                     });
  EXPECT_GE(requests, 3);
}

TEST(OutOfMemory, InverseByElimination) {
  std::vector<double> a = exchanging(13);
  walk_outcomes(a, 169, [&](std::vector<double>& out) { return take(matrix_obr(a.data(), 13, 13), out); },
                {"\nError in matrix_obr: not enough memory.", "\nError in create_matrix: not enough memory."});
}

}  // namespace
