// matrix_det beside the literal expansion, 8x8 to 12x12, on random reals in [-1, 1).
#include <benchmark/benchmark.h>

#include <vector>

#include "determinant.h"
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

void BM_literal_expansion(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<double> a = random_matrix(n);
  for (auto _ : state) benchmark::DoNotOptimize(qv::expand_det_literal(a.data(), n));
}

}  // namespace

BENCHMARK(BM_matrix_det)->DenseRange(8, 12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_literal_expansion)->DenseRange(8, 12)->Unit(benchmark::kMillisecond);
