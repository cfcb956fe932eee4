/* Sums of products of integers held in doubles, across lanes: the kernel certificate's
   triangular solves, its integer residuals and its exact check (dense_kernel.cpp).
   Built twice (lane_sums.inc), once for AVX2 and once for any x86-64, and chosen at run
   time. Every product and partial sum the callers ask for is an integer below 2^53, so
   each step is exact and both builds give the same bits. Internal. */
#ifndef QUORVEL_LANE_SUMS_H
#define QUORVEL_LANE_SUMS_H

namespace qv {

/* acc[e] -= sum over k < count of c[k] y[k lanes + e], for e < lanes (a multiple of 8). */
void lanes_minus_dot_avx2(double* acc, const double* c, const double* y, int count, int lanes);
void lanes_minus_dot_generic(double* acc, const double* c, const double* y, int count, int lanes);

/* out[o lanes + e] += c[o] y[e], for o < count and e < lanes (a multiple of 8). */
void lanes_add_outer_avx2(double* out, const double* c, const double* y, int count, int lanes);
void lanes_add_outer_generic(double* out, const double* c, const double* y, int count, int lanes);

}  // namespace qv

#endif
