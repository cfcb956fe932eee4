// The sparse exact rank on the families that need it, from fixed seeds: graph incidence,
// grid Laplacians, clique-complex boundaries and random sparse matrices with and without
// a rank deficiency. Counters: the rank, the primes tried, the side whose kernel settled
// it (1 right, 2 left, 0 none), the sparse pivots (whether they began with the
// fill-reducing order, and those taken on dense fronts), the dense remainder, the most row entries held at once and the
// entries merged. linbox_sparse_rank (built where LinBox is installed) times LinBox's sparse elimination on the same
// matrices:
//   bench/sparse_vs_linbox.sh BUILD_DIR
#include <benchmark/benchmark.h>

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
  state.counters["ordered"] = trace.ordered;
  state.counters["front_pivots"] = trace.front_pivots;
  state.counters["dense_rows"] = trace.dense_rows;
  state.counters["dense_cols"] = trace.dense_cols;
  state.counters["peak_entries"] = double(trace.peak_entries);
  state.counters["merged"] = double(trace.merged);
  state.counters["kernel"] = trace.kernel;
  state.counters["entries"] = double(t.count());
}

const int kRegistered = [] {
  for (const qvtest::SparseFamily& f : qvtest::sparse_families())
    benchmark::RegisterBenchmark(("BM_SparseRank/" + std::string(f.name)).c_str(),
                                 [make = f.make](benchmark::State& state) { run(state, make()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  return 0;
}();

}  // namespace
