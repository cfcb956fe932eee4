// The LU's crew: every thread count gives the same bits (the share of work per thread
// lowered so that small blocks are split as large ones are); and the product's kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <quorvel/determinant.h>
#include <quorvel/inverse.h>
#include <quorvel/threads.h>
#include "gemm.h"
#include "lu.h"
#include "lu_dd.h"
#include "random.h"

namespace {

using M = std::vector<double>;

M random_matrix(int n, unsigned long long seed, bool symmetric) {
  qvtest::Random g{seed};
  M a(static_cast<size_t>(n) * n);
  for (double& x : a) x = g.unit();
  if (symmetric)
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < i; j++) a[static_cast<size_t>(n) * i + j] = a[static_cast<size_t>(n) * j + i];
      a[static_cast<size_t>(n) * i + i] = n;
    }
  return a;
}

// The determinant and the inverse, by the public calls and from factors of each element
// type directly (double's sizes there being above 1000 rows), as bytes.
template <class T>
std::string from_block(const M& a, int n) {
  qv::LuBlock<T> block(n);
  EXPECT_TRUE(block.ok());
  EXPECT_LT(block.factor(a.data()), 0);
  M out(a.size() + 1);
  out[0] = block.det();
  EXPECT_TRUE(block.inverse(out.data() + 1));
  return std::string(reinterpret_cast<const char*>(out.data()), out.size() * sizeof(double));
}

std::string results(const M& a, int n) {
  M copy = a;
  double* x = matrix_obr(copy.data(), n, n);
  EXPECT_NE(x, nullptr);
  M out(x, x + a.size());
  std::free(x);
  out.push_back(matrix_det(a.data(), n, n));
  return std::string(reinterpret_cast<const char*>(out.data()), out.size() * sizeof(double)) +
         from_block<double>(a, n) + from_block<qv::dd>(a, n) + from_block<long double>(a, n);
}

// What run gives on one thread, it gives on 2, 3 and 7, with a narrow panel's team the
// whole crew, or one member per 40 or per 256 rows (teams of every size down to one as
// the panels go down the matrix, and the rest of the crew looking ahead).
template <class Run>
void expect_same_bits_for_every_count(const Run& run) {
  quorvel_set_threads(1);
  const std::string one = run();
  for (int rows : {1, 40, qv::lu_default_panel_rows})
    for (int count : {2, 3, 7}) {
      qv::lu_set_panel_rows(rows);
      quorvel_set_threads(count);
      EXPECT_TRUE(run() == one) << count << " threads, " << rows << " panel rows a member";
    }
  qv::lu_set_panel_rows(0);
  quorvel_set_threads(0);
}

TEST(LuCrew, SameBitsForEveryThreadCount) {
  qv::lu_set_work_per_thread(1);
  // Across the recursion's splits and partial tiles; a symmetric matrix goes by Cholesky.
  for (auto [n, symmetric] : {std::pair{97, false}, {130, false}, {130, true}, {203, false}}) {
    SCOPED_TRACE(std::to_string(n) + (symmetric ? " symmetric" : ""));
    const M a = random_matrix(n, 90 + n, symmetric);
    expect_same_bits_for_every_count([&] { return results(a, n); });
  }
  qv::lu_set_work_per_thread(0);
}

// Factors as bytes, whether or not they stop: the block, the permutation, where it
// stopped and what it learned.
template <class T>
std::string factors_of(const M& a, int n) {
  qv::LuBlock<T> block(n);
  EXPECT_TRUE(block.ok());
  const int stopped = block.factor(a.data());
  const qv::LuInfo& info = block.info;
  const double facts[] = {static_cast<double>(stopped), info.smallest_ratio, info.stopped_at, info.growth,
                          static_cast<double>(info.odd)};
  auto bytes = [](const void* p, size_t count) { return std::string(static_cast<const char*>(p), count); };
  return bytes(block.lu, a.size() * sizeof(T)) + bytes(block.perm, n * sizeof(int)) + bytes(facts, sizeof facts);
}

std::string double_factors(const M& a, int n) { return factors_of<double>(a, n); }

