// The exact rank alone, on dense random integer matrices (full rank: one prime) and on
// rank-deficient ones (every prime the budget allows).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "exact_rank.h"

namespace {

std::vector<double> random_integers(int n, int m, int range, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_int_distribution<int> pick(-range, range);
  std::vector<double> a(size_t(n) * m);
  for (double& x : a) x = pick(gen);
  return a;
}

void BM_ExactRankDense(benchmark::State& state) {
  int n = int(state.range(0));
  std::vector<double> a = random_integers(n, n, 9, 1);
  for (auto _ : state) benchmark::DoNotOptimize(qv_exact_rank(a.data(), n, n));
  state.SetComplexityN(n);
}
BENCHMARK(BM_ExactRankDense)->Arg(100)->Arg(300)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// Last row the sum of the others: no prime reaches full rank.
void BM_ExactRankDeficient(benchmark::State& state) {
  int n = int(state.range(0));
  std::vector<double> a = random_integers(n, n, 9, 2);
  for (int j = 0; j < n; j++) {
    double sum = 0;
    for (int i = 0; i + 1 < n; i++) sum += a[size_t(i) * n + j];
    a[size_t(n - 1) * n + j] = sum;
  }
  for (auto _ : state) benchmark::DoNotOptimize(qv_exact_rank(a.data(), n, n));
}
BENCHMARK(BM_ExactRankDeficient)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ExactRankWide(benchmark::State& state) {
  std::vector<double> a = random_integers(300, 3000, 1000000, 3);
  for (auto _ : state) benchmark::DoNotOptimize(qv_exact_rank(a.data(), 300, 3000));
}
BENCHMARK(BM_ExactRankWide)->Unit(benchmark::kMillisecond);

}  // namespace
