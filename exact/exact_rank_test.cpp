#include "exact_rank.h"
#include "kept_input.h"
#include "certificate.h"
#include "rank_mod50.h"
#include "stored_source.h"
#include "word_arith.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "arrow.h"
#include "capture.h"
#include <quorvel/echelon.h>
#include "random.h"

namespace {

using Matrix = std::vector<double>;

// The rank over the rationals by fraction-free elimination (Bareiss) on big integers: the
// whole matrix is scaled by one power of two that makes every element an integer.
// Independent of the row scaling and the modular arithmetic under test.
int reference_rank(const Matrix& a, int n, int m) {
  int low = 0;
  for (double x : a)
    if (x != 0) low = std::min(low, std::max(std::ilogb(x) - 52, -1074));
  std::vector<mpz_class> z(a.size());
  for (size_t k = 0; k < a.size(); k++) {
    mpq_class q(a[k]);
    mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), -low);
    if (q.get_den() != 1) ADD_FAILURE() << "element not scaled to an integer";
    z[k] = q.get_num();
  }
  mpz_class prev = 1;
  int r = 0;
  for (int c = 0; c < m && r < n; c++) {
    int p = r;
    while (p < n && z[p * m + c] == 0) p++;
    if (p == n) continue;
    for (int j = 0; j < m; j++) std::swap(z[p * m + j], z[r * m + j]);
    for (int i = r + 1; i < n; i++) {
      for (int j = c + 1; j < m; j++) {
        mpz_class t = z[r * m + c] * z[i * m + j] - z[i * m + c] * z[r * m + j];
        if (!mpz_divisible_p(t.get_mpz_t(), prev.get_mpz_t())) ADD_FAILURE() << "inexact division";
        mpz_divexact(z[i * m + j].get_mpz_t(), t.get_mpz_t(), prev.get_mpz_t());
      }
      z[i * m + c] = 0;
    }
    prev = z[r * m + c];
    r++;
  }
  return r;
}

struct Shape {
  int n, m;
};

// Square 2..40 and rectangular shapes, including single rows and columns.
std::vector<Shape> shapes() {
  std::vector<Shape> s;
  for (int n = 2; n <= 40; n += (n < 10 ? 1 : 6)) s.push_back({n, n});
  for (Shape r :
       {Shape{1, 5}, Shape{5, 1}, Shape{3, 7}, Shape{7, 3}, Shape{6, 33}, Shape{12, 37}, Shape{37, 12}, Shape{2, 70}})
    s.push_back(r);
  return s;
}

qvtest::Random rng{20261222};

long long uniform(long long lo, long long hi) { return rng.wide(lo, hi); }

// Random integers in [-range, range], each zero with the given chance in percent.
Matrix random_integers(int n, int m, long long range, int zero_percent = 0) {
  Matrix a(size_t(n) * m);
  for (double& x : a) x = uniform(1, 100) <= zero_percent ? 0.0 : double(uniform(-range, range));
  return a;
}

// b (n x k) times c (k x m), both of small integers, so the sums are exact.
Matrix product(int n, int k, int m) {
  Matrix b = random_integers(n, k, 5), c = random_integers(k, m, 5), a(size_t(n) * m, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++)
      for (int t = 0; t < k; t++) a[i * m + j] += b[i * k + t] * c[t * m + j];
  return a;
}

std::string describe(const Matrix& a, int n, int m) {
  std::string s = std::to_string(n) + "x" + std::to_string(m) + ":";
  for (double x : a) s += " " + qvtest::hex(x);
  return s;
}

void expect_reference(const Matrix& a, int n, int m) {
  EXPECT_EQ(qv_exact_rank(a.data(), n, m), reference_rank(a, n, m)) << describe(a, n, m);
}

// A small matrix whose rank is known; the reference must agree.
struct KnownRank {
  Matrix a;
  int n, m, rank;
};

void expect_known(const KnownRank& c) {
  EXPECT_EQ(reference_rank(c.a, c.n, c.m), c.rank) << describe(c.a, c.n, c.m);
  EXPECT_EQ(qv_exact_rank(c.a.data(), c.n, c.m), c.rank) << describe(c.a, c.n, c.m);
}

TEST(ExactRank, RandomIntegersMatchTheReference) {
  for (Shape s : shapes()) {
    expect_reference(random_integers(s.n, s.m, 9), s.n, s.m);
    expect_reference(random_integers(s.n, s.m, 3, 75), s.n, s.m);  // sparse: often deficient
    expect_reference(random_integers(s.n, s.m, (1ll << 53) - 1), s.n, s.m);
  }
}

TEST(ExactRank, ProductsOfIntegerMatricesHaveTheirLowRank) {
  for (Shape s : shapes())
    for (int k : {1, 2, std::min(s.n, s.m) / 2, std::min(s.n, s.m) - 1}) {
      if (k < 1) continue;
      Matrix a = product(s.n, k, s.m);
      int rank = reference_rank(a, s.n, s.m);
      EXPECT_LE(rank, k);
      EXPECT_EQ(qv_exact_rank(a.data(), s.n, s.m), rank) << describe(a, s.n, s.m);
    }
}

// Rows that are exact multiples (integers, halves, powers of two) or exact sums of others.
TEST(ExactRank, DependentRowsAreFound) {
  for (Shape s : shapes()) {
    if (s.n < 3) continue;
    int n = s.n, m = s.m, free_rows = n / 3;
    Matrix a = random_integers(n, m, 9);
    for (int i = free_rows; i < n; i++) {
      int x = int(uniform(0, free_rows - 1)), y = int(uniform(0, free_rows - 1));
      double factor = i % 3 == 0 ? double(uniform(-7, 7)) : i % 3 == 1 ? std::ldexp(1.0, int(uniform(-60, 60))) : 0.5;
      for (int j = 0; j < m; j++) a[i * m + j] = i % 2 ? factor * a[x * m + j] : a[x * m + j] + a[y * m + j];
    }
    int rank = reference_rank(a, n, m);
    EXPECT_LE(rank, free_rows);
    EXPECT_EQ(qv_exact_rank(a.data(), n, m), rank) << describe(a, n, m);
  }
}

