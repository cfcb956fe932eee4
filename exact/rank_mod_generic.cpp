// The elimination modulo p for any x86-64 (SSE2).
#define QV_RANK_MOD rank_mod_generic
#include "rank_mod.inc"
