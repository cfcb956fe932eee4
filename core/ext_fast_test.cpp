#include "ext_fast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "capture.h"
#include "ext.h"
#include "random.h"

using qvtest::hex;

namespace {

struct Tally {
  long long double_differs = 0;  // cases where one rounding is not the 80-bit result
};

std::uint64_t bits(double x) { return qv::fast_detail::bits(x); }

__attribute__((target("fma"))) void check(double a, double b, Tally& tally) {
  const double mul = qv::ext_mul(a, b), add = qv::ext_add(a, b);
  if (bits(qv::fast_ext_mul(a, b)) != bits(mul))
    FAIL() << hex(a) << " * " << hex(b) << ": " << hex(qv::fast_ext_mul(a, b)) << ", not " << hex(mul);
  if (bits(qv::fast_ext_add(a, b)) != bits(add))
    FAIL() << hex(a) << " + " << hex(b) << ": " << hex(qv::fast_ext_add(a, b)) << ", not " << hex(add);
  tally.double_differs += (bits(a * b) != bits(mul)) + (bits(a + b) != bits(add));
}

// Any significand in [1, 2), any exponent in [min_exp, max_exp], either sign.
double random_double(qvtest::Random& g, int min_exp, int max_exp) {
  double m = 1 + static_cast<double>(g() >> 12) * 0x1p-52;
  int e = g.in(min_exp, max_exp);
  return (g() & 1 ? -1 : 1) * std::ldexp(m, e);
}

TEST(FastExtended, SameBitsAsThe80BitPath) {
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "no fma on this processor";
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double max = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
  Tally tally;
  // Ties to even that the first rounding creates, powers of two, the edges of the range.
  // clang-format off
  const std::vector<double> special = {
      0.0, -0.0, 1.0, -1.0, 1 + 0x1p-52, 0x1p-53 - 0x1p-65, -(0x1p-53 - 0x1p-65), 0x1p-54 - 0x1p-66, 3 * 0x1p-54,
      1 + 0x1p-31, 1 - 0x1p-32, 0x1.fffffffffffffp0, 2.0, 0x1p-1022, 0x1p-1023, 0x1p-960, 0x1p-961, 0x1p-1074,
      tiny, max, -max, 0x1p1023, 0x1.0000000000001p1023, inf, -inf, nan, -nan, 0.1, 1e308, 1e-308, 3.0};
  // clang-format on
  for (double a : special)
    for (double b : special) check(a, b, tally);
  qvtest::Random gen{99};
  struct Range {
    int lo, hi;
  };
  for (Range r : {Range{-2, 2}, Range{-70, 70}, Range{-1074, 1023}, Range{-560, -480}, Range{500, 520}}) {
    for (int k = 0; k < 300000; k++) {
      double a = random_double(gen, r.lo, r.hi), b = random_double(gen, r.lo, r.hi);
      check(a, b, tally);
      // Operands 11 to 64 binades apart: the exact sum needs more than 64 bits.
      check(a, std::ldexp(b, -11 - static_cast<int>(gen() % 54)), tally);
      // Short significands: the exact product has ties and near-ties in plenty.
      double sa = std::ldexp(std::round(std::ldexp(a, 30 - std::ilogb(a))), std::ilogb(a) - 30);
      double sb = std::ldexp(std::round(std::ldexp(b, 35 - std::ilogb(b))), std::ilogb(b) - 35);
      check(sa, sb, tally);
      if (HasFatalFailure()) return;
    }
  }
  // The sample must contain the cases where the test decides something.
  EXPECT_GT(tally.double_differs, 500) << tally.double_differs;
}

}  // namespace