// Elements from 2^-1000 to 2^1000: random ones, and a low-rank integer matrix whose rows
// and columns are scaled by powers of two (which keeps its rank).
TEST(ExactRank, ElementsFromTwoToTheMinus1000To1000) {
  for (Shape s : shapes()) {
    int n = s.n, m = s.m;
    if (n * m > 500) continue;  // the reference's integers reach n * 2000 bits
    Matrix a(size_t(n) * m);
    for (double& x : a) x = std::ldexp(double(uniform(-(1 << 20), 1 << 20)), int(uniform(-1020, 980)));
    expect_reference(a, n, m);

    int k = std::max(1, std::min(n, m) / 2);
    Matrix b = product(n, k, m);
    std::vector<int> row_exp(n), col_exp(m);
    for (int& e : row_exp) e = int(uniform(-500, 500));
    for (int& e : col_exp) e = int(uniform(-490, 490));
    for (int i = 0; i < n; i++)
      for (int j = 0; j < m; j++) b[i * m + j] = std::ldexp(b[i * m + j], row_exp[i] + col_exp[j]);
    expect_reference(b, n, m);
  }
}

TEST(ExactRank, ExtremeExponentsAndSubnormals) {
  const double tiny = std::numeric_limits<double>::denorm_min(), big = std::ldexp(1.0, 1022);
  const KnownRank cases[] = {
      {{tiny, big, 2 * tiny, 2 * big}, 2, 2, 1},
      {{tiny, big, 2 * tiny, big}, 2, 2, 2},
      {{DBL_MAX, tiny, -DBL_MAX, -tiny}, 2, 2, 1},
      {{DBL_MAX, DBL_MIN, tiny, 0, 0, 3 * tiny}, 2, 3, 2},
      {{0, 0, 0, 0, 0, 0}, 3, 2, 0},
      {{-0.0, 0, 5e-324}, 1, 3, 1},
  };
  for (const KnownRank& c : cases) expect_known(c);
}

// Decimal fractions are binary fractions as stored: 0.2 is exactly twice 0.1, but 0.9
// is not three times 0.3.
TEST(ExactRank, DecimalFractionsAsStored) {
  const KnownRank cases[] = {
      {{0.1, 0.2, 0.3, 0.2, 0.4, 0.6}, 2, 3, 1},
      {{0.1, 0.3, 0.3, 0.9}, 2, 2, 2},
      {{0.5, 1.5, 0.25, 0.75}, 2, 2, 1},
  };
  for (const KnownRank& c : cases) expect_known(c);
  for (Shape s : shapes()) {
    Matrix a = random_integers(s.n, s.m, 30, 40);
    for (double& x : a) x /= 10;
    expect_reference(a, s.n, s.m);
  }
}

// [I; R1] (n x k) times [I | R2] (k x m) has rank k exactly; rows and columns are then
// shuffled.
Matrix known_rank(int n, int m, int k) {
  Matrix b = random_integers(n, k, 5), d = random_integers(k, m, 5), a(size_t(n) * m, 0.0);
  for (int t = 0; t < k; t++)
    for (int u = 0; u < k; u++) b[t * k + u] = d[t * m + u] = t == u;
  std::vector<int> rows(n), cols(m);
  for (int i = 0; i < n; i++) rows[i] = i;
  for (int j = 0; j < m; j++) cols[j] = j;
  rng.shuffle(rows);
  rng.shuffle(cols);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++)
      for (int t = 0; t < k; t++) a[size_t(rows[i]) * m + cols[j]] += b[i * k + t] * d[t * m + j];
  return a;
}

// Big enough for several panels, column blocks, and the panels eliminated in doubles.
TEST(ExactRank, LargeMatricesOfKnownRank) {
  struct Case {
    int n, m, k;
  } cases[] = {{300, 300, 290}, {300, 300, 300}, {261, 530, 261}, {530, 261, 200}, {97, 1030, 3}};
  for (Case c : cases) EXPECT_EQ(qv_exact_rank(known_rank(c.n, c.m, c.k).data(), c.n, c.m), c.k) << c.n << "x" << c.m;
}

bool is_prime(long long x) {
  for (long long d = 2; d * d <= x; d++)
    if (x % d == 0) return false;
  return true;
}

// A full rank that the first primes below 2^23 miss, the fixed first prime among them:
// the determinant is their product. The drawn primes find it.
TEST(ExactRank, FullRankHiddenFromSeveralPrimes) {
  std::vector<double> primes;
  for (long long p = (1ll << 23) - 1; primes.size() < 4; p--)
    if (is_prime(p)) primes.push_back(double(p));
  expect_known({{primes[0] * primes[1], 0, 1, primes[2] * primes[3]}, 2, 2, 2});
}

Matrix five_by_three() { return {-3, -2, -2, 0, -3, -3, 0, -3, -1, -2, 2, 3, 0, 0, -2}; }

// The 5x3 matrix overflows the passes; the rank is then exact and nothing is printed,
// and the matrix is left as the passes left it.
TEST(QuorvelOverflow, FiveByThreeGivesItsExactRank) {
  Matrix passes = five_by_three();
  EXPECT_EQ(qvtest::capture_stdout([&] { EXPECT_EQ(matrix_stup(passes.data(), 5, 3), nullptr); }),
            "\nError in matrix_stup: overflow (value is not finite)");

  Matrix a = five_by_three();
  int rank = -2;
  EXPECT_EQ(qvtest::capture_stdout([&] { rank = matrix_quorvel(a.data(), 5, 3); }), "");
  EXPECT_EQ(rank, 3);
  EXPECT_EQ(qvtest::hex(a), qvtest::hex(passes));
}

// Overflow from an input that is not finite keeps the passes' outcome.
TEST(QuorvelOverflow, NonFiniteInputKeepsTheMessage) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  for (Matrix a : {Matrix{1, inf, 1, 0}, Matrix{1, nan, 1, 0}, Matrix{1, -inf, 1, 0}}) {
    int rank = -2;
    EXPECT_EQ(qvtest::capture_stdout([&] { rank = matrix_quorvel(a.data(), 2, 2); }),
              "\nError in matrix_stup: overflow (value is not finite)");
    EXPECT_EQ(rank, -1);
  }
}

