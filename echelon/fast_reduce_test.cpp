// The fast passes against the literal ones, on generated matrices: the same result, the
// same output and the same matrix left behind, to the bit (NaN only as NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "capture.h"
#include <quorvel/echelon.h>
#include "random.h"
#include "reduce.h"

using qvtest::capture_stdout;
using qvtest::hex;

namespace {

using Rows = std::vector<double>;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using qvtest::Random;

struct Case {
  int n, m;
  Rows a;
};

using Family = std::function<Case(Random&)>;

Case filled(int n, int m, const std::function<double(int, int)>& at) {
  Case c{n, m, Rows(static_cast<size_t>(n) * m)};
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) c.a[static_cast<size_t>(i) * m + j] = at(i, j);
  return c;
}

Case integers(Random& g, int n, int m, int range, double density) {
  return filled(n, m, [&](int, int) { return g.chance(density) ? g.in(-range, range) : 0.0; });
}

// Rows of a random graph's incidence matrix: each column holds 1 and -1.
Case incidence(Random& g, int n, int m) {
  Case c = filled(n, m, [](int, int) { return 0.0; });
  for (int j = 0; j < m; j++) {
    int u = g.in(0, n - 1), v = g.in(0, n - 2);
    if (v >= u) v++;
    c.a[static_cast<size_t>(u) * m + j] = 1;
    c.a[static_cast<size_t>(v) * m + j] = -1;
  }
  return c;
}

// The product of an n x k and a k x m integer matrix: rank at most k.
Case low_rank(Random& g, int n, int m, int k) {
  Case l = integers(g, n, k, 4, 0.8), r = integers(g, k, m, 4, 0.8);
  return filled(n, m, [&](int i, int j) {
    double s = 0;
    for (int t = 0; t < k; t++) s += l.a[static_cast<size_t>(i) * k + t] * r.a[static_cast<size_t>(t) * m + j];
    return s;
  });
}

// Residue runs like that of 49 1 / -1 0, alone or among other rows.
Case residue_run(Random& g) {
  int n = g.in(2, 5), m = g.in(2, 5);
  Case c = integers(g, n, m, 3, 0.4);
  int lead = g.in(0, m - 2);
  for (int j = 0; j < m; j++) c.a[j] = c.a[static_cast<size_t>(m) + j] = 0;
  c.a[lead] = g.in(2, 200);
  c.a[lead + 1] = g.in(1, 3);
  c.a[static_cast<size_t>(m) + lead] = -g.in(1, 3);
  return c;
}

// Elements drawn from a list, both zeros among them.
Case drawn(Random& g, int n, int m, const Rows& values) {
  return filled(n, m, [&](int, int) { return values[g.in(0, static_cast<int>(values.size()) - 1)]; });
}

