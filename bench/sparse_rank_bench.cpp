// The sparse exact rank on the families that need it, from fixed seeds: graph incidence,
// grid Laplacians, clique-complex boundaries and random sparse matrices with and without
// a rank deficiency. Counters: the rank, the primes tried, the sparse pivots, the dense
// remainder and the most row entries held at once. linbox_sparse_rank (built where LinBox
// is installed) times LinBox's sparse elimination on the same matrices:
//   bench/sparse_vs_linbox.sh BUILD_DIR
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include <quorvel/threads.h>
#include "sparse_families.h"
#include "sparse_rank.h"

namespace {

using qvtest::Triplets;

void run(benchmark::State& state, const Triplets& t) {
  qv::SparseInput in{t.n, t.m, t.count(), t.rows.data(), t.cols.data(), qv::double_values(t.values.data())};
  qv::SparseTrace trace{};
  int rank = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rank = qv::sparse_rank(in, &trace));
  state.counters["rank"] = rank;
  state.counters["primes"] = trace.primes.count;
  state.counters["sparse_pivots"] = trace.sparse_pivots;
  state.counters["dense_rows"] = trace.dense_rows;
  state.counters["dense_cols"] = trace.dense_cols;
  state.counters["peak_entries"] = double(trace.peak_entries);
  state.counters["merged"] = double(trace.merged);
  state.counters["entries"] = double(t.count());
}

void family(const std::string& name, const std::function<Triplets()>& make) {
  benchmark::RegisterBenchmark(("BM_SparseRank/" + name).c_str(),
                               [make](benchmark::State& state) {
                                 Triplets t = make();
                                 run(state, t);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
}

// The same names and seeds as linbox_sparse_rank.cpp's.
const int kRegistered = [] {
  family("incidence_1e4", [] { return qvtest::incidence(10000, 50000, 1); });
  family("incidence_1e5", [] { return qvtest::incidence(100000, 500000, 1); });
  family("grid_60", [] { return qvtest::grid_laplacian(60); });
  family("grid_300", [] { return qvtest::grid_laplacian(300); });
  family("clique_400", [] { return qvtest::clique_boundary(400, 0.1, 1); });
  family("clique_1000", [] { return qvtest::clique_boundary(1000, 0.05, 1); });
  family("clique_3000", [] { return qvtest::clique_boundary(3000, 0.03, 1); });
  family("random_1e4_full", [] { return qvtest::random_sparse(10000, 7, 0, 1); });
  family("random_1e4_deficient", [] { return qvtest::random_sparse(10000, 7, 100, 1); });
  family("random_3e4_deficient", [] { return qvtest::random_sparse(30000, 7, 300, 1); });
  family("incidence_1e6", [] { return qvtest::incidence(1000000, 5000000, 1); });
  return 0;
}();

}  // namespace