// Real input of more than 2^20 elements is not copied: its exact rank is taken before the
// passes, and stands where they overflow; the matrix is still left as the passes leave it.
TEST(QuorvelOverflow, LargeRealInputHasItsExactRankTakenFirst) {
  const int n = (1 << 18) + 1, m = 4;  // just past the elements a copy in doubles may have
  qvtest::Random random{7};
  Matrix a(size_t(n) * m);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < m - 1; j++) a[size_t(i) * m + j] = random.unit();
    a[size_t(i) * m + m - 1] = a[size_t(i) * m];  // rank 3
  }
  Matrix passes = a, b = a;
  EXPECT_EQ(qvtest::capture_stdout([&] { EXPECT_EQ(matrix_stup(passes.data(), n, m), nullptr); }),
            "\nError in matrix_stup: overflow (value is not finite)");
  int rank = -2;
  EXPECT_EQ(qvtest::capture_stdout([&] { rank = matrix_quorvel(b.data(), n, m); }), "");
  EXPECT_EQ(rank, 3);
  EXPECT_EQ(rank, matrix_rank_exact(a.data(), n, m));
  EXPECT_EQ(std::memcmp(b.data(), passes.data(), b.size() * sizeof(double)), 0);  // to the bit
}

// Where the passes stay finite their rank stands, even where it is not the exact one.
TEST(QuorvelOverflow, FinitePassesKeepTheirRank) {
  Matrix a = {-7, 3, -5, 7, -1, 4, 2, 0, 1};
  int rank = -2;
  EXPECT_EQ(qvtest::capture_stdout([&] { rank = matrix_quorvel(a.data(), 3, 3); }), "");
  EXPECT_EQ(rank, 3);
  EXPECT_EQ(qv_exact_rank(Matrix{-7, 3, -5, 7, -1, 4, 2, 0, 1}.data(), 3, 3), 2);
}

// Larger random matrices overflow the passes often; every rank then matches the reference.
TEST(QuorvelOverflow, RandomMatricesAfterOverflow) {
  int overflowed = 0;
  for (int trial = 0; trial < 30; trial++) {
    Matrix a = random_integers(12, 12, 9, trial % 2 ? 50 : 0), copy = a;
    std::string out = qvtest::capture_stdout([&] { matrix_stup(copy.data(), 12, 12); });
    if (out.empty()) continue;
    overflowed++;
    Matrix b = a;
    int rank = -2;
    EXPECT_EQ(qvtest::capture_stdout([&] { rank = matrix_quorvel(b.data(), 12, 12); }), "");
    EXPECT_EQ(rank, reference_rank(a, 12, 12)) << describe(a, 12, 12);
  }
  EXPECT_GT(overflowed, 5);
}

// ---- the attack on the choice of primes ----

std::vector<long long> primes_tried(const Matrix& a, int n, int m) {
  qv_exact_trace trace;
  qv_exact_rank_of(a.data(), 8, n, m, &trace);
  return std::vector<long long>(trace.primes, trace.primes + trace.count);
}

// The 5x3 block whose passes overflow and a diagonal block, block-diagonal.
Matrix beside_overflow_block(const std::vector<double>& diagonal, int& n, int& m) {
  int d = int(diagonal.size());
  n = 5 + d, m = 3 + d;
  Matrix a(size_t(n) * m, 0.0), b = five_by_three();
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 3; j++) a[i * m + j] = b[i * 3 + j];
  for (int t = 0; t < d; t++) a[(5 + t) * m + 3 + t] = diagonal[t];
  return a;
}

// Every way in: the passes overflow and the rank is exact, silently; the public exact
// rank agrees.
void expect_full_rank_through_the_passes(Matrix a, int n, int m) {
  Matrix passes = a;
  EXPECT_EQ(qvtest::capture_stdout([&] { matrix_stup(passes.data(), n, m); }),
            "\nError in matrix_stup: overflow (value is not finite)");
  EXPECT_EQ(matrix_rank_exact(a.data(), n, m), m);
  int rank = -2;
  EXPECT_EQ(qvtest::capture_stdout([&] { rank = matrix_quorvel(a.data(), n, m); }), "");
  EXPECT_EQ(rank, m);
}

// The attack that beat a fixed order of primes: each diagonal entry the product of two of
// the primes tried first, so that every prime loses one entry (175 entries: 180 x 178).
TEST(ExactRankAttack, ProductsOfTheLargestPrimesInOrder) {
  std::vector<double> primes, diagonal;
  for (long long p = (1ll << 23) - 1; primes.size() < 350; p--)
    if (is_prime(p)) primes.push_back(double(p));
  for (size_t t = 0; t + 1 < primes.size(); t += 2) diagonal.push_back(primes[t] * primes[t + 1]);
  int n, m;
  Matrix a = beside_overflow_block(diagonal, n, m);
  ASSERT_EQ(n, 180);
  expect_full_rank_through_the_passes(a, n, m);
}

// The 5x3 block and, for each q, the block [p0 1; 0 q] (p0 the fixed first prime), whose
// determinant p0 q makes both p0 and q lose it: block-diagonal.
Matrix beside_overflow_pairs(long long p0, const std::vector<long long>& q, int& n, int& m) {
  int d = int(q.size());
  n = 5 + 2 * d, m = 3 + 2 * d;
  Matrix a(size_t(n) * m, 0.0), b = five_by_three();
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 3; j++) a[i * m + j] = b[i * 3 + j];
  for (int t = 0; t < d; t++) {
    int i = 5 + 2 * t, j = 3 + 2 * t;
    a[size_t(i) * m + j] = double(p0), a[size_t(i) * m + j + 1] = 1, a[size_t(i + 1) * m + j + 1] = double(q[t]);
  }
  return a;
}

// The same attack rebuilt against the primes drawn here: one block for each prime tried
// on the previous round's matrix, so that the first prime loses every block and each of
// those draws one. The draws follow the matrix, so each round's attack misses, and the
// rank stays exact.
TEST(ExactRankAttack, BlocksLostToThePrimesDrawnForTheLastMatrix) {
  std::vector<long long> tried;
  for (long long p = (1ll << 23) - 1; tried.size() < 10; p--)
    if (is_prime(p)) tried.push_back(p);
  const long long p0 = tried[0];
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE(round);
    int n, m;
    Matrix a = beside_overflow_pairs(p0, std::vector<long long>(tried.begin() + 1, tried.end()), n, m);
    std::vector<long long> now = primes_tried(a, n, m);
    ASSERT_GT(now.size(), 1u);
    EXPECT_EQ(now[0], p0);  // the fixed prime, which finds one rank of each block
    expect_full_rank_through_the_passes(a, n, m);
    // The strongest form: every prime drawn for this very matrix loses a block. Only a
    // prime that loses none can find the full rank, and one is always there.
    Matrix b = beside_overflow_pairs(p0, std::vector<long long>(now.begin() + 1, now.end()), n, m);
    std::vector<long long> again = primes_tried(b, n, m);
    EXPECT_NE(std::vector<long long>(again.begin() + 1, again.end()),
              std::vector<long long>(now.begin() + 1, now.end()));
    EXPECT_EQ(qv_exact_rank(b.data(), n, m), m);
    tried = now;
  }
}

