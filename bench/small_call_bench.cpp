// The library's calls on a 3 x 3 matrix, as python_overhead.py times them from Python:
// the difference is what the module adds to each call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

#include <quorvel/quorvel.h>

namespace {

// The matrix python_overhead.py uses.
const double kA[9] = {4, -2, 1, -2, 4, -2, 1, -2, 4};

void BM_RankExact(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(matrix_rank_exact(kA, 3, 3));
}
BENCHMARK(BM_RankExact);

// On a copy, as the module runs it.
void BM_RankProgram(benchmark::State& state) {
  double a[9];
  for (auto _ : state) {
    std::copy(kA, kA + 9, a);
    benchmark::DoNotOptimize(matrix_quorvel(a, 3, 3));
  }
}
BENCHMARK(BM_RankProgram);

void BM_RankNumeric(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(matrix_rank_numeric(kA, 3, 3, -1.0));
}
BENCHMARK(BM_RankNumeric);

void BM_Det(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(matrix_det(kA, 3, 3));
}
BENCHMARK(BM_Det);

void BM_Inverse(benchmark::State& state) {
  for (auto _ : state) std::free(matrix_obr(const_cast<double*>(kA), 3, 3));
}
BENCHMARK(BM_Inverse);

void BM_SingularValues(benchmark::State& state) {
  double s[3];
  for (auto _ : state) benchmark::DoNotOptimize(matrix_singular_values(kA, 3, 3, s));
}
BENCHMARK(BM_SingularValues);

}  // namespace