const std::vector<std::pair<const char*, Family>>& families() {
  static const std::vector<std::pair<const char*, Family>> all = {
      {"dense integers", [](Random& g) { return integers(g, g.in(1, 12), g.in(1, 12), 9, 1.0); }},
      {"sparse integers", [](Random& g) { return integers(g, g.in(2, 25), g.in(2, 25), 3, 0.15); }},
      {"incidence",
       [](Random& g) {
         int n = g.in(2, 30);
         return incidence(g, n, g.in(1, 3 * n));
       }},
      {"low rank",
       [](Random& g) {
         int n = g.in(2, 10), m = g.in(2, 10);
         return low_rank(g, n, m, g.in(1, 3));
       }},
      {"tall", [](Random& g) { return integers(g, g.in(20, 150), g.in(1, 4), 5, 0.7); }},
      {"wide", [](Random& g) { return integers(g, g.in(1, 4), g.in(20, 300), 5, 0.7); }},
      {"one row", [](Random& g) { return integers(g, 1, g.in(1, 8), 2, 0.3); }},
      {"one column", [](Random& g) { return integers(g, g.in(1, 12), 1, 2, 0.5); }},
      {"tenths",
       [](Random& g) { return filled(g.in(2, 8), g.in(2, 8), [&](int, int) { return g.in(-20, 20) * 0.1; }); }},
      {"random doubles", [](Random& g) { return filled(g.in(2, 8), g.in(2, 8), [&](int, int) { return g.unit(); }); }},
      {"scaled rows",
       [](Random& g) {
         Case c = integers(g, g.in(2, 8), g.in(2, 8), 9, 0.8);
         for (int i = 0; i < c.n; i++) {
           double s = std::ldexp(1.0, g.in(-60, 60));
           for (int j = 0; j < c.m; j++) c.a[static_cast<size_t>(i) * c.m + j] *= s;
         }
         return c;
       }},
      {"near the integer limit",
       [](Random& g) {
         return filled(g.in(2, 6), g.in(2, 6), [&](int, int) {
           return g.chance(0.3)
                      ? 0.0
                      : (g.chance(0.5) ? -1.0 : 1.0) * (0x1p52 + g.in(-3, 3) * (g.chance(0.5) ? 1.0 : 0x1p50));
         });
       }},
      // Sums of these soon pass 2^52, where integers stop being tested as such.
      {"large integers",
       [](Random& g) {
         return drawn(g, g.in(2, 8), g.in(2, 8), {0.0, 1, -1, 3, 0x1p51 - 1, -0x1p51 + 3, 0x1p51 + 2, 0x1p50 - 3});
       }},
      {"near overflow",
       [](Random& g) {
         return filled(g.in(2, 6), g.in(2, 6),
                       [&](int, int) { return g.chance(0.3) ? g.in(-3, 3) : std::ldexp(g.unit(), g.in(990, 1024)); });
       }},
      {"near underflow",
       [](Random& g) {
         return filled(g.in(2, 6), g.in(2, 6),
                       [&](int, int) { return g.chance(0.3) ? g.in(-3, 3) : std::ldexp(g.unit(), g.in(-1074, -960)); });
       }},
      {"residue runs", residue_run},
      // Factors that underflow to zero: the upper row of the pass turns into a zero row.
      {"vanishing factors",
       [](Random& g) {
         return drawn(g, g.in(2, 7), g.in(1, 7), {0.0, 0x1p-1074, -0x1p-1074, 0x3p-1074, 3, -5, 1, 0.0, 0x1p-1022});
       }},
      {"signed zeros",
       [](Random& g) {
         return drawn(g, g.in(1, 8), g.in(1, 8), {0.0, -0.0, 0.0, -0.0, 1, -1, 2, 0.5});
       }},
      {"not finite",
       [](Random& g) {
         return drawn(g, g.in(1, 7), g.in(1, 7), {0.0, -0.0, 1, -2, 3, 0.0, 1, 5, kNaN, kInf, -kInf});
       }},
      {"rarely not finite",
       [](Random& g) {
         Case c = integers(g, g.in(2, 10), g.in(2, 10), 9, 0.7);
         c.a[g.in(0, static_cast<int>(c.a.size()) - 1)] = g.chance(0.5) ? kNaN : -kInf;
         return c;
       }},
  };
  return all;
}

// Fewer and larger: longer runs of rows moving between columns, and dense passes up to
// their overflow.
const std::vector<std::pair<const char*, Family>>& larger_families() {
  static const std::vector<std::pair<const char*, Family>> all = {
      {"larger incidence",
       [](Random& g) {
         int n = g.in(40, 80);
         return incidence(g, n, g.in(n, 5 * n));
       }},
      {"larger dense integers",
       [](Random& g) {
         int n = g.in(20, 40);
         return integers(g, n, n, 9, 1.0);
       }},
      {"larger low rank", [](Random& g) { return low_rank(g, g.in(20, 40), g.in(20, 40), g.in(2, 6)); }},
      {"larger sparse", [](Random& g) { return integers(g, g.in(30, 60), g.in(30, 60), 1, 0.08); }},
      // Tall, as files often are: long lists of rows that the end puts in order, short rows
      // scanned in one go; integers that leave the exact path, reals whose residue runs
      // overflow (the last column repeats the first).
      {"tall integers", [](Random& g) { return integers(g, g.in(200, 600), g.in(3, 9), 9, 0.95); }},
      {"tall reals",
       [](Random& g) {
         Case c = filled(g.in(200, 2000), g.in(2, 9), [&](int, int) { return g.unit(); });
         for (int i = 0; i < c.n; i++) c.a[static_cast<size_t>(i) * c.m + c.m - 1] = c.a[static_cast<size_t>(i) * c.m];
         return c;
       }},
  };
  return all;
}