// A block comes back from take_spare holding what its last use left there: factors,
// packing space and steps are all written before they are read, whatever that was.
TEST(LuBlock, KeptBlocksGiveTheBitsOfNewOnes) {
  const int n = 600;  // its block is kept, at every thread count
  const M a = random_matrix(n, 21, false);
  std::string first;
  for (int fill : {0x00, 0xff, 0x7f}) {
    const void* was = nullptr;
    {
      qv::LuBlock<double> spoiled(n);
      ASSERT_TRUE(spoiled.ok());
      const long long elements = static_cast<long long>(n) * n + spoiled.lanes * qv::lu_pack_count<double>(n);
      std::memset(spoiled.lu, fill, elements * sizeof(double));
      std::memset(spoiled.perm, fill, 4 * n * sizeof(int));
      was = spoiled.lu;
    }
    const std::string factors = double_factors(a, n) + from_block<double>(a, n);
    EXPECT_EQ(qv::LuBlock<double>(n).lu, was) << "the calls took the kept block and gave it back";
    if (first.empty()) first = factors;
    EXPECT_TRUE(factors == first) << "filled with " << fill;
  }
}

// Callers at once each have a block of their own: the one kept goes to one of them.
TEST(LuBlock, CallersAtOnceEachHaveTheirOwn) {
  const int n = 600, kThreads = 4, kRounds = 6;
  std::vector<M> inputs;
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; t++) {
    inputs.push_back(random_matrix(n, 40 + t, false));
    expected.push_back(double_factors(inputs.back(), n));
  }
  std::vector<std::string> got(kThreads * kRounds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; r++) got[t * kRounds + r] = double_factors(inputs[(t + r) % kThreads], n);
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; t++)
    for (int r = 0; r < kRounds; r++)
      EXPECT_TRUE(got[t * kRounds + r] == expected[(t + r) % kThreads]) << t << ", " << r;
}

