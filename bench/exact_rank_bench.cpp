// The exact rank alone, per thread count: dense random integer matrices (full rank: one
// prime), rank-deficient ones (the drawn primes too), the wide-exponent tall case, the
// arrow in small integers and over 2000 bits, and full against deficient rank.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <quorvel/echelon.h>
#include "exact_rank.h"
#include "arrow.h"
#include "random.h"

namespace {

std::vector<double> random_integers(int n, int m, int range, unsigned seed) {
  qvtest::Random gen{seed};
  std::vector<double> a(size_t(n) * m);
  for (double& x : a) x = gen.in(-range, range);
  return a;
}

void by_threads(benchmark::internal::Benchmark* b, std::initializer_list<long> sizes) {
  for (long n : sizes)
    for (long t : {1, 2, 4, 8, 14}) b->Args({n, t});
  b->ArgNames({"n", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_ExactRankDense(benchmark::State& state) {
  int n = int(state.range(0));
  quorvel_set_threads(int(state.range(1)));
  std::vector<double> a = random_integers(n, n, 9, 1);
  for (auto _ : state) benchmark::DoNotOptimize(qv_exact_rank(a.data(), n, n));
  quorvel_set_threads(0);
}
BENCHMARK(BM_ExactRankDense)->Apply([](auto* b) { by_threads(b, {300, 1000, 2000, 3000}); });

// Last row the sum of the others: no prime reaches full rank.
void BM_ExactRankDeficient(benchmark::State& state) {
  int n = int(state.range(0));
  quorvel_set_threads(int(state.range(1)));
  std::vector<double> a = random_integers(n, n, 9, 2);
  for (int j = 0; j < n; j++) {
    double sum = 0;
    for (int i = 0; i + 1 < n; i++) sum += a[size_t(i) * n + j];
    a[size_t(n - 1) * n + j] = sum;
  }
  for (auto _ : state) benchmark::DoNotOptimize(qv_exact_rank(a.data(), n, n));
  quorvel_set_threads(0);
}
BENCHMARK(BM_ExactRankDeficient)->Apply([](auto* b) { by_threads(b, {300, 1000}); });

// 100,000 x 5, elements u * 10^k with k in -300..300, last column = first (rank 4).
void BM_ExactRankWideExponents(benchmark::State& state) {
  int n = int(state.range(0));
  quorvel_set_threads(int(state.range(1)));
  qvtest::Random gen{3};
  std::vector<double> a(size_t(n) * 5);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < 4; j++) a[size_t(i) * 5 + j] = gen.unit() * std::pow(10.0, gen.in(-300, 300));
    a[size_t(i) * 5 + 4] = a[size_t(i) * 5];
  }
  for (auto _ : state) benchmark::DoNotOptimize(qv_exact_rank(a.data(), n, 5));
  quorvel_set_threads(0);
}
BENCHMARK(BM_ExactRankWideExponents)->Apply([](auto* b) { by_threads(b, {100000}); });

void BM_ExactRankArrow(benchmark::State& state) {
  int n = int(state.range(0));
  quorvel_set_threads(int(state.range(2)));
  std::vector<double> a = qvtest::arrow(n, state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(qv_exact_rank(a.data(), n, n));
  quorvel_set_threads(0);
}
BENCHMARK(BM_ExactRankArrow)
    ->ArgsProduct({{2000, 3000}, {0, 1}, {1, 14}})
    ->ArgNames({"n", "wide", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Full rank against rank n - 10 (the last ten rows power-of-two multiples of others), in
// small integers and in reals of [-1, 1): the price of certifying a lower rank.
void BM_ExactRankDeficit(benchmark::State& state) {
  int n = int(state.range(0)), deficit = int(state.range(2));
  bool real = state.range(1) != 0;
  quorvel_set_threads(int(state.range(3)));
  qvtest::Random gen{5};
  std::vector<double> a(size_t(n) * n);
  for (double& x : a) x = real ? gen.unit() : gen.in(-9, 9);
  for (int i = n - deficit; i < n; i++) {
    int scale = gen.in(-3, 3);
    for (int j = 0; j < n; j++) a[size_t(i) * n + j] = std::ldexp(a[size_t(i - n + deficit) * n + j], scale);
  }
  for (auto _ : state) benchmark::DoNotOptimize(qv_exact_rank(a.data(), n, n));
  quorvel_set_threads(0);
}
BENCHMARK(BM_ExactRankDeficit)
    ->ArgsProduct({{2000}, {0, 1}, {0, 10}, {1, 14}})
    ->ArgNames({"n", "real", "deficit", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The same deficit in general position: the last columns are combinations of all the
// others with coefficients up to 9999, so that the left kernel is tall and the right one
// has vectors of 14 bits, which the p-adic lift reaches in two digits.
void BM_ExactRankTallKernel(benchmark::State& state) {
  int n = int(state.range(0)), deficit = int(state.range(1)), r = n - deficit;
  quorvel_set_threads(int(state.range(2)));
  qvtest::Random gen{6};
  std::vector<double> a(size_t(n) * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < r; j++) a[size_t(i) * n + j] = gen.in(-9, 9);
  for (int j = r; j < n; j++) {
    std::vector<double> c(r);
    for (double& x : c) x = gen.in(-9999, 9999);
    for (int i = 0; i < n; i++) {
      double sum = 0;
      for (int k = 0; k < r; k++) sum += c[k] * a[size_t(i) * n + k];
      a[size_t(i) * n + j] = sum;
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(qv_exact_rank(a.data(), n, n));
  quorvel_set_threads(0);
}
BENCHMARK(BM_ExactRankTallKernel)
    ->ArgsProduct({{2000}, {10}, {1, 14}})
    ->ArgNames({"n", "deficit", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// A product B C of small random integers (B n x r, C r x n): both kernels are as tall as
// a minor, so the draws settle the rank after the lift's attempt, whose cost this shows
// beside BM_ExactRankDeficit's full rank.
void BM_ExactRankProduct(benchmark::State& state) {
  int n = int(state.range(0)), r = n - int(state.range(1));
  quorvel_set_threads(int(state.range(2)));
  qvtest::Random gen{7};
  std::vector<int> b(size_t(n) * r), c(size_t(r) * n), row(n);
  for (int& x : b) x = gen.in(-9, 9);
  for (int& x : c) x = gen.in(-9, 9);
  std::vector<double> a(size_t(n) * n);
  for (int i = 0; i < n; i++) {
    std::fill(row.begin(), row.end(), 0);
    for (int k = 0; k < r; k++)
      for (int j = 0, u = b[size_t(i) * r + k]; j < n; j++) row[j] += u * c[size_t(k) * n + j];
    for (int j = 0; j < n; j++) a[size_t(i) * n + j] = row[j];
  }
  for (auto _ : state) benchmark::DoNotOptimize(qv_exact_rank(a.data(), n, n));
  quorvel_set_threads(0);
}
BENCHMARK(BM_ExactRankProduct)
    ->ArgsProduct({{2000}, {10}, {1, 14}})
    ->ArgNames({"n", "deficit", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
