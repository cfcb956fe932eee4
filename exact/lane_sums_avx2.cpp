// The lane sums for processors with AVX2; the pragmas build this file for them wherever
// it is compiled.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

#define QV_MINUS_DOT lanes_minus_dot_avx2
#define QV_ADD_OUTER lanes_add_outer_avx2
#include "lane_sums.inc"

#if defined(__clang__)
#pragma clang attribute pop
#endif
