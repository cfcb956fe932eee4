// The out-of-memory walk over the product, the determinant and the inverse, which make
// several requests or fall back on another method when one is refused. Their input is
// never changed, whatever request fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <quorvel/arithmetic.h>
#include "capture.h"
#include <quorvel/determinant.h>
#include <quorvel/threads.h>
#include "failing_heap.h"
#include "heap_walk.h"
#include <quorvel/inverse.h>
#include "random.h"
#include <quorvel/singular.h>
#include <quorvel/threads.h>

namespace {

using qvtest::hex;
using qvtest::walk_outcomes;

// A matrix whose first row starts with 0, so the inverse's reduction must exchange rows.
std::vector<double> exchanging(int n) {
  std::vector<double> a(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      a[static_cast<std::size_t>(n) * i + j] = (i == j) ? 0.0 + 3 * (i > 0) : 1.0 / (1 + i + j);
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
      both, 4,
      [&](std::vector<double>& out) { return take(matrix_x_matrix(both.data(), 2, 3, both.data() + 6, 3, 2), out); },
      {"Error in matrix_x_matrix: not enough memory."});
  EXPECT_EQ(requests, 1);
}

// A random matrix, regular and well conditioned.
std::vector<double> random_matrix(int n, unsigned long long seed) {
  qvtest::Random g{seed};
  std::vector<double> a(static_cast<std::size_t>(n) * n);
  for (double& x : a) x = g.unit();
  return a;
}

// Up to 12 rows a finite matrix takes no storage (the exact method works on the stack);
// the expansion, for a non-finite one, takes its work permutation and without it gives
// 0.0 silently. Above 12 rows every request (the LU block with its permutation and
// packing space; the exact method's work; the exact rank's, where a pivot is tiny, with
// its kernels' on both sides and the draws' storage they work in) gives its message and
// 0.0.
TEST(OutOfMemory, Determinant) {
  const double inf = std::numeric_limits<double>::infinity();
  // Reals of 200 rows are past the exact method's budget.
  std::vector<double> tiny_pivot = random_matrix(200, 3);
  for (int j = 0; j < 200; j++) tiny_pivot[200 * 199 + j] = tiny_pivot[200 * 198 + j];  // two equal rows
  struct Case {
    const char* name;
    std::vector<double> a;
    std::set<std::string> messages;
    long long requests;
  };
  const std::string no_memory = "\nError in matrix_det: not enough memory.";
  Case cases[] = {
      {"3 rows, exact", exchanging(3), {}, 0},
      {"3 rows, an infinity", {1, 2, 3, inf, 5, 6, 7, 8, 9}, {""}, 1},
      {"13 rows, exact", exchanging(13), {no_memory}, 3},
      {"200 rows, LU in extended precision", random_matrix(200, 2), {no_memory}, 2},
      {"200 rows, LU and exact rank (settled by its left kernel)", tiny_pivot, {no_memory}, 30},
      {"401 rows, LU in extended precision (in double above 1000 rows, from the same block)",
       random_matrix(401, 4),
       {no_memory},
       2},
  };
  // One thread: the first malloc of a new thread takes an arena of its own, which the
  // walk's count of bytes in use would take for a leak.
  quorvel_set_threads(1);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(std::lround(std::sqrt(c.a.size())));
    long long requests = walk_outcomes(
        c.a, 1,
        [&](std::vector<double>& out) {
          out[0] = matrix_det(c.a.data(), n, n);
          return out[0] != 0.0 || !qvtest::heap::fired();  // singular: 0.0 as a result
        },
        c.messages);
    EXPECT_EQ(requests, c.requests);
  }
  quorvel_set_threads(0);
}

TEST(OutOfMemory, InverseByReduction) {
  std::vector<double> a = exchanging(3);
  long long requests =
      walk_outcomes(a, 9, [&](std::vector<double>& out) { return take(matrix_obr(a.data(), 3, 3), out); },
                    {
                        // the exact inverse's row scales and residues
                        "\nError in matrix_obr: not enough memory.",
                        // the work matrix
                        "\nError in create_matrix: not enough memory.",
                        // the result's copy (its reduction needs no heap)
                        "Error in get_sub_matrix: not enough memory for sub matrix (0 kb).",
                    });
  EXPECT_EQ(requests, 4);
}

// Where the reduction overflows: the exact inverse's blocks, then a new matrix for its
// values.
TEST(OutOfMemory, InverseByReductionFallingBack) {
  std::vector<double> a = {3, -2, 0, 0, 0, 1, 3, 2, -1, -1, 2, 3, 2, 3, 3, 2};
  walk_outcomes(a, 16, [&](std::vector<double>& out) { return take(matrix_obr(a.data(), 4, 4), out); },
                {"\nError in create_matrix: not enough memory.", "\nError in matrix_obr: not enough memory."});
}

// Above 12 rows: the LU's block (extended up to 1000 rows, in double above) with
// its permutation, the exact rank's work where a pivot is tiny, the result, and where
// the LU is extended the inverse's own extended block.
TEST(OutOfMemory, InverseByFactors) {
  std::vector<double> tiny_pivot = exchanging(13);
  for (int j = 0; j < 13; j++) tiny_pivot[13 * 12 + j] = tiny_pivot[13 * 11 + j];
  tiny_pivot[13 * 12] += 0x1p-48;  // regular, but barely
  std::vector<double> plain = exchanging(13), blocked = random_matrix(1001, 5);
  quorvel_set_threads(1);  // as for the determinant
  for (auto [a, requests] : {std::pair{&plain, 3}, {&tiny_pivot, 7}, {&blocked, 2}}) {
    std::vector<double>* m = a;  // a copy: structured bindings can't be captured before C++20
    const int n = static_cast<int>(std::lround(std::sqrt(m->size())));
    EXPECT_EQ(
        walk_outcomes(*m, m->size(), [&](std::vector<double>& out) { return take(matrix_obr(m->data(), n, n), out); },
                      {"\nError in matrix_obr: not enough memory.", "\nError in create_matrix: not enough memory."}),
        requests)
        << n;
  }
  quorvel_set_threads(0);
}

// The singular values' own block, the copy LAPACK works on, its workspace and its integer
// workspace; the numerical rank's the same.
TEST(OutOfMemory, SingularValues) {
  std::vector<double> a = random_matrix(20, 9);
  a.resize(20 * 15);  // 20 x 15
  EXPECT_EQ(
      walk_outcomes(
          a, 15, [&](std::vector<double>& out) { return matrix_singular_values(a.data(), 20, 15, out.data()) == 15; },
          {"\nError in matrix_singular_values: not enough memory."}),
      4);
  EXPECT_EQ(walk_outcomes(a, 1,
                          [&](std::vector<double>& out) {
                            out[0] = matrix_rank_numeric(a.data(), 20, 15, -1);
                            return out[0] >= 0;
                          },
                          {"\nError in matrix_rank_numeric: not enough memory."}),
            4);
}

}  // namespace
