// matrix_obr on random reals in [-1, 1): up to 12 rows (the exact inverse, rounded once,
// beside the echelon method), and above (the LU); and at 12 rows on elements that span
// the whole exponent range, the exact inverse's costliest case.
#include <benchmark/benchmark.h>

#include <cmath>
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

void BM_matrix_obr_every_exponent(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qvtest::Random g{static_cast<unsigned long long>(n)};
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (double& x : a) x = std::ldexp(g.unit(), g.in(-1074, 1023));
  for (auto _ : state) {
    double* x = matrix_obr(a.data(), n, n);
    benchmark::DoNotOptimize(x);
    std::free(x);
  }
}

}  // namespace

BENCHMARK(BM_matrix_obr_every_exponent)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_matrix_obr)
    ->Arg(2)
    ->Arg(4)
    ->Arg(12)
    ->Arg(13)
    ->Arg(50)
    ->Arg(51)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
