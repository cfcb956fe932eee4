// matrix_rank_numeric on random reals in [-1, 1), square and tall: LAPACK's dgesdd on one
// OpenBLAS thread, plus the copy in column order. numeric_rank_whole.sh times the whole
// process beside NumPy.
#include <benchmark/benchmark.h>

#include <vector>

#include <quorvel/singular.h>
#include "random.h"

namespace {

void BM_matrix_rank_numeric(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
  qvtest::Random g{static_cast<unsigned long long>(n) * 7919 + m};
  std::vector<double> a(static_cast<size_t>(n) * m);
  for (double& x : a) x = g.unit();
  for (auto _ : state) benchmark::DoNotOptimize(matrix_rank_numeric(a.data(), n, m, -1));
}

}  // namespace

BENCHMARK(BM_matrix_rank_numeric)
    ->Args({100, 100})
    ->Args({500, 500})
    ->Args({2000, 1000})
    ->Args({1000, 2000})
    ->Args({2000, 2000})
    ->Unit(benchmark::kMillisecond);
