// matrix_det (the exact rounded value) beside the permutation expansion, fast and
// literal, 8x8 to 12x12, on random reals in [-1, 1); and above 12 rows.
#include <benchmark/benchmark.h>

#include <vector>

#include <quorvel/determinant.h>
#include "expansion.h"
#include "random.h"

namespace {

std::vector<double> random_matrix(int n) {
  qvtest::Random gen{12345ull + n};
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (double& x : a) x = gen.unit();
  return a;
}

void BM_matrix_det(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<double> a = random_matrix(n);
  for (auto _ : state) benchmark::DoNotOptimize(matrix_det(a.data(), n, n));
}

void BM_fast_expansion(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<double> a = random_matrix(n);
  double block[qv::expansion_max * qv::expansion_stride];
  int perm[qv::expansion_max];
  for (int i = 0; i < n; i++) {
    perm[i] = i + 1;
    for (int j = 0; j < n; j++) block[qv::expansion_stride * i + j + 1] = a[static_cast<size_t>(n) * i + j];
  }
  for (auto _ : state) benchmark::DoNotOptimize(qv::expand_det(block, n, perm));
}

void BM_literal_expansion(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<double> a = random_matrix(n);
  for (auto _ : state) benchmark::DoNotOptimize(qv::expand_det_literal(a.data(), n));
}

}  // namespace

BENCHMARK(BM_matrix_det)->DenseRange(8, 12)->Arg(20)->Arg(60)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fast_expansion)->DenseRange(8, 12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_literal_expansion)->DenseRange(8, 12)->Unit(benchmark::kMillisecond);