// ---- work, threads and storage ----

// 100,000 x 5 in the benchmarks; rows of u * 10^k with k in -300..300, last column the
// first: the scaled rows have thousands of bits, and a handful of drawn primes suffice.
TEST(ExactRank, WideExponentsTakeFewPrimes) {
  int n = 3000, m = 5;
  Matrix a(size_t(n) * m);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < 4; j++) a[i * m + j] = rng.unit() * std::pow(10.0, double(uniform(-300, 300)));
    a[i * m + 4] = a[i * m];
  }
  std::vector<long long> tried = primes_tried(a, n, m);
  EXPECT_EQ(qv_exact_rank(a.data(), n, m), 4);
  EXPECT_LE(tried.size(), 1u + 3);
}

// Columns scaled by 2^-1000 .. 2^1000 (which keeps the rank) give minors of about a
// million bits. One more row and column hold the fixed first prime alone, which that
// prime loses: only the drawn primes, all between 2^49 and 2^50, find the full rank, and
// three of them suffice.
TEST(ExactRank, HugeBoundsDrawWidePrimes) {
  int size = 560, k = 500, n = size + 1;
  Matrix block = known_rank(size, size, k), a(size_t(n) * n, 0.0);
  std::vector<int> scale(size);
  for (int& e : scale) e = int(uniform(-1000, 1000));
  for (int i = 0; i < size; i++)
    for (int j = 0; j < size; j++) a[i * n + j] = std::ldexp(block[i * size + j], scale[j]);
  long long first = (1ll << 23) - 1;
  while (!is_prime(first)) first--;
  a[size_t(n) * n - 1] = double(first);
  std::vector<long long> tried = primes_tried(a, n, n);
  EXPECT_EQ(qv_exact_rank(a.data(), n, n), k + 1);
  ASSERT_GT(tried.size(), 1u);
  EXPECT_LE(tried.size(), 1u + 3);
  EXPECT_EQ(tried[0], first);
  for (size_t t = 1; t < tried.size(); t++) {
    EXPECT_GT(tried[t], qv::kWidePrimeFloor);
    EXPECT_LT(tried[t], qv::kWidePrimeTop);
  }
}

// The elimination modulo a wide prime against a plain one on 128-bit integers with the
// same pivot rule (the first non-zero at or below the diagonal), so that the rank, the
// pivot rows and the pivot columns must all agree: residues at the ends of their range,
// shapes across panels and column blocks, ranks below full; both builds of the kernel
// where the processor has them, at the least and the largest prime of the pool.
TEST(WideKernel, MatchesPlainElimination) {
  using i128 = __int128;
  struct Shape {
    int n, m, free_rows;
  } shapes[] = {{5, 3, 5}, {3, 9, 2}, {40, 37, 40}, {70, 130, 50}, {130, 70, 130}, {97, 200, 60}, {33, 33, 1}};
  std::vector<long long> primes;
  for (long long p = qv::kWidePrimeFloor + 1; primes.empty(); p += 2)
    if (qv::is_prime64(p)) primes.push_back(p);
  for (long long p = qv::kWidePrimeTop - 1; primes.size() < 2; p -= 2)
    if (qv::is_prime64(p)) primes.push_back(p);
  const bool fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  for (long long p : primes)
    for (Shape sh : shapes) {
      SCOPED_TRACE(std::to_string(sh.n) + "x" + std::to_string(sh.m) + " mod " + std::to_string(p));
      const int n = sh.n, m = sh.m;
      const long long half = (p - 1) / 2, stride = (m + 3) / 4 * 4;
      std::vector<long long> a(size_t(n) * m);
      for (int i = 0; i < n; i++) {
        // Past the free rows, a mix of two of them modulo p.
        int u = int(uniform(0, sh.free_rows - 1)), v = int(uniform(0, sh.free_rows - 1));
        long long k = uniform(1, p - 1);
        for (int j = 0; j < m; j++) {
          long long& x = a[size_t(i) * m + j];
          if (i < sh.free_rows) {
            x = rng.chance(0.2) ? (rng.chance(0.5) ? half : -half) : uniform(-half, half);
          } else {
            long long y = (long long)(((i128)a[size_t(u) * m + j] * k + a[size_t(v) * m + j]) % p);
            x = y > half ? y - p : y < -half ? y + p : y;
          }
        }
      }
      // The reference, on residues in [0, p).
      std::vector<i128> r(a.begin(), a.end());
      for (i128& x : r) x = (x % p + p) % p;
      std::vector<int> names(n), pivot_cols;
      for (int i = 0; i < n; i++) names[i] = i;
      int rank = 0;
      for (int c = 0; c < m && rank < n; c++) {
        int i = rank;
        while (i < n && r[size_t(i) * m + c] == 0) i++;
        if (i == n) continue;
        for (int j = 0; j < m; j++) std::swap(r[size_t(i) * m + j], r[size_t(rank) * m + j]);
        std::swap(names[i], names[rank]);
        i128 inv = 1, base = r[size_t(rank) * m + c];
        for (long long e = p - 2; e; e >>= 1, base = base * base % p)
          if (e & 1) inv = inv * base % p;
        for (i = rank + 1; i < n; i++) {
          i128 l = r[size_t(i) * m + c] * inv % p;
          for (int j = c; j < m; j++)
            r[size_t(i) * m + j] = ((r[size_t(i) * m + j] - l * r[size_t(rank) * m + j]) % p + p) % p;
        }
        pivot_cols.push_back(c);
        rank++;
      }
      EXPECT_EQ(rank, std::min(sh.free_rows, m));
      for (auto kernel : {qv::rank_mod50_generic, qv::rank_mod50_fma}) {
        if (kernel == qv::rank_mod50_fma && !fma) continue;
        std::vector<double> w(size_t(n) * stride, 0.0);
        for (int i = 0; i < n; i++)
          for (int j = 0; j < m; j++) w[size_t(i) * stride + j] = double(a[size_t(i) * m + j]);
        std::vector<int> rows(n), cols(std::min(n, m), -1);
        for (int i = 0; i < n; i++) rows[i] = i;
        qv::PanelCrew crew;
        crew.rows = rows.data(), crew.cols = cols.data();
        int got = kernel({w.data(), n, m, stride}, {double(p), 1.0 / double(p)}, crew, 0);
        ASSERT_EQ(got, rank);
        EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + rank),
                  std::vector<int>(names.begin(), names.begin() + rank));
        EXPECT_EQ(std::vector<int>(cols.begin(), cols.begin() + rank), pivot_cols);
      }
    }
}

