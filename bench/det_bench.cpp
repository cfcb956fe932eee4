// matrix_det (the exact rounded value) beside the permutation expansion, fast and
// literal, 8x8 to 12x12, on random reals in [-1, 1); and above 12 rows. Also 12 rows
// with one NaN (the expansion's value found without its terms), and Frank's matrix
// (determinant 1) on one thread and on all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <vector>

#include <quorvel/determinant.h>
#include <quorvel/threads.h>
#include "expansion.h"
#include "random.h"

namespace {

// The seed depends only on n, so benchmarks of the same size measure the same matrix and their
// times can be compared.
std::vector<double> random_matrix(int n) {
  qvtest::Random gen{12345ull + n};
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (double& x : a) x = gen.unit();
  return a;
}

void BM_matrix_det(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<double> a = random_matrix(n);
  // The matrix is built before the loop, outside the timing; DoNotOptimize keeps the otherwise
  // unused result from being discarded.
  for (auto _ : state) benchmark::DoNotOptimize(matrix_det(a.data(), n, n));
}

void BM_fast_expansion(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<double> a = random_matrix(n);
  // n must not exceed expansion_max, since both arrays have fixed sizes.
  double block[qv::expansion_max * qv::expansion_stride];
  int perm[qv::expansion_max];
  for (int i = 0; i < n; i++) {
    perm[i] = i + 1;
    // Columns are stored from 1, matching perm's 1..n: element (0, 0) goes to block[1], and slot 0
    // of each row stays unset.
    for (int j = 0; j < n; j++) block[qv::expansion_stride * i + j + 1] = a[static_cast<size_t>(n) * i + j];
  }
  for (auto _ : state) benchmark::DoNotOptimize(qv::expand_det(block, n, perm));
}

void BM_literal_expansion(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<double> a = random_matrix(n);
  for (auto _ : state) benchmark::DoNotOptimize(qv::expand_det_literal(a.data(), n));
}

void BM_matrix_det_with_nan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> a = random_matrix(n);
  // Row 1, column 2 counting from 0: index 14 for n = 12.
  a[n + 2] = std::numeric_limits<double>::quiet_NaN();
  for (auto _ : state) benchmark::DoNotOptimize(matrix_det(a.data(), n, n));
}

void BM_matrix_det_frank(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> a(static_cast<size_t>(n) * n);
  // i and j count from 1. For n = 3 the rows are 3 2 1, 2 2 1 and 0 1 1, with determinant 3 - 4 +
  // 2 = 1.
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) a[static_cast<size_t>(n) * (i - 1) + j - 1] = j >= i - 1 ? n + 1 - std::max(i, j) : 0;
  quorvel_set_threads(static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(matrix_det(a.data(), n, n));
  // The setting outlasts this function, so without the reset later benchmarks would run with this
  // one's thread count.
  quorvel_set_threads(0);
}

}  // namespace

BENCHMARK(BM_matrix_det_with_nan)->Arg(12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_matrix_det_frank)->Args({200, 1})->Args({200, 0})->Unit(benchmark::kMillisecond);
// Sizes 8 to 12 match the expansions' below; the larger ones run here alone, as an expansion's n!
// terms already number 479,001,600 at 12.
BENCHMARK(BM_matrix_det)->DenseRange(8, 12)->Arg(20)->Arg(60)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fast_expansion)->DenseRange(8, 12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_literal_expansion)->DenseRange(8, 12)->Unit(benchmark::kMillisecond);
