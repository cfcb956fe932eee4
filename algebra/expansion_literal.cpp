// The determinant's permutation expansion exactly as the algorithm is written, one term
// after another from the public operations, the permutations in lexicographic order: the
// reference that the fast expansion is tested and measured against.
#include <algorithm>
#include <vector>

#include <quorvel/determinant.h>
#include "expansion.h"
#include "ext.h"
#include <quorvel/matrix.h>

double qv::expand_det_literal(const double* matr, int n) {
  if (n == 1) return get_matr(matr, 1, 1, 1, 1);
  std::vector<int> p(n);
  for (int k = 0; k < n; k++) p[k] = k + 1;
  double sum = 0.0;
  do {
    double prod = 1.0;
    for (int k = 1; k <= n; k++) prod = qv::ext_mul(get_matr(matr, n, n, k, p[k - 1]), prod);
    int sign = get_zn_perest(p.data(), n);
    sum = qv::ext_mul_add(sum, sign, prod);
  } while (std::next_permutation(p.begin(), p.end()));
  return sum;
}
