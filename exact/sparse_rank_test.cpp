#include "sparse_rank.h"

#include <cstring>

#include <flint/fmpz_mat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <quorvel/threads.h>
#include <quorvel/sparse.h>
#include <quorvel/written.h>

#include "capture.h"
#include "random.h"
#include "sparse_families.h"
#include "written_number.h"

namespace {

using qvtest::Triplets;

// FLINT's rank of the dense form scaled by 2^scale, each element an integer after it;
// the dense sums are exact for the few small dyadic values the cases repeat.
long reference_rank(const Triplets& t, int scale) {
  std::vector<double> a = t.dense();
  fmpz_mat_t z;
  fmpz_mat_init(z, t.n, t.m);
  for (int i = 0; i < t.n; i++)
    for (int j = 0; j < t.m; j++) {
      double x = std::ldexp(a[(std::size_t)i * t.m + j], scale);
      EXPECT_EQ(x, std::trunc(x));
      fmpz_set_si(fmpz_mat_entry(z, i, j), (slong)x);
    }
  long r = fmpz_mat_rank(z);
  fmpz_mat_clear(z);
  return r;
}

int rank_of(const Triplets& t, qv::SparseTrace* trace = nullptr) {
  qv::SparseInput in{t.n, t.m, t.count(), t.rows.data(), t.cols.data(), qv::double_values(t.values.data())};
  return qv::sparse_rank(in, trace);
}

// Random entries with repeats, zeros, cancelling pairs and quarters, over planted ranks.
Triplets mixed(int n, int m, int rank, int per_row, uint64_t seed) {
  qvtest::Random r{seed};
  Triplets base = qvtest::random_sparse(std::max(n, m), per_row, 0, seed);
  std::vector<std::vector<double>> rows(rank, std::vector<double>(m, 0.0));
  Triplets t;
  t.n = n, t.m = m;
  for (std::size_t k = 0; k < base.values.size(); k++)
    if (base.rows[k] <= rank && base.cols[k] <= m) rows[base.rows[k] - 1][base.cols[k] - 1] += base.values[k] / 4;
  for (int i = 0; i < n; i++) {
    // Row i < rank as it is; later rows a combination of two earlier ones.
    int a = i < rank ? i : r.in(0, rank - 1), b = r.in(0, rank - 1);
    double ca = i < rank ? 1 : r.in(-2, 2), cb = i < rank ? 0 : r.in(-2, 2);
    for (int j = 0; j < m; j++) {
      double v = ca * rows[a][j] + cb * rows[b][j];
      if (v == 0) continue;
      if (r.chance(0.3)) {
        t.add(i + 1, j + 1, v / 2), t.add(i + 1, j + 1, v / 2);  // a repeated position
      } else {
        t.add(i + 1, j + 1, v);
      }
      if (r.chance(0.1)) t.add(i + 1, r.in(1, m), 0);  // a stored zero
      if (r.chance(0.1)) {
        int c = r.in(1, m);
        t.add(i + 1, c, 0.75), t.add(i + 1, c, -0.75);  // a pair that cancels
      }
    }
  }
  return t;
}

TEST(SparseRank, AgreesWithFlint) {
  struct Case {
    int n, m, rank, per_row;
  } cases[] = {{1, 1, 1, 1},    {5, 3, 2, 2},    {3, 9, 3, 3},       {40, 40, 31, 3},
               {60, 80, 55, 4}, {80, 60, 60, 6}, {200, 150, 120, 2}, {120, 120, 100, 30}};
  uint64_t seed = 11;
  for (const Case& c : cases) {
    Triplets t = mixed(c.n, c.m, c.rank, c.per_row, seed++);
    EXPECT_EQ(rank_of(t), reference_rank(t, 3)) << c.n << " x " << c.m;
  }
}

// Known ranks on every thread count: an incidence matrix has rank nodes less components,
// the Laplacian of a connected grid N - 1.
TEST(SparseRank, KnownRanksOnEveryThreadCount) {
  auto edges = qvtest::random_edges(3000, 2500, 5);
  Triplets inc = qvtest::incidence(3000, 2500, 5);
  Triplets grid = qvtest::grid_laplacian(40);
  for (int threads : {1, 2, 4}) {
    quorvel_set_threads(threads);
    EXPECT_EQ(rank_of(inc), 3000 - qvtest::components(3000, edges)) << threads;
    EXPECT_EQ(rank_of(grid), 40 * 40 - 1) << threads;
  }
  quorvel_set_threads(0);
}

// The Laplacian of a random graph of `edges` edges on `nodes` nodes.
Triplets random_laplacian(int nodes, long long edges, uint64_t seed) {
  Triplets t;
  t.n = t.m = nodes;
  std::vector<double> degree(nodes + 1, 0.0);
  for (auto [u, v] : qvtest::random_edges(nodes, edges, seed)) {
    t.add(u, v, -1), t.add(v, u, -1);
    degree[u]++, degree[v]++;
  }
  for (int i = 1; i <= nodes; i++)
    if (degree[i] > 0) t.add(i, i, degree[i]);
  return t;
}

// Square matrices of symmetric pattern follow a nested-dissection order, their long
// pivot rows on dense fronts. The order's diagonal pivots may vanish modulo the first
// prime (entries equal to it) or over the rationals (each component of a Laplacian
// ends on one); columns scaled by 2^1000 and 2^-1000 make the minors long, so the draws come from
// the large pool and replay the fronts on 64-bit words. Against FLINT or the known rank.
TEST(SparseRank, FillReducingOrder) {
  qv::SparseTrace probe;
  rank_of(qvtest::grid_laplacian(2), &probe);
  const double first = double(probe.primes.primes[0]);
  qvtest::Random r{31};
  Triplets random_values = qvtest::grid_laplacian(20), vanishing = random_values, scaled = qvtest::grid_laplacian(30);
  for (double& v : random_values.values) v = r.in(-9, 9);
  for (std::size_t k = 0; k < vanishing.values.size(); k++)
    if (vanishing.rows[k] == vanishing.cols[k] && r.chance(0.5)) vanishing.values[k] = first;
  for (std::size_t k = 0; k < scaled.values.size(); k++)
    scaled.values[k] = std::ldexp(scaled.values[k], scaled.cols[k] % 2 ? 1000 : -1000);
  Triplets two = qvtest::grid_laplacian(18), second = qvtest::grid_laplacian(16);
  for (std::size_t k = 0; k < second.values.size(); k++)
    two.add(two.n + second.rows[k], two.n + second.cols[k], second.values[k]);
  two.n = two.m = 18 * 18 + 16 * 16;
  // Graphs without small separators keep the search: a random graph of mean degree 4
  // (an expander) and one of mean degree 2 (mostly paths and trees), as Laplacians.
  // A Laplacian's rank is its nodes less its components.
  Triplets expander = random_laplacian(2000, 4000, 3), paths = random_laplacian(2000, 2000, 4);
  const int expander_rank = 2000 - qvtest::components(2000, qvtest::random_edges(2000, 4000, 3)),
            paths_rank = 2000 - qvtest::components(2000, qvtest::random_edges(2000, 2000, 4));
  struct Case {
    const char* name;
    const Triplets& t;
    long rank;
    bool ordered;
  } cases[] = {{"random values", random_values, reference_rank(random_values, 0), true},
               {"pivots equal to the first prime", vanishing, reference_rank(vanishing, 0), true},
               {"two components", two, two.n - 2, true},
               {"columns scaled by 2^1000 and 2^-1000", scaled, scaled.n - 1, true},
               {"expander", expander, expander_rank, false},
               {"paths and trees", paths, paths_rank, false}};
  for (const Case& c : cases)
    for (int threads : {1, 3}) {
      quorvel_set_threads(threads);
      qv::SparseTrace trace;
      EXPECT_EQ(rank_of(c.t, &trace), c.rank) << c.name << ", " << threads << " threads";
      EXPECT_EQ(trace.ordered, c.ordered) << c.name;
      if (c.ordered) {
        EXPECT_GT(trace.front_pivots, 0) << c.name;
      }
      if (&c.t == &scaled) {
        ASSERT_GT(trace.primes.count, 1);
        EXPECT_GT(trace.primes.primes[1], 1ll << 61);
      }
    }
  quorvel_set_threads(0);
}

// Fill-in sends the rest to the dense kernel; the rank is short of full and no kernel
// vector is small, so drawn primes replay the first one's pivots. Every thread count
// gives the same rank and primes.
TEST(SparseRank, DenseRemainderAndDrawnPrimes) {
  Triplets t = qvtest::random_sparse(300, 12, 25, 7, 1000001);
  long expected = reference_rank(t, 0);
  qv_exact_trace first{};
  for (int threads : {1, 2, 4}) {
    quorvel_set_threads(threads);
    qv::SparseTrace trace;
    EXPECT_EQ(rank_of(t, &trace), expected);
    EXPECT_GT(trace.dense_rows, 0);
    EXPECT_GT(trace.primes.count, 1);
    EXPECT_EQ(trace.kernel, 0);
    if (threads == 1) first = trace.primes;
    ASSERT_EQ(trace.primes.count, first.count);
    for (int k = 0; k < first.count; k++) EXPECT_EQ(trace.primes.primes[k], first.primes[k]);
  }
  quorvel_set_threads(0);
}

// A graph's incidence beside a small dense block of rank 15: many merges and a long
// bound, a small remainder, so the large pool's few primes are the cheaper draws, and
// the remainder goes to the kernel on 64-bit words. The rank is the forest's plus the
// block's (FLINT's).
TEST(SparseRank, LargePrimesForASmallRemainder) {
  const int nodes = 20000, arcs = 60000, block = 24;
  auto edges = qvtest::random_edges(nodes, arcs, 9);
  Triplets t = qvtest::incidence(nodes, arcs, 9);
  Triplets b = qvtest::random_sparse(block, block, block - 15, 4, 1000001);
  for (std::size_t k = 0; k < b.values.size(); k++) t.add(nodes + b.rows[k], arcs + b.cols[k], b.values[k]);
  t.n = nodes + block, t.m = arcs + block;
  qv::SparseTrace trace;
  EXPECT_EQ(rank_of(t, &trace), nodes - qvtest::components(nodes, edges) + reference_rank(b, 0));
  EXPECT_GT(trace.dense_rows, 0);
  ASSERT_GT(trace.primes.count, 1);
  EXPECT_GT(trace.primes.primes[1], 1ll << 61);
}

// Rows of 1 and 2^-1000 scale to minors of a million bits, beyond the small primes: the
// draws come from the large pool. Row k + 1 is 1000003 times row 1 (a kernel vector too
// tall to lift), so the rank is k.
TEST(SparseRank, HugeMinorsDrawLargePrimes) {
  const int k = 1000;
  Triplets t;
  t.n = k + 1, t.m = k + 1;
  for (int i = 1; i <= k; i++) t.add(i, i, 1), t.add(i, i + 1, 0x1p-1000);
  t.add(k + 1, 1, 1000003), t.add(k + 1, 2, 1000003 * 0x1p-1000);
  qv::SparseTrace trace;
  EXPECT_EQ(rank_of(t, &trace), k);
  ASSERT_GT(trace.primes.count, 1);
  EXPECT_GT(trace.primes.primes[1], 1ll << 61);
}

// A rank below full is settled by small kernel vectors checked exactly (on the right, or
// on the left through the transpose), or else by the draws: where every kernel vector is
// tall, and where the first prime divides a minor, so that its kernel lifts but is no
// kernel over the integers (the check must reject it). FLINT's rank, the same side and
// primes for every thread count.
TEST(SparseRank, KernelCertificate) {
  long long first = (1ll << 23) - 1;  // the first prime, the largest below 2^23
  auto prime = [](long long x) {
    for (long long d = 2; d * d <= x; d++)
      if (x % d == 0) return false;
    return true;
  };
  while (!prime(first)) first--;
  Triplets shifted = qvtest::grid_laplacian(12);  // full rank; modulo the first prime N - 1
  shifted.add(1, 1, double(first));
  Triplets wide = qvtest::incidence(300, 600, 3);  // fewer nodes than edges: taken transposed
  Triplets scaled = mixed(400, 300, 280, 10, 5);   // quarters, repeats, cancelling pairs
  struct Case {
    const char* name;
    Triplets t;
    int kernel;
  } cases[] = {{"grid", qvtest::grid_laplacian(20), 1},
               {"incidence", wide, 1},
               {"sums of rows", qvtest::random_sparse(300, 12, 25, 7), 2},
               {"mixed", scaled, 2},
               {"tall kernels", qvtest::random_sparse(200, 6, 9, 2, 1000001), 0},
               {"prime in a minor", shifted, 0}};
  for (const Case& c : cases) {
    long expected = reference_rank(c.t, 2);
    for (int threads : {1, 2, 4}) {
      quorvel_set_threads(threads);
      qv::SparseTrace trace;
      EXPECT_EQ(rank_of(c.t, &trace), expected) << c.name << ", " << threads;
      EXPECT_EQ(trace.kernel, c.kernel) << c.name << ", " << threads;
      EXPECT_EQ(trace.primes.count > 1, c.kernel == 0) << c.name << ", " << threads;
    }
  }
  quorvel_set_threads(0);
}

// Repeated positions add as exact rationals, not as doubles: 1 + 2^-60 is no double.
TEST(SparseRank, RepeatedPositionsAddExactly) {
  const int rows[] = {1, 1, 2, 2, 2, 3, 3};
  const int cols[] = {1, 2, 1, 2, 2, 3, 3};
  const double values[] = {1, 1, 1, 1, 0x1p-60, 0.1, -0.1};
  EXPECT_EQ(matrix_rank_sparse(3, 3, 7, rows, cols, values), 2);
  EXPECT_EQ(matrix_rank_sparse(3, 3, 4, rows, cols, values), 1);
  EXPECT_EQ(matrix_rank_sparse(3, 3, 0, nullptr, nullptr, nullptr), 0);
}

TEST(SparseRank, RefusesBadEntries) {
  const int rows[] = {1, 2}, cols[] = {1, 3}, bad_row[] = {1, 3}, bad_col[] = {0, 1};
  const double values[] = {1, 2}, infinite[] = {1, INFINITY}, nan[] = {NAN, 1};
  const std::string index =
                        "\nError in matrix_rank_sparse: incorrect bound (rows[k]<1||rows[k]>n||cols[k]<1||cols[k]>m)",
                    finite = "\nError in matrix_rank_sparse: value is not finite";
  struct Case {
    const int *r, *c;
    const double* v;
    std::string message;
  } cases[] = {{bad_row, cols, values, index},
               {rows, bad_col, values, index},
               {rows, cols, infinite, finite},
               {rows, cols, nan, finite},
               {bad_row, cols, nan, index}};
  for (const Case& c : cases) {
    int rank = 0;
    EXPECT_EQ(qvtest::capture_stdout([&] { rank = matrix_rank_sparse(2, 3, 2, c.r, c.c, c.v); }), c.message);
    EXPECT_EQ(rank, -1);
  }
}

// Numbers as written plug in as a value source: texts at random places of a sparse
// matrix against the dense rank of the same texts, and rows that are proportional only
// as written (0.1 : 0.3 is 1 : 3, their doubles are not).
TEST(SparseRank, NumbersAsWritten) {
  const char* const pool[] = {"0.1", "-0.3", "1e-400", "2.5e3", "0x1.8p-2", "-7", "3.0000000000000000000000001",
                              "0.2", "0.6"};
  qvtest::Random r{21};
  for (int round = 0; round < 6; round++) {
    int n = r.in(2, 12), m = r.in(2, 12);
    std::vector<const char*> dense((std::size_t)n * m, "0");
    std::vector<int> rows, cols;
    std::vector<const char*> texts;
    for (int i = 1; i <= n; i++)
      for (int j = 1; j <= m; j++)
        if (r.chance(0.3)) {
          const char* x = pool[r.in(0, 8)];
          dense[(std::size_t)(i - 1) * m + j - 1] = x;
          rows.push_back(i), cols.push_back(j), texts.push_back(x);
        }
    if (round == 0) {  // a row proportional to another only as written
      rows = {1, 1, 2, 2}, cols = {1, 2, 1, 2}, texts = {"0.1", "0.3", "1", "3"};
      std::fill(dense.begin(), dense.end(), "0");
      dense[0] = "0.1", dense[1] = "0.3", dense[m] = "1", dense[m + 1] = "3";
    }
    std::vector<qv::WrittenNumber> numbers(texts.size());
    qv::WrittenDigits store;
    for (std::size_t k = 0; k < texts.size(); k++) {
      const char* end = texts[k] + std::strlen(texts[k]);
      ASSERT_EQ(qv::scan_written(texts[k], end, numbers[k]), qv::Written::number);
      if (numbers[k].wide) {
        ASSERT_TRUE(store.keep_digits(texts[k], end, numbers[k]));
      }
    }
    qv::WrittenEntries entries{numbers.data(), &store};
    qv::SparseInput in{n, m, (long long)texts.size(), rows.data(), cols.data(), qv::written_values(&entries)};
    int expected = matrix_rank_written(n, m, dense.data());
    EXPECT_EQ(qv::sparse_rank(in, nullptr), expected) << n << " x " << m;
    if (round == 0) {
      EXPECT_EQ(expected, 1);
    }
  }
}

}  // namespace
