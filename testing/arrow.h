// The arrow pattern (diagonal, first row, first column) of rank n - 1, for the exact
// rank's tests and benchmarks: row i > 0 holds t 2^e in column 0 and s t 2^(e+g) on the
// diagonal, row 0 holds s 2^g in column i, so that each i adds exactly 1 to the Schur
// complement of the diagonal and the corner n - 1 cancels it. With `wide`, g spreads
// over -1000..1000 and e as far as keeps e + g there too (elements over 2000 bits, each
// row over up to 1000); else e = g = 0, small integers.
#ifndef QUORVEL_TESTING_ARROW_H
#define QUORVEL_TESTING_ARROW_H

#include <cmath>
#include <vector>

#include "random.h"

namespace qvtest {

inline std::vector<double> arrow(int n, bool wide, unsigned seed = 4) {
  Random gen{seed};
  std::vector<double> a(std::size_t(n) * n, 0.0);
  a[0] = n - 1;
  for (int i = 1; i < n; i++) {
    int s = gen.in(1, 40), t = gen.in(1, 40), g = wide ? gen.in(-1000, 1000) : 0;
    int e = wide ? gen.in(g < 0 ? -1000 - g : -1000, g > 0 ? 1000 - g : 1000) : 0;
    a[i] = std::ldexp(s, g);
    a[std::size_t(i) * n] = std::ldexp(t, e);
    a[std::size_t(i) * n + i] = std::ldexp(double(s) * t, e + g);
  }
  return a;
}

}  // namespace qvtest

#endif