// Residues of doubles (scaled rows), and the two folds of the draws, in both builds,
// against 128-bit integer arithmetic: each value within p of zero and congruent to the
// exact one, the padding zero.
TEST(WideKernel, ResiduesAndFoldsAgreeWithPlainArithmetic) {
  using i128 = __int128;
  long long p = qv::kWidePrimeTop - 1;
  while (!qv::is_prime64(p)) p -= 2;
  const qv::Field f{double(p), 1.0 / double(p)};
  const int n = 9, m = 10, stride = 12;
  Matrix a(size_t(n) * m);
  for (double& x : a)
    x = rng.chance(0.2) ? 0.0 : std::ldexp(double(uniform(-(1ll << 53) + 1, (1ll << 53) - 1)), int(uniform(-200, 200)));
  std::vector<int> low(n, 0);
  for (int i = 0; i < n; i++) {
    low[i] = INT_MAX;
    for (int j = 0; j < m; j++) {
      long long sig;
      int e;
      if (qv::split_binary(a[size_t(i) * m + j], sig, e)) low[i] = std::min(low[i], e);
    }
  }
  std::vector<double> pow2(2098);
  std::vector<i128> two(2098);
  two[0] = 1;
  for (size_t d = 1; d < two.size(); d++) two[d] = two[d - 1] * 2 % p;
  for (size_t d = 0; d < two.size(); d++) pow2[d] = double(two[d] > p / 2 ? two[d] - p : two[d]);
  std::vector<i128> exact(a.size(), 0);  // in [0, p)
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      long long sig;
      int e;
      if (qv::split_binary(a[size_t(i) * m + j], sig, e))
        exact[size_t(i) * m + j] = ((i128(sig) % p + p) % p) * two[e - low[i]] % p;
    }
  std::vector<double> u(12), v(stride, 0.0);
  for (double& x : u) x = double(uniform(0, p - 1));
  for (int j = 0; j < m; j++) v[j] = double(uniform(0, p - 1));
  const int which[] = {1, 4, 5, 8};
  auto congruent = [&](double x, i128 want) { return std::fabs(x) < double(p) && ((i128(x) - want) % p + p) % p == 0; };
  const bool fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  for (bool use_fma : {false, true}) {
    if (use_fma && !fma) continue;
    SCOPED_TRACE(use_fma ? "fma" : "generic");
    std::vector<double> w(size_t(n) * stride, 99.0), z(12, 0.0), y(stride, 0.0);
    qv::WideBlock b{w.data(), n, m, stride};
    (use_fma ? qv::residues50_fma : qv::residues50_generic)(a.data(), 8, 0, n, low.data(), pow2.data(), f, b);
    (use_fma ? qv::dot50_fma : qv::dot50_generic)(b, v.data(), 0, n, f, z.data());
    (use_fma ? qv::combine50_fma : qv::combine50_generic)(b, u.data(), which, 4, 0, stride, f, y.data());
    for (int i = 0; i < n; i++) {
      i128 dot = 0;
      for (int j = 0; j < m; j++) {
        EXPECT_TRUE(congruent(w[size_t(i) * stride + j], exact[size_t(i) * m + j])) << i << "," << j;
        dot = (dot + exact[size_t(i) * m + j] * i128(v[j])) % p;
      }
      for (int j = m; j < stride; j++) EXPECT_EQ(w[size_t(i) * stride + j], 0.0);
      EXPECT_TRUE(congruent(z[i], dot)) << i;
    }
    for (int j = 0; j < m; j++) {
      i128 sum = 0;
      for (int k : which) sum = (sum + i128(u[k]) * exact[size_t(k) * m + j]) % p;
      EXPECT_TRUE(congruent(y[j], sum)) << j;
    }
  }
}

// The arrow of rank n - 1 with elements over 2000 bits, and with its corner one more
// (full rank): the rank is that of exact rationals, which the arrow's Schur complement
// of its diagonal decides; a deficient one takes two or three wide draws, the same
// primes for every thread count.
TEST(ExactRank, WideExponentArrow) {
  for (int n : {60, 120, 200})
    for (bool full : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (full ? " full" : " deficient"));
      Matrix a = qvtest::arrow(n, true, unsigned(n));
      if (full) a[0] += 1;
      mpq_class schur(a[0]);
      for (int i = 1; i < n; i++)
        schur -= mpq_class(a[i]) * mpq_class(a[size_t(i) * n]) / mpq_class(a[size_t(i) * n + i]);
      const int rank = schur == 0 ? n - 1 : n;
      EXPECT_EQ(rank, full ? n : n - 1);
      std::vector<long long> first;
      for (int count : {1, 2, 3, 4}) {
        quorvel_set_threads(count);
        std::vector<long long> tried = primes_tried(a, n, n);
        EXPECT_EQ(qv_exact_rank(a.data(), n, n), rank) << count << " threads";
        if (count == 1) first = tried;
        EXPECT_EQ(tried, first) << count << " threads";
      }
      EXPECT_TRUE(full ? first.size() == 1 : first.size() == 3 || first.size() == 4) << first.size();
      for (size_t t = 1; t < first.size(); t++) EXPECT_GT(first[t], qv::kWidePrimeFloor);
    }
  quorvel_set_threads(0);
}