// The panels shared over the crew pick factor_panel's pivot where a column holds NaNs
// (kept at the diagonal, passed over below it, also at the head of a thread's rows) or
// infinities, or ties of magnitude (small integers), and stop where it stops; in
// double-double too, whose input is finite, its members' rows by columns and, without
// the vectorised pieces, in place.
TEST(LuCrew, SharedPanelsPivotAndStopAsOneThread) {
  qv::lu_set_work_per_thread(1);
  const int n = 150;
  struct Case {
    const char* name;
    void (*change)(M& a, int n);
    bool finite;
  };
  const Case cases[] = {
      {"NaN in every fourth row below the diagonal",
       [](M& a, int n) {
         for (int c : {0, 5, 40})
           for (int i = c + 4; i < n; i += 4) a[static_cast<size_t>(n) * i + c] = NAN;
       },
       false},
      {"NaN on the diagonal", [](M& a, int n) { a[static_cast<size_t>(n) * 0 + 0] = NAN; }, false},
      {"infinities",
       [](M& a, int n) { a[static_cast<size_t>(n) * 77 + 3] = a[static_cast<size_t>(n) * 140 + 20] = -INFINITY; },
       false},
      {"a zero column",
       [](M& a, int n) {
         for (int i = 0; i < n; i++) a[static_cast<size_t>(n) * i + 33] = 0.0;
       },
       true},
      {"integers from -2 to 2",
       [](M& a, int) {
         for (double& x : a) x = std::round(2 * x);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M a = random_matrix(n, 7, false);
    c.change(a, n);
    expect_same_bits_for_every_count([&] {
      std::string bytes = double_factors(a, n);
      if (c.finite) {
        bytes += factors_of<qv::dd>(a, n);
        qv::dd_allow_wide(false);
        bytes += factors_of<qv::dd>(a, n);
        qv::dd_allow_wide(true);
      }
      return bytes;
    });
  }
  qv::lu_set_work_per_thread(0);
}

// A panel exchanges rows in its own columns only, the others taking its exchanges
// later: every column must have taken every exchange. Complete factors give P A back to
// rounding (a missed exchange moves whole rows); factors that stop in the left half
// (columns [0, 64) of 150) leave the right half, which they never reached, as the
// input's rows in the permutation's order, bit for bit.
TEST(LuCrew, EveryColumnTakesEveryExchange) {
  qv::lu_set_work_per_thread(1);
  const int n = 150, half = 64;
  for (int zero_column : {-1, 0, 21, 40, 63}) {
    SCOPED_TRACE("zero column " + std::to_string(zero_column));
    M a = random_matrix(n, 11, false);
    if (zero_column >= 0)
      for (int i = 0; i < n; i++) a[static_cast<size_t>(n) * i + zero_column] = 0.0;
    auto check = [&] {
      qv::LuBlock<double> block(n);
      EXPECT_TRUE(block.ok());
      const int stopped = block.factor(a.data());
      EXPECT_EQ(stopped, zero_column);
      auto input = [&](int r, int j) { return a[static_cast<size_t>(n) * block.perm[r] + j]; };
      auto factor = [&](int r, int j) { return block.lu[static_cast<size_t>(n) * r + j]; };
      double worst = 0;
      for (int r = 0; r < n; r++)
        for (int j = 0; j < n; j++) {
          if (stopped < 0) {
            double sum = 0;
            for (int s = 0; s <= std::min(r, j); s++) sum += (s == r ? 1.0 : factor(r, s)) * factor(s, j);
            worst = std::max(worst, std::fabs(sum - input(r, j)));
          } else if (j >= half) {
            worst = std::max(worst, factor(r, j) == input(r, j) ? 0.0 : 1.0);
          }
        }
      EXPECT_LE(worst, 1e-12);
      return double_factors(a, n);
    };
    expect_same_bits_for_every_count(check);
  }
  qv::lu_set_work_per_thread(0);
}

// While a team factors a block, the rest of the crew does the rows of U above it of the
// right parts that wait for it, and at 1100 rows also their products over the first
// gemm_depth columns for every row below: a team of 5 of 7 at columns [64, 144) of 300
// (40 rows a member), of 3 at [272, 544) of 1100 (256 a member). The bits are those of
// one thread, which looks nowhere ahead; a stop in such a block leaves the columns that
// it never reached (from the right part's first) as the input's rows, bit for bit.
TEST(LuCrew, LookAheadKeepsTheBits) {
  qv::lu_set_work_per_thread(1);
  for (auto [n, zero_column, unreached] : {std::tuple{300, -1, 0}, {300, 100, 144}, {1100, -1, 0}, {1100, 300, 544}}) {
    SCOPED_TRACE(std::to_string(n) + " rows, zero column " + std::to_string(zero_column));
    M a = random_matrix(n, 13, false);
    if (zero_column >= 0)
      for (int i = 0; i < n; i++) a[static_cast<size_t>(n) * i + zero_column] = 0.0;
    auto check = [&] {
      if (zero_column >= 0) {
        qv::LuBlock<double> block(n);
        EXPECT_TRUE(block.ok());
        EXPECT_EQ(block.factor(a.data()), zero_column);
        int changed = 0;
        for (int r = 0; r < n; r++)
          for (int j = unreached; j < n; j++)
            changed += block.lu[static_cast<size_t>(n) * r + j] != a[static_cast<size_t>(n) * block.perm[r] + j];
        EXPECT_EQ(changed, 0);
      }
      return double_factors(a, n);
    };
    expect_same_bits_for_every_count(check);
  }
  qv::lu_set_work_per_thread(0);
}

}  // namespace

namespace {

// The wide kernel against the fused one: the same bits on every shape, full and partial
// tiles, one block and several.
TEST(GemmPaths, WideGivesTheFusedBits) {
  if (qv::gemm_best_path() != qv::GemmPath::wide) GTEST_SKIP() << "no AVX-512 here";
  qvtest::Random g{91};
  for (auto [m, w, k] : {std::tuple{7, 9, 3}, {6, 16, 1}, {13, 31, 257}, {97, 1030, 70}, {200, 45, 513}}) {
    SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(w) + " x " + std::to_string(k));
    std::vector<double> a(static_cast<size_t>(m) * k), b(static_cast<size_t>(k) * w), c(static_cast<size_t>(m) * w);
    for (double& x : a) x = g.unit();
    for (double& x : b) x = g.unit();
    for (double& x : c) x = g.unit();
    std::vector<double> fused = c, wide = c, pack(qv::gemm_pack_size(std::max({m, w, k})));
    qv::gemm_sub_on(qv::GemmPath::fma, m, w, k, a.data(), k, b.data(), w, fused.data(), w, pack.data());
    qv::gemm_sub_on(qv::GemmPath::wide, m, w, k, a.data(), k, b.data(), w, wide.data(), w, pack.data());
    EXPECT_TRUE(std::memcmp(fused.data(), wide.data(), fused.size() * sizeof(double)) == 0);
    EXPECT_FALSE(std::memcmp(fused.data(), c.data(), c.size() * sizeof(double)) == 0);
  }
}

}  // namespace

namespace {

// Double-double values with low parts of every sign and size: a sum of two doubles.
std::vector<qv::dd> dd_values(size_t count, qvtest::Random& g) {
  std::vector<qv::dd> v(count);
  for (qv::dd& x : v) x = qv::dd(g.unit()) + qv::dd(std::ldexp(g.unit(), -40 - static_cast<int>(g.in(0, 30))));
  return v;
}

std::string dd_bytes(const std::vector<qv::dd>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(qv::dd));
}

