// The LU's crew: every thread count gives the same bits. The share of work per thread
// is lowered so that small blocks are split as large ones are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <quorvel/determinant.h>
#include <quorvel/inverse.h>
#include <quorvel/threads.h>
#include "lu.h"
#include "random.h"

namespace {

using M = std::vector<double>;

M random_matrix(int n, unsigned long long seed, bool symmetric) {
  qvtest::Random g{seed};
  M a(static_cast<size_t>(n) * n);
  for (double& x : a) x = g.unit();
  if (symmetric)
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < i; j++) a[static_cast<size_t>(n) * i + j] = a[static_cast<size_t>(n) * j + i];
      a[static_cast<size_t>(n) * i + i] = n;
    }
  return a;
}

// The determinant and the inverse, by the public calls and from double factors
// directly (their sizes there being above 1000 rows), as bytes.
template <class T>
std::string from_block(const M& a, int n) {
  qv::LuBlock<T> block(n);
  EXPECT_TRUE(block.ok());
  EXPECT_LT(block.factor(a.data()), 0);
  M out(a.size() + 1);
  out[0] = block.det();
  EXPECT_TRUE(block.inverse(out.data() + 1));
  return std::string(reinterpret_cast<const char*>(out.data()), out.size() * sizeof(double));
}

std::string results(const M& a, int n) {
  M copy = a;
  double* x = matrix_obr(copy.data(), n, n);
  EXPECT_NE(x, nullptr);
  M out(x, x + a.size());
  std::free(x);
  out.push_back(matrix_det(a.data(), n, n));
  return std::string(reinterpret_cast<const char*>(out.data()), out.size() * sizeof(double)) +
         from_block<double>(a, n) + from_block<long double>(a, n);
}

TEST(LuCrew, SameBitsForEveryThreadCount) {
  qv::lu_set_work_per_thread(1);
  // Across the recursion's splits and partial tiles; a symmetric matrix goes by Cholesky.
  for (auto [n, symmetric] : {std::pair{97, false}, {130, false}, {130, true}, {203, false}}) {
    SCOPED_TRACE(std::to_string(n) + (symmetric ? " symmetric" : ""));
    const M a = random_matrix(n, 90 + n, symmetric);
    quorvel_set_threads(1);
    const std::string one = results(a, n);
    for (int count : {2, 3, 7}) {
      quorvel_set_threads(count);
      EXPECT_TRUE(results(a, n) == one) << count << " threads";
    }
  }
  quorvel_set_threads(0);
  qv::lu_set_work_per_thread(0);
}

}  // namespace