// Ranks below full that the fixed first prime underestimates: [p0 1; 0 3] loses a rank
// modulo p0 beside a deficient block. A draw must see the larger rank on the bordered
// pivot block, eliminate the whole matrix, and the further draws certify that rank; the
// same for every thread count.
TEST(ExactRank, DrawsFindARankTheFirstPrimeMisses) {
  long long p0 = (1ll << 23) - 1;
  while (!is_prime(p0)) p0--;
  struct Case {
    int size, rank;
  } cases[] = {{6, 2}, {60, 45}, {150, 149}};
  for (Case c : cases) {
    SCOPED_TRACE(c.size);
    const int n = c.size + 2;
    Matrix block = known_rank(c.size, c.size, c.rank), a(size_t(n) * n, 0.0);
    for (int i = 0; i < c.size; i++)
      for (int j = 0; j < c.size; j++) a[size_t(i) * n + j] = block[size_t(i) * c.size + j];
    a[size_t(c.size) * n + c.size] = double(p0), a[size_t(c.size) * n + c.size + 1] = 1;
    a[size_t(c.size + 1) * n + c.size + 1] = 3;
    if (c.size <= 60) {
      EXPECT_EQ(reference_rank(a, n, n), c.rank + 2);
    }
    std::vector<long long> first;
    for (int count : {1, 2, 3, 4}) {
      quorvel_set_threads(count);
      std::vector<long long> tried = primes_tried(a, n, n);
      EXPECT_EQ(qv_exact_rank(a.data(), n, n), c.rank + 2) << count << " threads";
      if (count == 1) first = tried;
      EXPECT_EQ(tried, first) << count << " threads";
    }
    EXPECT_GE(first.size(), 2u);
  }
  quorvel_set_threads(0);
}

// A rank below full settled by left kernel vectors, checked exactly, before any draw:
// rows that are power-of-two multiples and sums of others, below 128 columns and with
// the panels copied (140), and with dependent rows early and leading zeros, so that rows
// carrying earlier panels' multipliers are exchanged in later panels. Rows 1000003 and
// 1000005 times others pass one prime's reconstruction and take a second p-adic digit.
// Where the first prime divides a minor (its kernel lifts but is no kernel of the
// integers), the draws settle it. The same rank, primes and path for every thread count.
TEST(ExactRank, KernelCertificate) {
  long long p0 = (1ll << 23) - 1;
  while (!is_prime(p0)) p0--;
  auto dependent = [](int n, double weight) {
    Matrix a = random_integers(n, n, 9);
    for (int i = n - 6; i < n; i++)
      for (int j = 0; j < n; j++)
        a[i * n + j] = i % 2 ? std::ldexp(a[(i - 60) * n + j], i % 7 - 3) * weight
                             : weight * a[(i - 60) * n + j] + (weight == 1 ? 1 : weight + 2) * a[(i - 50) * n + j];
    return a;
  };
  // Rows 0..23 zero over the first `zeros` columns; rows 1, 3, 30 and 40 dependent.
  auto exchanging = [](int n, int zeros) {
    Matrix a = random_integers(n, n, 9);
    for (int i = 0; i < 24; i++)
      for (int j = 0; j < zeros; j++) a[i * n + j] = 0;
    for (int j = 0; j < n; j++) {
      a[1 * n + j] = 2 * a[j];
      a[3 * n + j] = a[j] - a[2 * n + j];
      a[30 * n + j] = 0.5 * a[100 * n + j];
      a[40 * n + j] = a[110 * n + j] + 4 * a[111 * n + j];
    }
    return a;
  };
  struct Case {
    const char* name;
    Matrix a;
    int n, kernel, digits;
  } cases[] = {{"multiples and sums", dependent(120, 1), 120, 2, 1},
               {"multiples and sums, panels copied", dependent(140, 1), 140, 2, 1},
               {"early and exchanged", exchanging(120, 90), 120, 2, 1},
               {"early and exchanged across panels copied", exchanging(140, 100), 140, 2, 1},
               {"taller than one prime lifts", dependent(120, 1000003), 120, 2, 2},
               {"prime in a minor", {1, 1, 0, 1, 1 + double(p0), 0, 0, 0, 1}, 3, 0, 0}};
  for (const Case& c : cases) {
    int expected = reference_rank(c.a, c.n, c.n);
    std::vector<long long> first;
    for (int threads : {1, 2, 4}) {
      quorvel_set_threads(threads);
      qv_exact_trace trace;
      EXPECT_EQ(qv_exact_rank_of(c.a.data(), 8, c.n, c.n, &trace), expected) << c.name << ", " << threads;
      EXPECT_EQ(trace.kernel, c.kernel) << c.name << ", " << threads;
      EXPECT_EQ(trace.digits, c.digits) << c.name << ", " << threads;
      std::vector<long long> tried(trace.primes, trace.primes + trace.count);
      if (threads == 1) first = tried;
      EXPECT_EQ(tried, first) << c.name << ", " << threads;
    }
    EXPECT_EQ(first.size() > 1, c.kernel == 0) << c.name;
  }
  quorvel_set_threads(0);
}

// n x (r + 1) of rank r: r columns of random small integers P and a last one P c / den,
// the last row of P set so that the division is exact (den a prime, or 1): the right
// kernel is (c, -den), of the height of c and den, and the left one is tall (n - r
// vectors of n - r + ... rows each, not affordable beside it). hidden: the last element
// plus the first prime, so that the rank is r + 1 but r modulo that prime.
Matrix combined(int n, int r, long long coefficient, long long den, long long hidden = 0) {
  std::vector<mpz_class> c(r);
  for (mpz_class& x : c) x = double(uniform(coefficient / 2, coefficient));  // exact: below 2^53
  const mpz_class d = double(den);
  if (den > 1 && c[r - 1] % d == 0) c[r - 1] += 1;
  Matrix a(size_t(n) * (r + 1));
  for (int i = 0; i < n; i++) {
    mpz_class sum = 0;
    for (int k = 0; k < r; k++) {
      double& x = a[size_t(i) * (r + 1) + k];
      if (k + 1 < r || den == 1) {
        x = double(uniform(-9, 9));
      } else {
        // sum + x c = 0 modulo den, x within den / 2 of zero.
        mpz_class inv, y;
        const mpz_class& ck = c[k];
        mpz_invert(inv.get_mpz_t(), ck.get_mpz_t(), d.get_mpz_t());
        y = -sum * inv;
        mpz_fdiv_r(y.get_mpz_t(), y.get_mpz_t(), d.get_mpz_t());
        if (2 * y > d) y -= d;
        x = y.get_d();
      }
      sum += mpz_class(x) * c[k];
    }
    mpz_class last = sum / d;
    EXPECT_EQ(last * d, sum);
    if (i == n - 1) last += double(hidden);
    a[size_t(i) * (r + 1) + r] = last.get_d();
    EXPECT_EQ(mpz_class(a[size_t(i) * (r + 1) + r]), last) << "not exact in a double";
  }
  return a;
}