// Elements equal to the bit, or both NaN; the index of the first that differs, or -1.
long first_difference(const Rows& a, const Rows& b) {
  for (size_t k = 0; k < a.size(); k++) {
    bool same = std::memcmp(&a[k], &b[k], sizeof(double)) == 0 || (std::isnan(a[k]) && std::isnan(b[k]));
    if (!same) return static_cast<long>(k);
  }
  return -1;
}

std::string describe(const char* family, int index, const Case& c) {
  std::string s = std::string(family) + " #" + std::to_string(index) + " (" + std::to_string(c.n) + "x" +
                  std::to_string(c.m) + "):";
  if (c.a.size() <= 64)
    for (double x : c.a) s += " " + hex(x);
  return s;
}

TEST(FastReduce, SameBitsAsTheLiteralPasses) {
  Random g{20261222};
  int compared = 0;
  for (auto [list, count] : {std::make_pair(&families(), 400), std::make_pair(&larger_families(), 25)}) {
    for (const auto& [family, make] : *list) {
      for (int t = 0; t < count; t++) {
        Case c = make(g);
        Rows fast = c.a, literal = c.a;
        qv::Reduce rf{}, rl{};
        std::string of = capture_stdout([&] { rf = qv::reduce(fast.data(), c.n, c.m); });
        std::string ol = capture_stdout([&] { rl = qv::reduce_literal(literal.data(), c.n, c.m); });
        long at = first_difference(fast, literal);
        ASSERT_TRUE(rf == rl && of == ol && at < 0)
            << describe(family, t, c) << "\nresult " << int(rf) << " vs " << int(rl) << ", output \"" << of
            << "\" vs \"" << ol << "\", element " << at << ": "
            << (at < 0 ? "" : hex(fast[at]) + " vs " + hex(literal[at]));
        compared++;
      }
    }
  }
  RecordProperty("matrices", compared);
}

// Row 2 reaches 0 1 e exactly, e an integer past 2^52, and is then scaled by the integer
// 1460729: the product needs more than 64 bits, and rounding it twice differs from
// rounding it once.
TEST(FastReduce, IntegerRowPastTwoToThe52ScaledByAnInteger) {
  const double e = 5850878836003161;
  Rows fast = {1, 2, 0x1p52 - 1, -1, -1, e - (0x1p52 - 1), 0, -1460729, 0}, literal = fast;
  EXPECT_EQ(qv::reduce(fast.data(), 3, 3), qv::reduce_literal(literal.data(), 3, 3));
  EXPECT_EQ(hex(fast), hex(literal));
}

// The rows before the first zero row, as matrix_quorvel counts them.
int rank_of(const Rows& a, int n, int m) {
  int rank = 0;
  while (rank < n && get_nz(a.data(), n, m, rank + 1) <= m) rank++;
  return rank;
}

TEST(FastReduce, ThroughMatrixStupAndMatrixQuorvel) {
  Random g{7};
  for (const auto& [family, make] : families()) {
    for (int t = 0; t < 40; t++) {
      Case c = make(g);
      Rows literal = c.a, stup = c.a, quorvel = c.a;
      qv::Reduce rl = qv::reduce_literal(literal.data(), c.n, c.m);
      double* result = nullptr;
      std::string out = capture_stdout([&] { result = matrix_stup(stup.data(), c.n, c.m); });
      EXPECT_EQ(result, rl == qv::Reduce::done ? stup.data() : nullptr) << describe(family, t, c);
      EXPECT_EQ(out, rl == qv::Reduce::done ? "" : "\nError in matrix_stup: overflow (value is not finite)")
          << describe(family, t, c);
      EXPECT_LT(first_difference(stup, literal), 0) << describe(family, t, c);

      int rank = 0;
      out = capture_stdout([&] { rank = matrix_quorvel(quorvel.data(), c.n, c.m); });
      EXPECT_LT(first_difference(quorvel, literal), 0) << describe(family, t, c);
      if (rl == qv::Reduce::done) {  // where the passes overflow, the rank is the exact one's
        EXPECT_EQ(rank, rank_of(literal, c.n, c.m)) << describe(family, t, c);
        EXPECT_EQ(out, "") << describe(family, t, c);
      }
    }
  }
}

}  // namespace
