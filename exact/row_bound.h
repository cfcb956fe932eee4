/* Row scales and the Hadamard bound of the exact rank: each row scaled to integers, the
   bits of its largest element, and from them a bound on every r x r minor. Internal. */
#ifndef QUORVEL_ROW_BOUND_H
#define QUORVEL_ROW_BOUND_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qv {

/* The bits of |x|: the least b with |x| < 2^b. */
inline int bit_length(long long x) { return x == 0 ? 0 : 64 - __builtin_clzll(std::uint64_t(std::llabs(x))); }

/* Each row's scale (the lowest binary exponent among its elements; 0 for a zero row)
   and the bits of its largest element once scaled, for rows of n x m doubles. */
void row_scales(const double* a, int n, int m, int* low, int* bits);

/* Integers keep their scale (a power of two changes no rank modulo an odd prime); the
   bound is that of the scaled rows all the same, as for doubles. */
template <class T>
void row_scales(const T* a, int n, int m, int* low, int* bits) {
  for (int i = 0; i < n; i++) {
    const T* row = a + (long long)i * m;
    int lowest = 63, most = 0;
    for (int j = 0; j < m; j++)
      if (row[j] != 0)
        lowest = std::min(lowest, __builtin_ctzll(std::uint64_t(std::llabs(row[j])))),
        most = std::max(most, bit_length(row[j]));
    low[i] = 0;
    bits[i] = most == 0 ? 0 : most - lowest;
  }
}

/* log2 of a bound on every r x r minor of the scaled rows (Hadamard: the product of the
   row lengths, each at most sqrt(r) times its largest element); bits sorted descending. */
double minor_bound_bits(const int* bits, int r);

}  // namespace qv

#endif