Matrix transposed(const Matrix& a, int n, int m) {
  Matrix t(a.size());
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) t[size_t(j) * n + i] = a[size_t(i) * m + j];
  return t;
}

// Kernel vectors taller than one prime reaches, lifted p-adically from the first prime's
// factors of the pivot minor and checked exactly: a column combined with coefficients
// near 2^20, 2^30 and 2^40 takes 2, 3 and 4 digits (a digit modulo p < 2^23 doubles the
// bits reconstruction reaches at each: 11, 22, 34, 45), rational coefficients over 5003
// two and over 2^25 + 35 three; on the right for 60 x 7, on the left for its transpose
// (the other side being too costly to try), as doubles and, where they fit, narrowed
// to integers. Where the first prime hides the rank (an element plus p), the lift
// succeeds but the check rejects it, and the draws find the larger rank. The same rank,
// primes and path for every thread count.
TEST(ExactRank, KernelCertificateLiftsPAdically) {
  long long p0 = (1ll << 23) - 1;
  while (!is_prime(p0)) p0--;
  const int n = 60, r = 6;
  struct Case {
    const char* name;
    Matrix a;
    int digits;  // 0: the draws settle it
  } cases[] = {{"small coefficients", combined(n, r, 9, 1), 1},
               {"coefficients near 2^20", combined(n, r, 1ll << 20, 1), 2},
               {"coefficients near 2^30", combined(n, r, 1ll << 30, 1), 3},
               {"coefficients near 2^40", combined(n, r, 1ll << 40, 1), 4},
               {"denominator 5003", combined(n, r, 5003, 5003), 2},
               {"denominator 2^25 + 35", combined(n, r, (1 << 25) + 35, (1 << 25) + 35), 3},
               {"rank hidden by the first prime", combined(n, r, 9, 1, p0), 0},
               {"rank hidden, two digits", combined(n, r, 1ll << 20, 1, p0), 0}};
  for (const Case& c : cases)
    for (bool left : {false, true}) {
      const Matrix a = left ? transposed(c.a, n, r + 1) : c.a;
      const int rows = left ? r + 1 : n, cols = left ? n : r + 1;
      const int expected = reference_rank(a, rows, cols);
      EXPECT_EQ(expected, c.digits ? r : r + 1) << c.name;
      std::vector<long long> first;
      for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(std::string(c.name) + (left ? ", left" : ", right") + ", " + std::to_string(threads));
        quorvel_set_threads(threads);
        qv_exact_trace trace;
        EXPECT_EQ(qv_exact_rank_of(a.data(), 8, rows, cols, &trace), expected);
        EXPECT_EQ(trace.kernel, c.digits == 0 ? 0 : left ? 2 : 1);
        EXPECT_EQ(trace.digits, c.digits);
        std::vector<long long> tried(trace.primes, trace.primes + trace.count);
        if (threads == 1) first = tried;
        EXPECT_EQ(tried, first);
        EXPECT_EQ(trace.count > 1, c.digits == 0);
      }
      // Narrowed to integers, where they fit: the same path and primes.
      const int width = qv_exact_width(a.data(), (long long)a.size());
      if (width == 8) continue;
      std::vector<unsigned char> narrow(a.size() * width);
      qv_exact_narrow(a.data(), (long long)a.size(), width, narrow.data());
      qv_exact_trace trace;
      EXPECT_EQ(qv_exact_rank_of(narrow.data(), width, rows, cols, &trace), expected) << c.name << ", narrowed";
      EXPECT_EQ(trace.digits, c.digits) << c.name << ", narrowed";
      EXPECT_EQ(std::vector<long long>(trace.primes, trace.primes + trace.count), first) << c.name << ", narrowed";
    }
  quorvel_set_threads(0);
}

// One draw by itself, with the prime chosen: diag(p, 1, 1) against the rank 1 of its
// corner. Modulo p the corner vanishes and the bordered block shows no more than rank 1,
// yet the whole matrix has rank 2 there: the draw must fall back on it. Modulo another
// prime the block shows the larger rank, and the whole matrix gives 3.
TEST(ExactRank, ADrawWhosePrimeKillsThePivotBlockEliminatesTheWhole) {
  long long p = qv::kWidePrimeTop - 1;
  while (!qv::is_prime64(p)) p -= 2;
  long long other = p - 2;
  while (!qv::is_prime64(other)) other -= 2;
  const Matrix a = {double(p), 0, 0, 0, 1, 0, 0, 0, 1};
  for (auto [prime, rank] : {std::pair{p, 2}, std::pair{other, 3}}) {
    int low[3], bits[3];
    qv::StoredSource src({a.data(), 8}, 3, 3, low, bits);
    qv::Certificate cert;
    ASSERT_TRUE(cert.make(3, 3, 3));
    for (int i = 0; i < 3; i++) cert.rows[i] = i;
    cert.cols[0] = 0;
    qv::Draws d;
    std::memset(d.seed, 7, sizeof d.seed);
    bool whole = false;
    EXPECT_EQ(qv::certify(src, 1, prime, d, cert, &whole), rank) << prime;
    EXPECT_TRUE(whole);
  }
}

