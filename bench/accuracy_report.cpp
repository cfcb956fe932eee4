// The determinant's and the inverse's errors against exact values (FLINT), beside
// LAPACK's on the same matrix, for the sizes too large for the tests:
//   accuracy_report det|inv FAMILY N...    one line a size: our error, LAPACK's, ratio
// FAMILY: fiedler, redheffer, growth, pei, kms, lehmer, pascal, reals, reals/8 (whose
// determinant stays in range at 1000 rows), frank, hilbert.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include <quorvel/determinant.h>
#include <quorvel/inverse.h>
#include "exact_reference.h"
#include "random.h"

using qvtest::M;

int main(int argc, char** argv) {
  qvtest::Random g{7};
  const std::map<std::string, std::function<M(int)>> families = {
      {"fiedler", qvtest::fiedler},
      {"redheffer", qvtest::redheffer},
      {"growth", qvtest::growth_matrix},
      {"pei", [](int n) { return qvtest::from(n, [](int i, int j) { return i == j ? 2.0 : 1.0; }); }},
      {"kms", [](int n) { return qvtest::from(n, [](int i, int j) { return std::pow(0.5, std::abs(i - j)); }); }},
      {"lehmer",
       [](int n) { return qvtest::from(n, [](int i, int j) { return double(std::min(i, j)) / std::max(i, j); }); }},
      {"pascal",
       [](int n) { return qvtest::from(n, [](int i, int j) { return qvtest::binomial(i + j - 2, j - 1); }); }},
      {"reals", [&](int n) { return qvtest::from(n, [&](int, int) { return g.unit(); }); }},
      {"reals/8", [&](int n) { return qvtest::from(n, [&](int, int) { return g.unit() / 8; }); }},
      {"frank",
       [](int n) {
         return qvtest::from(n, [n](int i, int j) { return j >= i - 1 ? n + 1.0 - std::max(i, j) : 0.0; });
       }},
      {"hilbert", [](int n) { return qvtest::from(n, [](int i, int j) { return 1.0 / (i + j - 1); }); }},
  };
  const std::string op = argc > 3 ? argv[1] : "";
  const auto family = argc > 3 ? families.find(argv[2]) : families.end();
  if ((op != "det" && op != "inv") || family == families.end()) {
    std::fprintf(stderr, "usage: accuracy_report det|inv FAMILY N...\n");
    return 2;
  }
  for (int k = 3; k < argc; k++) {
    const int n = std::atoi(argv[k]);
    const M a = family->second(n);
    const qvtest::Exact e = qvtest::exact(a, n, op == "inv");
    const qvtest::Lapack peer = qvtest::lapack(a, n);
    qvtest::ext ours, theirs;
    if (op == "det") {
      ours = qvtest::relative(matrix_det(a.data(), n, n), e.det);
      theirs = qvtest::relative(peer.det, e.det);
    } else {
      M copy = a;
      double* x = matrix_obr(copy.data(), n, n);
      if (!x) return 1;
      ours = qvtest::relative(M(x, x + a.size()), e.inverse);
      std::free(x);
      theirs = qvtest::relative(peer.inverse, e.inverse);
    }
    std::printf("%s %s %d: ours %.3g, LAPACK's %.3g%s, ratio %.3g\n", op.c_str(), argv[2], n, double(ours),
                double(theirs), peer.cholesky ? " (Cholesky)" : "", theirs > 0 ? double(ours / theirs) : 0.0);
  }
  return 0;
}
