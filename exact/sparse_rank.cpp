#include "sparse_rank.h"

#include <quorvel/sparse.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "crew.h"
#include "fp_env.h"
#include "prime_draw.h"
#include "prime_pools.h"
#include "report.h"
#include "sparse_elimination.h"
#include "sparse_kernel.h"
#include "sparse_order.h"

namespace {

using qv::SparseInput;
using qv::sparse::Bound;
using qv::sparse::Factors;
using qv::sparse::Layout;
using qv::sparse::Pivots;
using qv::sparse::take;

// Rough costs in nanoseconds, for the choice of pool: an entry merged with residues in
// 32-bit and in 64-bit words, a multiply-add of the vector kernel and of the scalar one.
constexpr double kMergeCostA = 2, kMergeCostB = 3, kDenseCostA = 0.1, kDenseCostB = 3;
constexpr int kMostBatch = 64;                // drawn primes worked on at once, at most
constexpr long long kBatchBytes = 1ll << 31;  // and only while their storage stays below this

// ---- the pools ----------------------------------------------------------------------------

// Pool A: the 268,216 primes between 2^22 and 2^23, with the vector kernel for the dense
// remainder; pool B: those between 2^61 and 2^62, at least 3.8e16 of them, on 64-bit
// words. A draw misses the true rank only by dividing a fixed non-zero minor below 2^b,
// which at most b/22 (b/61) primes of the pool do: q = (b/22)/268216 (or (b/61)/3.8e16),
// and t draws all miss with probability at most q^t.
constexpr double kPoolA = 268216, kPoolB = 3.8e16;
constexpr int kMostDrawsA = 24;  // beyond this pool B is the cheaper way

long long draw_small_prime(qv::Draws& d) {
  for (;;) {
    long long x = qv::kPrimeFloor + static_cast<long long>(d.next() & (qv::kPrimeFloor - 1));
    if (qv::is_small_prime(x)) return x;
  }
}

long long draw_large_prime(qv::Draws& d) {
  const std::uint64_t floor = 1ull << 61;
  for (;;) {
    std::uint64_t x = floor + (d.next() & (floor - 1));
    if (qv::is_prime64(x)) return (long long)x;
  }
}

// The least t with q^t < 2^-64, for minors below 2^bound_bits and a pool of `pool`
// primes above 2^floor_bits; 0 when no count does.
int pool_draws(double bound_bits, int floor_bits, double pool) {
  double dividing = std::floor(bound_bits / floor_bits);
  if (dividing < 1) return 1;
  double q = dividing / pool;
  if (q >= 0.5) return 0;
  return int(std::ceil(64 / -std::log2(q) + 1e-9));
}

// ---- the search over primes ------------------------------------------------------------

struct Primes {
  int full;
  const Bound& bound;
  qv_exact_trace* trace;
  int rank = 0, distinct = 0;
  long long seen[34] = {};
  double seen_bits = 0;  // log2 of the product of the distinct primes tried

  void count(long long p, int r) {
    rank = std::max(rank, r);
    if (trace && trace->count < 33) trace->primes[trace->count++] = p;
    if (std::find(seen, seen + distinct, p) != seen + distinct) return;
    assert(distinct < 34);
    seen[distinct++] = p;
    seen_bits += std::log2(double(p));
  }
  // The rank found is certain: full, or no (rank+1)-minor can be a multiple of the primes.
  bool certain() const { return rank == full || seen_bits > bound.minor_bits(rank + 1); }
};

bool entries_digest(const SparseInput& in, unsigned char out[32]) {
  qv::Sha256 h;
  const char tag[] = "sparse rank draws";
  long long counts[3] = {in.n, in.m, in.count};
  h.add(tag, sizeof tag);
  h.add(counts, sizeof counts);
  h.add(in.rows, sizeof(int) * std::size_t(in.count));
  h.add(in.cols, sizeof(int) * std::size_t(in.count));
  in.values.digest(in.values.data, 0, in.count, h);
  h.finish(out);
  return true;
}

}  // namespace

