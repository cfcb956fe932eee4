/* LU factorisation with partial pivoting in double, and what follows from it: the
   determinant and the inverse above the sizes where exact or fixed methods serve.
   Blocked, with fused multiply-adds where the processor has them; results depend on
   the processor's path, never on anything else. Internal to the library. */
#ifndef QUORVEL_LU_H
#define QUORVEL_LU_H

namespace qv {

struct LuInfo {
  double smallest_ratio;  // min over the columns of |pivot| / max |A|: tells tiny pivots
  bool odd;               // an odd number of row exchanges
  double stopped_at;      // the pivot where the factorisation stopped: zero or not a number
};

/* P A = L U in place on the n x n row-major block a: L unit lower below the diagonal,
   U upper on and above it; perm[r] is the row of A that became row r. The pivot is the
   first element of largest magnitude in its column. Returns the first column whose
   pivot is zero (or not a number), there stopping, else -1. */
int lu_factor(double* a, int n, int* perm, LuInfo* info, double* pack);

/* At or below this smallest_ratio a pivot is tiny: the matrix may be singular in exact
   arithmetic, its pivot a rounding residue, and only an exact test can tell. */
inline double lu_tiny_ratio(int n) { return n * 0x1p-46; }

/* The determinant from complete factors: the pivots' product, in extended precision
   with the exponent kept apart, rounded once. */
double lu_det(const double* lu, int n, bool odd);

/* The same factorisation of an extended-precision copy, unblocked, for results some
   2^11 times closer than double factors give (perm may be null where only the
   determinant is wanted); the determinant from its factors; and the inverse, each
   column solved in extended precision and rounded once into x. */
int lu_factor_ext(long double* a, int n, int* perm, LuInfo* info);
double lu_det_ext(const long double* lu, int n, bool odd);
void lu_inverse_ext(const long double* lu, int n, const int* perm, double* x);

/* A copy of a matrix to factor: the block for it (n x n extended elements, or n x n
   doubles and their packing space), from the library's heap, zero-filled; null when it
   can't be had. lu_factor_copy copies the n x n row-major matr into it and factors it
   with lu_factor_ext or lu_factor, returning what they return. */
void* lu_block(int n, bool extended);
int lu_factor_copy(const double* matr, int n, bool extended, void* block, int* perm, LuInfo* info);

/* Whether factors leave singularity in doubt: a zero pivot, or a tiny one. */
inline bool lu_doubtful(int stopped, const LuInfo& info, int n) {
  return stopped >= 0 || info.smallest_ratio <= lu_tiny_ratio(n);
}

/* Up to this many rows the inverse is taken from the extended-precision factors (about
   0.5 ms at 50 rows, ten times the blocked LU), above from the blocked ones in double. */
constexpr int lu_inverse_ext_rows = 50;

/* The inverse from complete factors into x (n x n, overwritten): U^-1 L^-1 P. lu is
   left as it was, but for its first row, used as scratch. */
void lu_inverse(double* lu, int n, const int* perm, double* x, double* pack);

/* Blocking: the LU panel and the triangular solves take lu_panel columns or rows at a
   time; the product packs lu_depth of the shared dimension, lu_rows rows of A and
   lu_cols columns of B at a time, so that a block of A stays in L2 and one of B in L3,
   and its kernel keeps a tile of lu_tile_rows x lu_tile_cols in registers. */
constexpr int lu_panel = 64, lu_depth = 256, lu_rows = 96, lu_cols = 1024, lu_tile_rows = 6, lu_tile_cols = 8;

/* Doubles of packing space that the operations above need for n rows (pack): the B and
   A blocks, and 4 more to align them to 32 bytes in a block that calloc aligns to 16. */
constexpr long long lu_pack_size(int n) {
  auto up = [](long long x, long long to) { return (x + to - 1) / to * to; };
  auto low = [](long long x, long long y) { return x < y ? x : y; };
  return low(lu_depth, n) * (low(lu_cols, up(n, lu_tile_cols)) + low(lu_rows, up(n, lu_tile_rows))) + 4;
}

/* C -= A B for row-major blocks with leading dimensions (row strides) lda, ldb, ldc; A is
   m x k, B is k x w, all dimensions at most n of lu_pack_size(n). The order of every sum
   is fixed by the shapes alone. */
void gemm_sub(int m, int w, int k, const double* a, long long lda, const double* b, long long ldb, double* c,
              long long ldc, double* pack);

}  // namespace qv

#endif
