// The exact rank of numbers as written, against FLINT's rank over the rationals of the
// same numbers built from their parts (never from the texts).
#include <flint/fmpz_mat.h>
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include <quorvel/echelon.h>
#include <quorvel/threads.h>
#include <quorvel/written.h>
#include "random.h"
#include "written_number.h"

namespace {

qvtest::Random rng{20261225};

int written_rank(int n, int m, const std::vector<std::string>& texts) {
  std::vector<const char*> p;
  for (const std::string& s : texts) p.push_back(s.c_str());
  int rank = -2;
  std::string out = qvtest::capture_stdout([&] { rank = matrix_rank_written(n, m, p.data()); });
  EXPECT_EQ(out, "");
  return rank;
}

std::string describe(int n, int m, const std::vector<std::string>& texts) {
  std::string s = std::to_string(n) + "x" + std::to_string(m) + ":";
  for (const std::string& t : texts) s += " " + (t.size() > 40 ? t.substr(0, 20) + "..." + t.substr(t.size() - 12) : t);
  return s;
}

// Small matrices whose rank is plain by construction, where the doubles would say
// otherwise: decimals that collide or underflow as doubles, exponents no double holds,
// significands past 64 bits, every syntax "%lf" takes.
TEST(WrittenRank, NumbersAsWrittenNotTheirDoubles) {
  const struct {
    int n, m;
    std::vector<std::string> texts;
    int rank;
  } cases[] = {
      {3, 3, {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9"}, 2},
      {2, 2, {"1", "0.1", "1", "0.10000000000000000001"}, 2},  // one double
      {2, 2, {"1", "0.1", "1", "0.1000000000000000000"}, 1},   // one number
      {2, 2, {"1e-400", "0", "0", "1"}, 2},
      {2, 2, {"1e-400", "2e-400", "3e-400", "6e-400"}, 1},
      {2, 2, {"1e-400", "1", "1e-401", "1"}, 2},
      {2, 2, {"1e3000000", "2e3000000", "1", "2"}, 1},
      {2, 2, {"1e3000000", "2e3000000", "1", "3"}, 2},
      {2, 2, {"-1E+3999999", "1e3999999", "1e-3999999", "-1e-3999999"}, 1},
      {2, 2, {"1e4000000", "1", "1e-4000000", "2"}, 2},  // the limits themselves
      {3,
       3,
       {"123456.789", "234567.891", "345678.912", "987654.321", "876543.219", "765432.198", "1111111.11", "1111111.11",
        "1111111.11"},
       2},  // beyond what the first prime settles: drawn primes
      // A bound so large that only the large primes can settle the rank.
      {3, 3, {"1e-1000000", "1", "0", "2e-1000000", "2", "0", "0", "0", "1"}, 2},
      {3, 3, {"1e-1000000", "1", "0", "2e-1000000", "3", "0", "0", "0", "1"}, 3},
      {2, 2, {"12345678901234567890123", "1", "1.2345678901234567890123e22", "1"}, 1},
      {2, 2, {"1234567890123456789", "1", "2469135780246913578", "2"}, 1},  // past 2^52, within 64 bits
      {2, 2, {"1234567890123456789", "1", "2469135780246913579", "2"}, 2},
      {2, 2, {"12345678901234567890123", "1", "12345678901234567890124", "1"}, 2},
      {2, 2, {"0x1p-1074", "0x1.8p-1073", "2", "6"}, 1},
      {2, 2, {"0x1p-1075", "1", "0x1p-1076", "0.5"}, 1},  // both 0 as doubles: rank 1 all the same
      {2, 2, {"0x.8", "+.5", "0X1P-1", "5e-1"}, 1},
      {2, 2, {"0x123456789abcdef0123p0", "3", "0x2468acf13579bde0246", "6"}, 1},
      {2, 3, {"0.000", "-0", "0x0p9", "+0.0e-9", "00", "0."}, 0},
      {2, 2, {"1.", "007", "2E0", "14"}, 1},
      {6,
       6,
       {"35", "1",  "6",  "26", "19", "24", "3",  "32", "7",  "21", "23", "25", "31", "9",  "2",  "22", "27", "20",
        "8",  "28", "33", "17", "10", "15", "30", "5",  "34", "12", "14", "16", "4",  "36", "29", "13", "18", "11"},
       5},  // magic(6)
  };
  for (const auto& c : cases) EXPECT_EQ(written_rank(c.n, c.m, c.texts), c.rank) << describe(c.n, c.m, c.texts);
  // The same three rows as doubles: the rank of what they round to.
  const double tenths[9] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
  EXPECT_EQ(matrix_rank_exact(tenths, 3, 3), 3);
}

// A token inside a longer line (as a file reader passes it) reads as the text alone.
TEST(WrittenNumber, BoundedTokenReadsAsItsText) {
  const char* texts[] = {"0.1",
                         "-12.50e-3",
                         "+.5",
                         "5.",
                         "0x1.8p-3",
                         "0X.8P1",
                         "0x10",
                         "1e",
                         "0x",
                         "1..2",
                         "inf",
                         "nan(x)",
                         "-Infinity",
                         "in",
                         "",
                         "1e4000001",
                         "123456789012345678901234567890",
                         "0000.000100",
                         "1e+0"};
  for (const char* t : texts) {
    qv::WrittenNumber alone, token;
    const std::string line = std::string(t) + "7 8";  // what follows must not be read
    qv::Written a = qv::scan_written(t, nullptr, alone);
    qv::Written b = qv::scan_written(line.data(), line.data() + std::strlen(t), token);
    EXPECT_EQ(int(a), int(b)) << t;
    if (a == qv::Written::number && b == qv::Written::number) {
      EXPECT_EQ(alone.wide, token.wide) << t;
      EXPECT_EQ(alone.negative, token.negative) << t;
      EXPECT_EQ(alone.e2, token.e2) << t;
      EXPECT_EQ(alone.e5, token.e5) << t;
      if (!alone.wide) {
        EXPECT_EQ(alone.n, token.n) << t;
      }
    }
  }
  qv::WrittenNumber x;
  ASSERT_EQ(qv::scan_written("-12.50e-3", nullptr, x), qv::Written::number);
  EXPECT_EQ(x.n, 125u);  // -125 * 10^-4
  EXPECT_EQ(x.e5, -4);
  EXPECT_EQ(x.negative, 1u);
}

// d * 10^e, exact.
struct Value {
  mpz_class d;
  long e;
};

Value add(Value a, const Value& b, long c) {  // a + c * b
  long e = std::min(a.e, b.e);
  mpz_class x, y, ten = 10;
  mpz_pow_ui(x.get_mpz_t(), ten.get_mpz_t(), a.e - e);
  mpz_pow_ui(y.get_mpz_t(), ten.get_mpz_t(), b.e - e);
  return {a.d * x + c * b.d * y, e};
}

// The rank of the matrix scaled by one power of ten to integers, as FLINT gives it.
int reference_rank(int n, int m, const std::vector<Value>& v) {
  long low = 0;
  for (const Value& x : v)
    if (x.d != 0) low = std::min(low, x.e);
  fmpz_mat_t a;
  fmpz_mat_init(a, n, m);
  mpz_class ten = 10, scale, z;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      const Value& x = v[std::size_t(i) * m + j];
      mpz_pow_ui(scale.get_mpz_t(), ten.get_mpz_t(), x.e - low);
      z = x.d * scale;
      fmpz_set_mpz(fmpz_mat_entry(a, i, j), z.get_mpz_t());
    }
  int rank = int(fmpz_mat_rank(a));
  fmpz_mat_clear(a);
  return rank;
}

// A decimal in one of the ways people write it: D e E, positional, or scientific, with
// an optional plus sign and trailing zeros.
std::string decimal_text(const Value& v) {
  std::string digits = mpz_class(abs(v.d)).get_str(), sign = v.d < 0 ? "-" : rng.chance(0.2) ? "+" : "";
  if (v.d == 0) return rng.chance(0.5) ? "0" : "-0.0";
  long e = v.e, len = long(digits.size());
  switch (rng.in(0, 2)) {
    case 0: return sign + digits + (rng.chance(0.5) ? "e" : "E") + std::to_string(e);
    case 1:
      if (e >= 0) return sign + digits + std::string(std::size_t(e), '0');
      if (-e >= len) digits = std::string(std::size_t(-e - len + 1), '0') + digits;
      digits.insert(digits.size() - std::size_t(-e), ".");
      return sign + digits + std::string(std::size_t(rng.in(0, 2)), '0');
    default: return sign + digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(e + len - 1);
  }
}

// n * 2^a as a hexadecimal float, and as its exact decimal value.
std::string hex_text(long long n, int a, Value& v) {
  mpz_class d = long(n), five = 5, two = 2, p;
  if (a >= 0) {
    mpz_pow_ui(p.get_mpz_t(), two.get_mpz_t(), a);
    v = {d * p, 0};
  } else {
    mpz_pow_ui(p.get_mpz_t(), five.get_mpz_t(), -a);
    v = {d * p, a};
  }
  char buf[64];
  if (rng.chance(0.5) && std::llabs(n) < (1ll << 53) && a > -1000 && a < 900)  // the double is exact
    std::snprintf(buf, sizeof buf, "%a", std::ldexp(double(n), a));
  else
    std::snprintf(buf, sizeof buf, "%s0x%llxp%d", n < 0 ? "-" : "", (unsigned long long)std::llabs(n), a);
  return buf;
}

// k rows of numbers of mixed kinds (six-digit decimals, hexadecimal floats, zeros) and
// spread exponents, then n - k combinations c1 * row x + c2 * row y written as exact
// decimals (long ones where the parts' exponents lie far apart), the rows shuffled.
void mixed_low_rank(int n, int m, int k, int spread, std::vector<std::string>& texts, std::vector<Value>& values) {
  std::vector<Value> v(std::size_t(n) * m);
  std::vector<std::string> t(std::size_t(n) * m);
  for (int i = 0; i < k; i++)
    for (int j = 0; j < m; j++) {
      Value& x = v[std::size_t(i) * m + j];
      std::string& text = t[std::size_t(i) * m + j];
      if (rng.chance(0.15)) {
        x = {0, 0};
        text = decimal_text(x);
      } else if (rng.chance(0.5)) {
        x = {mpz_class(long(rng.wide(-999999, 999999))), long(rng.in(-spread, spread / 4))};
        text = decimal_text(x);
      } else {
        text = hex_text(rng.wide(-(1ll << 40), 1ll << 40), rng.in(-2 * spread, spread / 2), x);
      }
    }
  for (int i = k; i < n; i++) {
    int x = rng.in(0, k - 1), y = rng.in(0, k - 1);
    long c1 = rng.in(-9, 9), c2 = rng.in(1, 9);
    for (int j = 0; j < m; j++) {
      Value& z = v[std::size_t(i) * m + j];
      z = add(add({0, 0}, v[std::size_t(x) * m + j], c1), v[std::size_t(y) * m + j], c2);
      t[std::size_t(i) * m + j] = decimal_text(z);
    }
  }
  std::vector<int> rows(n);
  for (int i = 0; i < n; i++) rows[i] = i;
  rng.shuffle(rows);
  texts.clear();
  values.clear();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      texts.push_back(t[std::size_t(rows[i]) * m + j]);
      values.push_back(v[std::size_t(rows[i]) * m + j]);
    }
}

// Random shapes, ranks and exponent spreads, from numbers near 1 to exponents so far
// apart that the bound takes the large primes.
TEST(WrittenRank, MixedMatricesAgainstExactRationals) {
  const struct {
    int n, m, k, spread;
  } cases[] = {{1, 1, 1, 3},   {3, 3, 2, 3},    {5, 4, 2, 8},    {4, 7, 3, 20},   {12, 12, 12, 6},
               {12, 12, 5, 6}, {20, 9, 4, 40},  {9, 20, 6, 300}, {8, 8, 3, 3000}, {6, 6, 5, 20000},
               {16, 16, 1, 2}, {40, 30, 17, 5}, {30, 40, 29, 60}};
  for (const auto& c : cases)
    for (int trial = 0; trial < 3; trial++) {
      std::vector<std::string> texts;
      std::vector<Value> values;
      mixed_low_rank(c.n, c.m, c.k, c.spread, texts, values);
      EXPECT_EQ(written_rank(c.n, c.m, texts), reference_rank(c.n, c.m, values)) << describe(c.n, c.m, texts);
    }
}

// Rows with a leading non-zero decimal each, then combinations of them: rank k for sure.
// Large enough that the crew splits the work; every thread count gives the same rank.
TEST(WrittenRank, SameResultForEveryThreadCount) {
  const int n = 320, m = 300, k = 250;
  std::vector<Value> v(std::size_t(n) * m, Value{0, 0});
  for (int i = 0; i < k; i++)
    for (int j = i; j < m; j++)
      if (j == i || rng.chance(0.3)) v[std::size_t(i) * m + j] = {mpz_class(long(rng.in(1, 999999))), -6};
  for (int i = k; i < n; i++) {
    int x = rng.in(0, k - 1), y = rng.in(0, k - 1);
    for (int j = 0; j < m; j++)
      v[std::size_t(i) * m + j] = add(v[std::size_t(x) * m + j], v[std::size_t(y) * m + j], 3);
  }
  std::vector<std::string> texts;
  for (const Value& x : v) texts.push_back(decimal_text(x));
  for (int count : {1, 2, 3, 8}) {
    quorvel_set_threads(count);
    EXPECT_EQ(written_rank(n, m, texts), k) << "threads " << count;
  }
  quorvel_set_threads(0);
}

}  // namespace