namespace qv {

int sparse_rank(const SparseInput& given_in, SparseTrace* given) {
  assert(given_in.n >= 1 && given_in.m >= 1 && given_in.count >= 0);
  // Rows are what the updates merge, columns only lists to append to: the matrix is taken
  // with the shorter rows, transposed when it has fewer rows than columns (the rank is
  // the same). The digest is of the entries as given.
  SparseInput in = given_in;
  if (in.n < in.m) std::swap(in.n, in.m), std::swap(in.rows, in.cols);
  SparseTrace local;
  SparseTrace* trace = given ? given : &local;
  *trace = SparseTrace{};
  if (in.count == 0) return 0;  // whatever the shape, with no storage at all
  Layout l;
  Bound b;
  if (!lay_out(in, l) || !measure(in, l, b)) return -1;
  int rows = 0, cols = 0;
  for (int i = 0; i < in.n; i++) rows += l.row_first[i + 1] > l.row_first[i];
  {
    unsigned char* seen = take<unsigned char>(in.m);
    if (!seen) return -1;
    for (long long c = 0; c < l.cells; c++) cols += !seen[l.cell_col[c]], seen[l.cell_col[c]] = 1;
    std::free(seen);
  }
  Primes s{std::min(rows, cols), b, &trace->primes};
  if (s.full == 0) return 0;
  Pivots pivots;
  pivots.row = take<int>(s.full), pivots.col = take<int>(s.full);
  if (!pivots.row || !pivots.col) return -1;
  long long first = kPrimeTop - 1;  // the dense rank's fixed first prime
  while (!is_small_prime(first)) first--;
  // The first prime follows a fill-reducing order where the shape has one; the draws
  // replay the pivots it took.
  Pivots order;
  if (!sparse::symmetric_order(in.n, in.m, l, order)) return -1;
  Factors factors, left;
  int r = sparse::rank_under(first, true, in, l, &pivots, order.count > 0 ? &order : nullptr, trace, &factors, &left);
  if (r < 0) return -1;
  trace->sparse_pivots = pivots.count;
  trace->ordered = order.count > 0;
  s.count(first, r);
  if (s.certain()) return s.rank;
  // The pool whose draws cost less, judged by the first prime's work: where the dense
  // remainder is small, two or three large primes beat eight or more small ones.
  double bound = b.minor_bits(s.full);
  int draws_a = pool_draws(bound, 22, kPoolA), draws_b = pool_draws(bound, 61, kPoolB);
  double dense = double(trace->dense_rows) * trace->dense_cols * std::min(trace->dense_rows, trace->dense_cols);
  double cost_a = draws_a * (kMergeCostA * double(trace->merged) + kDenseCostA * dense);
  double cost_b = draws_b * (kMergeCostB * double(trace->merged) + kDenseCostB * dense);
  bool small = draws_a != 0 && draws_a <= kMostDrawsA && cost_a <= cost_b;
  int draws = small ? draws_a : draws_b;
  assert(draws >= 1);
  // Small kernel vectors settle the rank for certain where the draws would cost more: on
  // the right from the factors in hand, on the left from those of the transpose, whose
  // dense remainder is then eliminated too.
  double draws_cost = small ? cost_a : cost_b;
  double solve = double(factors.entries()) + 0.5 * double(factors.dense_cells());
  if (sparse::kernel_cost(cols - r, solve, l.cells, b.rows[1], cols) < draws_cost) {
    int v = sparse::certify_kernel(in, l, b, factors, first, r, false);
    if (v < 0) return -1;
    if (v == 1) {
      trace->kernel = 1;
      return r;
    }
  }
  solve = double(left.entries()) + 0.5 * double(factors.dense_cells());
  factors.release();
  if (kDenseCostA * dense + sparse::kernel_cost(rows - r, solve, l.cells, b.cols[1], rows) < draws_cost) {
    int dense_rank = sparse::echelon_left(left, first);
    if (dense_rank < 0) return -1;
    int v = left.sparse_rows() + dense_rank == r ? sparse::certify_kernel(in, l, b, left, first, r, true) : 0;
    if (v < 0) return -1;
    if (v == 1) {
      trace->kernel = 2;
      return r;
    }
  }
  left.release();
  Draws d;
  if (!entries_digest(given_in, d.seed)) return -1;
  // The drawn primes in batches, one thread each, counted in the order drawn and only
  // up to the first that makes the rank certain: the same primes and rank for every
  // thread count. A batch takes about the first prime's storage once per prime: rows and
  // column lists with room to grow, the remainder and the residues of the entries.
  long long word = small ? 4 : 8, entry = 4 + word + 4;  // an entry's column and value, its place in a list
  long long per_prime = trace->peak_entries * 2 * entry + (long long)trace->dense_rows * trace->dense_cols * word +
                        s.full * 8ll + in.count * 8;
  int batch = int(std::clamp<long long>(kBatchBytes / std::max(per_prime, 1ll), 1, threads_allowed()));
  long long primes[kMostBatch];
  int ranks[kMostBatch];
  for (int k = 0; k < draws && !s.certain();) {
    int size = std::min({batch, draws - k, kMostBatch});
    for (int t = 0; t < size; t++) primes[t] = small ? draw_small_prime(d) : draw_large_prime(d);
    // One prime a thread; a crew smaller than asked for takes the rest in turn.
    run_crew(size, [&](Crew& crew, int t) {
      for (int k = t; k < size; k += crew.size)
        ranks[k] = sparse::rank_under(primes[k], small, in, l, nullptr, &pivots, nullptr);
    });
    for (int t = 0; t < size && k < draws && !s.certain(); t++, k++) {
      if (ranks[t] < 0) return -1;
      s.count(primes[t], ranks[t]);
    }
  }
  return s.rank;
}

}  // namespace qv

extern "C" int matrix_rank_sparse(int n, int m, long long count, const int* rows, const int* cols,
                                  const double* values) {
  qv::DefaultFpEnv fp_env;
  if (n < 1 || m < 1 || count < 0) return qv::fail(-1, QV_MSG_BOUND("matrix_rank_sparse"));
  if (count > 0 && !rows) return qv::fail(-1, QV_MSG_PTR("matrix_rank_sparse", "rows"));
  if (count > 0 && !cols) return qv::fail(-1, QV_MSG_PTR("matrix_rank_sparse", "cols"));
  if (count > 0 && !values) return qv::fail(-1, QV_MSG_PTR("matrix_rank_sparse", "values"));
  for (long long k = 0; k < count; k++)
    if (rows[k] < 1 || rows[k] > n || cols[k] < 1 || cols[k] > m)
      return qv::fail(-1,
                      "\nError in matrix_rank_sparse: incorrect bound (rows[k]<1||rows[k]>n||cols[k]<1||cols[k]>m)");
  for (long long k = 0; k < count; k++)
    if (!std::isfinite(values[k])) return qv::fail(-1, "\nError in matrix_rank_sparse: value is not finite");
  int rank = qv::sparse_rank({n, m, count, rows, cols, qv::double_values(values)}, nullptr);
  if (rank < 0) return qv::fail(-1, "\nError in matrix_rank_sparse: not enough memory.");
  return rank;
}
