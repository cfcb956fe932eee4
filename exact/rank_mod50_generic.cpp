// The elimination modulo a prime below 2^50 for any x86-64: the fused multiply-adds are
// the C library's, exact but slow.
#define QV_RANK_MOD50 rank_mod50_generic
#define QV_RESIDUES50 residues50_generic
#define QV_DOT50 dot50_generic
#define QV_COMBINE50 combine50_generic
#include "rank_mod50.inc"
