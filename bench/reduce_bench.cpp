// The echelon passes, fast against literal, on the shapes where the literal passes are
// slowest: incidence matrices of random graphs, tall and wide integer matrices, a dense
// integer matrix whose passes run into an overflow, and tall real matrices of rank m - 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "random.h"
#include "reduce.h"

namespace {

using Rows = std::vector<double>;

using qvtest::Random;

// Rows are vertices, columns edges: each column holds 1 at one end and -1 at the other.
Rows incidence(int n, int m) {
  Random g{static_cast<uint64_t>(n) * 7919 + m};
  Rows a(static_cast<size_t>(n) * m);
  for (int j = 0; j < m; j++) {
    int u = g.in(0, n - 1), v = g.in(0, n - 2);
    if (v >= u) v++;
    a[static_cast<size_t>(u) * m + j] = 1;
    a[static_cast<size_t>(v) * m + j] = -1;
  }
  return a;
}

// Doubles in [-1, 1), the last column a copy of the first: rank m - 1.
Rows reals(int n, int m) {
  Random g{static_cast<uint64_t>(n) * 15485863 + m};
  Rows a(static_cast<size_t>(n) * m);
  for (int i = 0; i < n; i++) {
    double* row = &a[static_cast<size_t>(i) * m];
    for (int j = 0; j < m - 1; j++) row[j] = g.unit();
    row[m - 1] = row[0];
  }
  return a;
}

Rows integers(int n, int m) {
  Random g{static_cast<uint64_t>(n) * 104729 + m};
  Rows a(static_cast<size_t>(n) * m);
  for (double& x : a) x = g.in(-9, 9);
  return a;
}

template <qv::Reduce (*reduce)(double*, int, int)>
void run(benchmark::State& state, const Rows& source, int n, int m) {
  Rows work;
  for (auto _ : state) {
    state.PauseTiming();
    work = source;
    state.ResumeTiming();
    benchmark::DoNotOptimize(reduce(work.data(), n, m));
    benchmark::ClobberMemory();
  }
}

// The passes on the rows that make(n, m) gives, n and m the benchmark's arguments.
template <qv::Reduce (*reduce)(double*, int, int), Rows (*make)(int, int)>
void bench(benchmark::State& state) {
  int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
  run<reduce>(state, make(n, m), n, m);
}

}  // namespace

// The literal passes take minutes on the largest shapes (a sort of every row per pass,
// a heap copy per exchange), so they are timed on the ones they finish in seconds.
BENCHMARK(bench<qv::reduce, incidence>)
    ->Name("fast/incidence")
    ->Args({300, 1500})
    ->Args({1000, 5000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bench<qv::reduce_literal, incidence>)
    ->Name("literal/incidence")
    ->Args({300, 1500})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bench<qv::reduce, integers>)
    ->Name("fast/integers")
    ->Args({1000000, 5})
    ->Args({100000, 5})
    ->Args({2000, 5})
    ->Args({5, 100000})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bench<qv::reduce_literal, integers>)
    ->Name("literal/integers")
    ->Args({2000, 5})
    ->Args({5, 100000})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bench<qv::reduce, reals>)
    ->Name("fast/reals")
    ->Args({1000000, 5})
    ->Args({2000, 5})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bench<qv::reduce_literal, reals>)->Name("literal/reals")->Args({2000, 5})->Unit(benchmark::kMillisecond);
