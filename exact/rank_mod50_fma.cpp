// The elimination modulo a prime below 2^50 for processors with AVX2 and FMA; the pragmas
// build this file for them wherever it is compiled. Headers with inline functions come
// first, so that none of theirs is built for AVX2 and then shared with the generic build.
#include <immintrin.h>

#include <cassert>
#include <cstdint>
#include <cstring>

#include "rank_mod50.h"
#include "word_arith.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC target("avx2,fma")
#endif

#define QV_FMA 1
#define QV_RANK_MOD50 rank_mod50_fma
#define QV_RESIDUES50 residues50_fma
#define QV_DOT50 dot50_fma
#define QV_COMBINE50 combine50_fma
#include "rank_mod50.inc"

#if defined(__clang__)
#pragma clang attribute pop
#endif
