/*
 * Measures each row's bits above its lowest binary exponent, then sums the first r such counts
 * into a logarithmic bound on minors.
 */
#include "row_bound.h"

#include <climits>
#include <cmath>

#include "word_arith.h"

void qv::row_scales(const double* a, int n, int m, int* low, int* bits) {
  for (int i = 0; i < n; i++) {
    const double* row = a + (long long)i * m;
    long long s;
    int e, lowest = INT_MAX;
    for (int j = 0; j < m; j++)
      if (split_binary(row[j], s, e)) lowest = std::min(lowest, e);
    low[i] = lowest == INT_MAX ? 0 : lowest;
    bits[i] = 0;
    for (int j = 0; j < m; j++)
      if (split_binary(row[j], s, e)) bits[i] = std::max(bits[i], bit_length(s) + e - low[i]);
  }
}

double qv::minor_bound_bits(const int* bits, int r) {
  // For r = 2 and bits 3, 3 the result is 1 + 1 + 6 = 8; max avoids log2(0) at r = 0.
  double sum = 1 + 0.5 * r * std::log2(double(std::max(r, 1)));
  for (int i = 0; i < r; i++) sum += bits[i];
  return sum;
}
