// The exact rank of numbers as written beside the exact rank of their doubles, on the
// same matrices of six-digit decimals: full rank (one prime each), and with the last row
// the exact sum of the others (drawn primes for the written numbers; their doubles,
// rounded, stay of full rank).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quorvel/echelon.h>
#include <quorvel/threads.h>
#include <quorvel/written.h>
#include "random.h"

namespace {

// Millionths as "%.6f" writes them, from the integer, so that sums stay exact.
std::string decimal(long long micro) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%06lld", micro < 0 ? "-" : "", std::llabs(micro) / 1000000,
                std::llabs(micro) % 1000000);
  return buf;
}

struct Texts {
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
  std::vector<double> doubles;
};

Texts six_digit_decimals(int n, bool deficient) {
  qvtest::Random gen{7};
  std::vector<long long> micro(std::size_t(n) * n);
  for (long long& x : micro) x = gen.wide(-999999, 999999);
  if (deficient)
    for (int j = 0; j < n; j++) {
      long long sum = 0;
      for (int i = 0; i + 1 < n; i++) sum += micro[std::size_t(i) * n + j];
      micro[std::size_t(n - 1) * n + j] = sum;
    }
  Texts t;
  for (long long x : micro) t.texts.push_back(decimal(x));
  for (const std::string& s : t.texts) {
    t.pointers.push_back(s.c_str());
    t.doubles.push_back(std::strtod(s.c_str(), nullptr));
  }
  return t;
}

void cases(benchmark::internal::Benchmark* b) {
  for (long deficient : {0, 1})
    for (long threads : {1, 14}) b->Args({3000, deficient, threads});
  b->ArgNames({"n", "deficient", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}

void BM_WrittenRank(benchmark::State& state) {
  const int n = int(state.range(0));
  Texts t = six_digit_decimals(n, state.range(1) != 0);
  quorvel_set_threads(int(state.range(2)));
  for (auto _ : state) benchmark::DoNotOptimize(matrix_rank_written(n, n, t.pointers.data()));
  quorvel_set_threads(0);
}
BENCHMARK(BM_WrittenRank)->Apply(cases);

void BM_ExactRankOfDoubles(benchmark::State& state) {
  const int n = int(state.range(0));
  Texts t = six_digit_decimals(n, state.range(1) != 0);
  quorvel_set_threads(int(state.range(2)));
  for (auto _ : state) benchmark::DoNotOptimize(matrix_rank_exact(t.doubles.data(), n, n));
  quorvel_set_threads(0);
}
BENCHMARK(BM_ExactRankOfDoubles)->Apply(cases);

}  // namespace
