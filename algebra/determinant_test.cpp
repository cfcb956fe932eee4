/*
 * Tests of the determinant and the permutation helpers. Small matrices, triangular ones and scaled
 * copies have determinants known in advance. Random matrices are instead checked against
 * expand_det_literal, which serves as the reference for the faster expansions and for matrix_det
 * on input that is not finite. The random generators have fixed seeds, so a failing case can be
 * repeated.
 */
#include <quorvel/determinant.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "capture.h"
#include "expansion.h"
#include "ext.h"
#include "random.h"

using qvtest::capture_stdout;
using qvtest::hex;

namespace {

using M = std::vector<double>;

double det(const M& a, int n) { return matrix_det(a.data(), n, n); }

TEST(MatrixDet, WorkedExamples) {
  // 3*6 - 8*4 = -14.
  EXPECT_EQ(hex(det({3, 8, 4, 6}, 2)), hex(-14.0));
  EXPECT_EQ(hex(det({2, 1, 0, 3, 1, -1, 2, 0, 0, 4, 1, -2, 3, 0, -1, 1}, 4)), hex(92.0));
  EXPECT_EQ(hex(det({1, 2, 3, 4, 5, 6, 1, 2, 3}, 3)), hex(0.0));  // two equal rows
  // A single element is returned as it is, so -0.0 must keep its sign.
  for (double x : {5.0, -0.0, -3.25}) EXPECT_EQ(hex(det({x}, 1)), hex(x));
}

TEST(MatrixDet, ThreeByThreeTerms) {
  // The six signed terms are 0, 8, 30, 3, 8 and 0, which add up to 49.
  const M a = {2, -3, 1, 2, 0, -1, 1, 4, 5};
  struct Term {
    std::vector<int> p;
    int sign;
    double product;
  };
  const Term terms[] = {{{1, 2, 3}, 1, 0}, {{1, 3, 2}, -1, -8}, {{2, 1, 3}, -1, -30},
                        {{2, 3, 1}, 1, 3}, {{3, 1, 2}, 1, 8},   {{3, 2, 1}, -1, 0}};
  double sum = 0;
  for (const Term& t : terms) {
    double product = 1;
    // Row k supplies the element in column p[k]; the columns are 1-based, hence the -1.
    for (int k = 0; k < 3; k++) product *= a[3 * k + t.p[k] - 1];
    EXPECT_EQ(get_zn_perest(t.p.data(), 3), t.sign);
    EXPECT_EQ(product, t.product);
    sum += t.sign * product;
  }
  EXPECT_EQ(sum, 49);
  EXPECT_EQ(hex(det(a, 3)), hex(49.0));
}

// Above 12 rows, where the exact value is still cheap.
TEST(MatrixDet, LargeByElimination) {
  const int n = 13;
  M d(n * n, 0.0);
  // The diagonal 1, 2, ..., 13 has the product 13! = 6227020800, and the exchange of two rows
  // turns its sign.
  for (int i = 0; i < n; i++) d[n * i + i] = i + 1;
  std::swap_ranges(d.begin(), d.begin() + n, d.begin() + n);  // rows 1 and 2 exchanged
  EXPECT_EQ(hex(det(d, n)), hex(-6227020800.0));              // -13!

  qvtest::Random gen{7};
  const int k = 20;
  M a(k * k);
  for (double& x : a) x = gen.unit();
  M twice = a;
  for (double& x : twice) x *= 2;  // every step scales exactly
  // Doubling all 20 rows multiplies the determinant by 2^20, which changes only the exponent.
  EXPECT_EQ(hex(det(twice, k)), hex(std::ldexp(det(a, k), k)));
  // With zeros below the diagonal the determinant is the product of the diagonal, gathered here in
  // extended precision and rounded to double at the end.
  M upper = a;
  qv::ext product = 1;
  for (int i = 0; i < k; i++) {
    for (int j = 0; j < i; j++) upper[k * i + j] = 0;
    product *= upper[k * i + i];
  }
  EXPECT_EQ(hex(det(upper, k)), hex(static_cast<double>(product)));
  // A column of zeros makes the matrix singular, and the result must be exactly +0.0.
  for (int i = 0; i < k; i++) a[k * i + 4] = 0;
  EXPECT_EQ(hex(det(a, k)), hex(0.0));
}

// Counts whose storage can't be had fail at once, without reading the block.
TEST(MatrixDet, HugeCountsFailWithoutReading) {
  // Only four elements exist behind the huge counts, so reading the matrix as its counts describe
  // would run past the array.
  M a(4, 1.0);
  // 46341 is the smallest count whose square, 2147488281, no longer fits an int.
  for (int n : {INT_MAX, 100000, 46341}) {
    double r = 1;
    EXPECT_EQ(capture_stdout([&] { r = matrix_det(a.data(), n, n); }), "\nError in matrix_det: not enough memory.")
        << n;
    EXPECT_EQ(hex(r), hex(0.0));
  }
}

TEST(Permutation, Sign) {
  struct Case {
    std::vector<int> p;
    int sign;
  };
  // Equal entries are no inversion: {2, 2, 1} has two, each 2 against the 1, and is even.
  const Case cases[] = {{{1, 2, 3}, 1},    {{2, 1, 3}, -1}, {{3, 1, 2}, 1}, {{3, 2, 1}, -1},
                        {{4, 3, 2, 1}, 1}, {{1}, 1},        {{2, 2, 1}, 1}, {{5, 4, 3, 2, 1}, 1}};
  for (const Case& c : cases) EXPECT_EQ(get_zn_perest(c.p.data(), static_cast<int>(c.p.size())), c.sign);
  // 65537 entries in reverse: 2147516416 inversions, more than an int holds; even.
  std::vector<int> big(65537);
  for (int k = 0; k < 65537; k++) big[k] = 65537 - k;
  EXPECT_EQ(get_zn_perest(big.data(), 65537), 1);
  big[0] = 1;  // 1, 65536, ..., 2, 1: 2147450880 inversions, even; then one exchange more
  // Exchanging the neighbours 65536 and 65535 removes one inversion, leaving 2147450879, which is
  // odd.
  std::swap(big[1], big[2]);
  EXPECT_EQ(get_zn_perest(big.data(), 65537), -1);
}

TEST(Permutation, SwapAndPrint) {
  std::vector<int> p = {3, 1, 2};
  // Exchanging an entry with itself is allowed and changes nothing.
  EXPECT_EQ(perest_swap(p.data(), 3, 2, 2), 1);
  EXPECT_EQ(p, (std::vector<int>{3, 1, 2}));
  // The two spaces come from the end of the heading and the start of the first entry.
  EXPECT_EQ(capture_stdout([&] { print_perest(p.data(), 3); }), "\nperest  3 1 2");
  EXPECT_EQ(perest_swap(p.data(), 3, 1, 3), 1);
  EXPECT_EQ(p, (std::vector<int>{2, 1, 3}));
}

TEST(Permutation, Factorial) {
  EXPECT_EQ(factorial(1), 1);
  EXPECT_EQ(factorial(5), 120);
  // 12! is the largest factorial that a 32-bit int holds.
  EXPECT_EQ(factorial(12), 479001600);
  for (auto [x0, message] : {std::pair{0, "\nError in factorial: parametr x<1"},
                             {-5, "\nError in factorial: parametr x<1"},
                             {13, "\nError in factorial: parametr x>12"},
                             {2147483647, "\nError in factorial: parametr x>12"}}) {
    int r = -1, x = x0;  // a copy: structured bindings can't be captured before C++20
    EXPECT_EQ(capture_stdout([&] { r = factorial(x); }), message);
    EXPECT_EQ(r, 0);
  }
}

// The fast expansion against the literal one, bit for bit, on every kind of value.
struct Kind {
  const char* name;
  // The order n is passed because some ranges depend on it: near overflow at n = 4 the scale is
  // 2^256 to 2^264, so that a product of four elements lies around the largest double.
  std::function<double(qvtest::Random&, int n)> value;
};

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

double uniform(qvtest::Random& g) { return g.unit(); }
// The bounds of in are inclusive, so this gives 0 to count - 1, a valid index into count items.
int pick(qvtest::Random& g, int count) { return g.in(0, count - 1); }

const Kind kinds[] = {
    {"small integers", [](qvtest::Random& g, int) { return pick(g, 11) - 5.0; }},
    {"decimal fractions", [](qvtest::Random& g, int) { return (pick(g, 61) - 30) / 10.0; }},
    {"wide magnitudes", [](qvtest::Random& g, int) { return std::ldexp(uniform(g), pick(g, 121) - 60); }},
    {"near overflow", [](qvtest::Random& g, int n) { return std::ldexp(uniform(g), 1024 / n + pick(g, 9)); }},
    {"near underflow", [](qvtest::Random& g, int n) { return std::ldexp(uniform(g), -1074 / n + 8 - pick(g, 9)); }},
    {"signed zeros",
     [](qvtest::Random& g, int) {
       return std::vector<double>{0.0, -0.0, 1, -1, 0.5}[pick(g, 5)];
     }},
    {"NaN and infinities",
     [](qvtest::Random& g, int) {
       // One draw in ten gives a special value: NaN, either infinity or -0.0, each with a chance
       // of 1 in 40.
       int r = pick(g, 40);
       return r == 0 ? nan : r == 1 ? inf : r == 2 ? -inf : r == 3 ? -0.0 : uniform(g);
     }},
};

// The internal paths that this processor's dispatch passes by.
double other_path(const M& a, int n, double (*path)(const double*, int, const int*)) {
  double block[qv::expansion_max * qv::expansion_stride];
  int perm[qv::expansion_max];
  // Repacks the matrix into the layout the expansions read: rows from 0, columns from 1,
  // expansion_stride apart whatever n is. The permutation starts as the identity.
  for (int i = 0; i < n; i++) {
    perm[i] = i + 1;
    for (int j = 0; j < n; j++) block[qv::expansion_stride * i + j + 1] = a[n * i + j];
  }
  return path(block, n, perm);
}

// The expansion with plain double arithmetic, to show that the sample tells the
// roundings apart.
double double_expansion(const M& a, int n) {
  std::vector<int> p(n);
  // Starting from the sorted order is what lets next_permutation go through all n! permutations
  // before it returns false.
  for (int k = 0; k < n; k++) p[k] = k + 1;
  double sum = 0;
  do {
    double prod = 1;
    for (int k = 0; k < n; k++) prod = a[n * k + p[k] - 1] * prod;
    sum += get_zn_perest(p.data(), n) * prod;
  } while (std::next_permutation(p.begin(), p.end()));
  return sum;
}

// Compares the expansions with the literal one for 1 to 9 rows on every kind of value. A separate
// count records how often plain double arithmetic gives different bits, since agreement would
// prove little on a sample where the way of rounding made no difference.
TEST(MatrixDet, SameBitsAsTheLiteralExpansion) {
  qvtest::Random gen{2024};
  int told_apart = 0;
  for (const Kind& kind : kinds) {
    for (int n = 1; n <= 9; n++) {
      // The cases thin out as the number of terms grows with n!: 120 at 5 rows, 362880 at 9.
      const int count = n <= 5 ? 300 : n <= 7 ? 40 : n == 8 ? 6 : 2;
      for (int t = 0; t < count; t++) {
        M a(n * n);
        for (double& x : a) x = kind.value(gen, n);
        const std::string expected = hex(qv::expand_det_literal(a.data(), n));
        // matrix_det takes the expansion only where an element is not finite.
        if (n == 1 || !qv::all_finite(a.data(), n * n)) {
          ASSERT_EQ(hex(det(a, n)), expected) << kind.name << ", n=" << n << ", case " << t;
        }
        // A single row is left out here, as matrix_det returns that element without any expansion.
        if (n >= 2) {
          ASSERT_EQ(hex(other_path(a, n, qv::expand_det)), expected) << kind.name << ", n=" << n << ", case " << t;
          ASSERT_EQ(hex(other_path(a, n, qv::expand_det_x87)), expected) << kind.name << ", n=" << n << ", case " << t;
          // Called only where the processor has FMA, as its instructions would fault elsewhere.
          if (__builtin_cpu_supports("fma")) {
            ASSERT_EQ(hex(other_path(a, n, qv::expand_det_fma)), expected)
                << kind.name << ", n=" << n << ", case " << t;
          }
        }
        if (n <= 6 && hex(double_expansion(a, n)) != expected) told_apart++;
      }
    }
  }
  // At least one matrix must have shown the difference between the roundings.
  EXPECT_GT(told_apart, 0);
}

}  // namespace

