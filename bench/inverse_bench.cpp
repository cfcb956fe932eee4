// matrix_obr on random reals in [-1, 1): up to 12 rows (the echelon method, checked
// against the partial-pivoting inverse), and above (the blocked LU).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include <quorvel/inverse.h>
#include "random.h"

namespace {

void BM_matrix_obr(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qvtest::Random g{static_cast<unsigned long long>(n)};
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (double& x : a) x = g.unit();
  for (auto _ : state) {
    double* x = matrix_obr(a.data(), n, n);
    benchmark::DoNotOptimize(x);
    std::free(x);
  }
  state.counters["GFlop/s"] = benchmark::Counter(2.0 * n * n * n * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_matrix_obr)
    ->Arg(4)
    ->Arg(12)
    ->Arg(13)
    ->Arg(50)
    ->Arg(51)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
