// The elimination modulo p for processors with AVX2 and FMA; the pragmas build this file
// for them wherever it is compiled.
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC target("avx2,fma")
#endif

#define QV_FMA 1
#define QV_RANK_MOD rank_mod_avx2
#include "rank_mod.inc"

#if defined(__clang__)
#pragma clang attribute pop
#endif