// The vectorised product, row update and panel against their plain forms: the same
// bits on full and partial tiles, rows and lanes, shared dimensions across panels, and
// factorisations that stop.
TEST(LuDd, WideGivesThePlainBits) {
  if (!__builtin_cpu_supports("avx512f")) GTEST_SKIP() << "no AVX-512 here";
  qvtest::Random g{77};
  for (auto [m, w, k] : {std::tuple{1, 1, 1}, {3, 7, 5}, {4, 16, 64}, {13, 31, 65}, {6, 300, 130}, {45, 17, 200}}) {
    SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(w) + " x " + std::to_string(k));
    const std::vector<qv::dd> a = dd_values(static_cast<size_t>(m) * k, g),
                              b = dd_values(static_cast<size_t>(k) * w, g),
                              c = dd_values(static_cast<size_t>(m) * w, g);
    std::vector<qv::dd> wide = c, plain = c, pack(qv::lu_pack_count<qv::dd>(std::max({m, w, k})));
    qv::dd_sub_product(m, w, k, a.data(), k, b.data(), w, wide.data(), w, pack.data());
    qv::dd_sub_product_plain(m, w, k, a.data(), k, b.data(), w, plain.data(), w);
    EXPECT_TRUE(dd_bytes(wide) == dd_bytes(plain));
    EXPECT_FALSE(dd_bytes(wide) == dd_bytes(c));
  }
  for (auto [from, to] : {std::pair{0, 1}, {3, 10}, {0, 16}, {5, 40}}) {
    SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
    const std::vector<qv::dd> u = dd_values(to, g), row = dd_values(to, g);
    const qv::dd l = dd_values(1, g)[0];
    std::vector<qv::dd> wide = row, plain = row;
    qv::dd_sub_scaled(wide.data(), l, u.data(), from, to);
    qv::dd_sub_scaled_plain(plain.data(), l, u.data(), from, to);
    EXPECT_TRUE(dd_bytes(wide) == dd_bytes(plain));
  }
  // Whole factorisations, the panels included, on one thread: complete, and stopped at
  // a zero column. (Double-double takes finite input only, so NaNs' signs and payloads,
  // which depend on operand order, are not compared.)
  for (int zero_column : {-1, 21, 70}) {
    M a = random_matrix(150, 5, false);
    if (zero_column >= 0)
      for (int i = 0; i < 150; i++) a[static_cast<size_t>(150) * i + zero_column] = 0.0;
    auto factors = [&] {
      qv::LuBlock<qv::dd> block(150);
      EXPECT_TRUE(block.ok());
      const int stopped = block.factor(a.data());
      const qv::LuInfo& info = block.info;
      const double facts[] = {static_cast<double>(stopped), info.smallest_ratio, info.stopped_at, info.growth,
                              static_cast<double>(info.odd)};
      return std::string(reinterpret_cast<const char*>(block.lu), a.size() * sizeof(qv::dd)) +
             std::string(reinterpret_cast<const char*>(block.perm), 150 * sizeof(int)) +
             std::string(reinterpret_cast<const char*>(facts), sizeof facts);
    };
    quorvel_set_threads(1);
    const std::string wide = factors();
    qv::dd_allow_wide(false);
    const std::string plain = factors();
    qv::dd_allow_wide(true);
    quorvel_set_threads(0);
    EXPECT_TRUE(wide == plain) << "zero column " << zero_column;
  }
}

}  // namespace

namespace {

// Where double-double overflows on elements within its range, the inverse is the
// extended LU's, bit for bit: 2^-300 on the diagonal and -2^-300 above it, whose
// inverse's elements 2^(300 + j - i - 1) pass the double range from 725 rows.
TEST(LuDd, OverflowHandsTheInverseToExtendedFactors) {
  const int n = 730;
  M a(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++) a[static_cast<size_t>(n) * i + j] = (i == j ? 1 : -1) * 0x1p-300;
  M copy = a, extended(a.size());
  double* x = matrix_obr(copy.data(), n, n);
  ASSERT_NE(x, nullptr);
  qv::LuBlock<long double> block(n);
  ASSERT_TRUE(block.ok());
  ASSERT_LT(block.factor(a.data()), 0);
  ASSERT_TRUE(block.inverse(extended.data()));
  EXPECT_TRUE(std::memcmp(x, extended.data(), a.size() * sizeof(double)) == 0);
  EXPECT_TRUE(std::isinf(x[n - 1]));
  std::free(x);
}

}  // namespace