// Copies the bits unchanged; a conversion would turn the integer's value into a double and could
// not give a chosen NaN.
double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Where an element is infinite or not a number the value follows from which elements
// are what, not from the terms' order: the literal expansion's bits, NaN signs and
// payloads included, at every size up to 10 rows, among elements that underflow or
// overflow a product too.
TEST(MatrixDet, NotFiniteAsTheLiteralExpansion) {
  const double specials[] = {inf,
                             -inf,
                             from_bits(0x7ff8000000000000ull),
                             from_bits(0xfff8000000000000ull),
                             from_bits(0x7ff8000000000abcull),
                             from_bits(0xfff80000000fffffull),
                             from_bits(0x7ff0000000000123ull),  // signalling
                             from_bits(0xfff8000000000abcull)};
  const double plain[] = {0.0, -0.0, 0x1p-1000, -0x1p-600, 0x1p1000, -0x1p700, 3, -2, 0.5};
  qvtest::Random gen{31};
  // Sizes 2 and 3 reach the expansion inside matrix_det, and from 4 rows on expand_det_not_finite
  // answers.
  for (int n = 2; n <= 10; n++) {
    const int count = n <= 5 ? 150 : n <= 7 ? 20 : n == 8 ? 4 : n == 9 ? 2 : 1;
    for (int t = 0; t < count; t++) {
      M a(n * n);
      for (double& x : a) x = gen.chance(0.5) ? gen.unit() : plain[pick(gen, 9)];
      // Puts in one to three special values. A place may be drawn twice, but what overwrites it is
      // special too, so the matrix is never finite.
      for (int s = gen.in(1, 3); s > 0; s--) a[pick(gen, n * n)] = specials[pick(gen, 8)];
      ASSERT_EQ(qvtest::bits(det(a, n)), qvtest::bits(qv::expand_det_literal(a.data(), n)))
          << "n=" << n << ", case " << t;
    }
  }
}
