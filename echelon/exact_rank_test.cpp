#include "exact_rank.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "capture.h"
#include "echelon.h"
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
  for (Shape r : {Shape{1, 5}, Shape{5, 1}, Shape{3, 7}, Shape{7, 3}, Shape{6, 33}, Shape{12, 37}, Shape{37, 12}, Shape{2, 70}})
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
// shuffled. Big enough for several panels, column blocks and a reduction of pending sums.
TEST(ExactRank, LargeMatricesOfKnownRank) {
  struct Case {
    int n, m, k;
  } cases[] = {{300, 300, 290}, {300, 300, 300}, {261, 530, 261}, {530, 261, 200}, {97, 1030, 3}};
  for (Case c : cases) {
    Matrix b = random_integers(c.n, c.k, 5), d = random_integers(c.k, c.m, 5), a(size_t(c.n) * c.m, 0.0);
    for (int t = 0; t < c.k; t++)
      for (int u = 0; u < c.k; u++) b[t * c.k + u] = d[t * c.m + u] = t == u;
    std::vector<int> rows(c.n), cols(c.m);
    for (int i = 0; i < c.n; i++) rows[i] = i;
    for (int j = 0; j < c.m; j++) cols[j] = j;
    rng.shuffle(rows);
    rng.shuffle(cols);
    for (int i = 0; i < c.n; i++)
      for (int j = 0; j < c.m; j++)
        for (int t = 0; t < c.k; t++) a[size_t(rows[i]) * c.m + cols[j]] += b[i * c.k + t] * d[t * c.m + j];
    EXPECT_EQ(qv_exact_rank(a.data(), c.n, c.m), c.k) << c.n << "x" << c.m;
  }
}

bool is_prime(long long x) {
  for (long long d = 2; d * d <= x; d++)
    if (x % d == 0) return false;
  return true;
}

// A full rank that the first four primes below 2^23 all miss: the determinant is their
// product. The bound on the 2x2 minors needs a fifth prime, which finds it.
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

}  // namespace