// Rank and primes tried are the same for every thread count, on shapes that take the
// panels in floats and in doubles, full and deficient ranks.
TEST(ExactRank, SameResultForEveryThreadCount) {
  struct Case {
    Matrix a;
    int n, m, rank;
  };
  Matrix tall(size_t(6000) * 40);
  for (int i = 0; i < 6000; i++) {
    for (int j = 0; j < 39; j++) tall[i * 40 + j] = std::ldexp(double(uniform(-99, 99)), int(uniform(-40, 40)));
    tall[i * 40 + 39] = tall[i * 40 + 3];
  }
  const Case cases[] = {{known_rank(400, 400, 400), 400, 400, 400},
                        {known_rank(400, 400, 390), 400, 400, 390},
                        {known_rank(300, 700, 250), 300, 700, 250},
                        {known_rank(150, 1030, 149), 150, 1030, 149},
                        {tall, 6000, 40, 39}};
  for (const Case& c : cases) {
    std::vector<long long> first;
    for (int count : {1, 2, 3, 4, 8}) {
      SCOPED_TRACE(std::to_string(c.n) + "x" + std::to_string(c.m) + " threads " + std::to_string(count));
      quorvel_set_threads(count);
      std::vector<long long> tried = primes_tried(c.a, c.n, c.m);
      EXPECT_EQ(qv_exact_rank(c.a.data(), c.n, c.m), c.rank);
      if (count == 1) first = tried;
      EXPECT_EQ(tried, first);
    }
  }
  quorvel_set_threads(0);
}

// Rows of an upper triangular matrix of rank k (the rest sums of two of them), shuffled:
// nearly every pivot takes a row exchange, in every panel, for every thread count.
TEST(ExactRank, RowExchangesInEveryPanel) {
  for (auto [n, m, k] : {std::tuple{300, 300, 280}, {500, 200, 200}, {200, 520, 190}}) {
    Matrix u(size_t(n) * m, 0.0);
    for (int i = 0; i < k; i++)
      for (int j = i; j < m; j++)
        u[i * m + j] = j == i ? double(uniform(1, 3)) : rng.chance(0.3) ? double(uniform(-3, 3)) : 0;
    for (int i = k; i < n; i++) {
      int x = int(uniform(0, k - 1)), y = int(uniform(0, k - 1));
      for (int j = 0; j < m; j++) u[i * m + j] = u[x * m + j] + u[y * m + j];
    }
    std::vector<int> rows(n);
    for (int i = 0; i < n; i++) rows[i] = i;
    rng.shuffle(rows);
    Matrix a(size_t(n) * m);
    for (int i = 0; i < n; i++)
      std::copy(u.begin() + size_t(rows[i]) * m, u.begin() + size_t(rows[i] + 1) * m, a.begin() + size_t(i) * m);
    for (int count : {1, 2, 3, 8}) {
      quorvel_set_threads(count);
      EXPECT_EQ(qv_exact_rank(a.data(), n, m), k) << n << "x" << m << ", threads " << count;
    }
  }
  quorvel_set_threads(0);
}

TEST(ExactRank, NarrowestWidthThatHoldsEveryElement) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Matrix a;
    int width;
  } cases[] = {
      {{0, 1, -127, 127}, 1}, {{-128, 5}, 2},      {{32767}, 2},  {{-32768}, 4},  {{2147483647, -2147483647}, 4},
      {{-2147483648.0}, 8},   {{2147483648.0}, 8}, {{1, 0.5}, 8}, {{1, -0.0}, 8}, {{inf}, 8},
      {{nan, 1}, 8}};
  for (const auto& c : cases)
    EXPECT_EQ(qv_exact_width(c.a.data(), (long long)c.a.size()), c.width) << describe(c.a, 1, int(c.a.size()));
}

// Integers kept in 1, 2 or 4 bytes give the rank and the primes of the doubles.
TEST(ExactRank, NarrowCopiesGiveTheSameRank) {
  const Matrix low_rank = product(40, 3, 50);  // elements within 75 of zero
  for (double scale : {1.0, 300.0, 70000.0}) {
    Matrix a = low_rank;
    for (double& x : a) x *= scale;
    int width = qv_exact_width(a.data(), (long long)a.size());
    EXPECT_EQ(width, scale == 1 ? 1 : scale == 300 ? 2 : 4);
    std::vector<unsigned char> narrow(a.size() * width);
    qv_exact_narrow(a.data(), (long long)a.size(), width, narrow.data());
    qv_exact_trace wide_trace, narrow_trace;
    int rank = qv_exact_rank_of(a.data(), 8, 40, 50, &wide_trace);
    EXPECT_EQ(qv_exact_rank_of(narrow.data(), width, 40, 50, &narrow_trace), rank);
    EXPECT_EQ(rank, reference_rank(a, 40, 50));
    EXPECT_EQ(std::vector<long long>(narrow_trace.primes, narrow_trace.primes + narrow_trace.count),
              std::vector<long long>(wide_trace.primes, wide_trace.primes + wide_trace.count));
  }
}

// ---- the public calls ----

// The rank of the stored doubles, which the passes' residues can exceed; the input is
// left as it was, to the bit.
TEST(MatrixRankExact, RankOfTheStoredDoubles) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const KnownRank cases[] = {
      {{-7, 3, -5, 7, -1, 4, 2, 0, 1}, 3, 3, 2},
      {{0.1, 0.2, 0.3, 0.2, 0.4, 0.6}, 2, 3, 1},
      {{0.1, 0.3, 0.3, 0.9}, 2, 2, 2},
      {{tiny, 1e300, 2 * tiny, 2e300}, 2, 2, 1},
      {{tiny, 1e300, 3 * tiny, 2e300}, 2, 2, 2},
      {{0, -0.0, 0, 0}, 2, 2, 0},
      {five_by_three(), 5, 3, 3},
  };
  for (const KnownRank& c : cases) {
    Matrix a = c.a;
    int rank = -2;
    EXPECT_EQ(qvtest::capture_stdout([&] { rank = matrix_rank_exact(a.data(), c.n, c.m); }), "");
    EXPECT_EQ(rank, c.rank) << describe(c.a, c.n, c.m);
    EXPECT_EQ(qvtest::hex(a), qvtest::hex(c.a));
  }
  Matrix a = {-7, 3, -5, 7, -1, 4, 2, 0, 1};
  EXPECT_EQ(matrix_quorvel(a.data(), 3, 3), 3);
}

TEST(QuorvelSetThreads, CountsInEffect) {
  int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, 64);
  EXPECT_EQ(quorvel_set_threads(1), 1);
  EXPECT_EQ(quorvel_set_threads(3), 3);
  EXPECT_EQ(quorvel_set_threads(65), 64);
  int result = -2;
  EXPECT_EQ(qvtest::capture_stdout([&] { result = quorvel_set_threads(-1); }),
            "\nError in quorvel_set_threads: incorrect bound");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(quorvel_set_threads(0), cores);
}

}  // namespace
