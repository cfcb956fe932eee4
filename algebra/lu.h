/* LU factorisation with partial pivoting, one algorithm for double and extended
   elements, and what follows from it: the determinant and the inverse above the sizes
   where exact or fixed methods serve. Where to use which element type is the callers'
   choice (det_method.h, inverse_method.h). Internal to the library. */
#ifndef QUORVEL_LU_H
#define QUORVEL_LU_H

#include "gemm.h"

namespace qv {

struct LuInfo {
  double smallest_ratio;  // min over the columns of |pivot| / max |A|: tells tiny pivots
  bool odd;               // an odd number of row exchanges
  double stopped_at;      // the pivot where the factorisation stopped: zero or not a number
};

/* Columns panel at a time: the unblocked factorisation of a panel, the panel's rows of U
   right of it, and the trailing block's update by gemm_sub. Extended elements are
   factored unblocked, their whole width one panel. */
constexpr int lu_panel = 64;

/* P A = L U in place on the n x n row-major block a: L unit lower below the diagonal,
   U upper on and above it; perm[r] is the row of A that became row r. The pivot is the
   first element of largest magnitude in its column. Returns the first column whose
   pivot is zero (or not a number), there stopping, else -1. T is double (blocked, pack
   holding gemm_pack_size(n) doubles) or long double (unblocked, pack unused). */
template <class T>
int lu_factor(T* a, int n, int* perm, LuInfo* info, double* pack);

/* At or below this smallest_ratio a pivot is tiny: the matrix may be singular in exact
   arithmetic, its pivot a rounding residue, and only an exact test can tell. */
inline double lu_tiny_ratio(int n) { return n * 0x1p-46; }

/* Whether factors leave singularity in doubt: a zero pivot, or a tiny one. */
inline bool lu_doubtful(int stopped, const LuInfo& info, int n) {
  return stopped >= 0 || info.smallest_ratio <= lu_tiny_ratio(n);
}

/* The determinant from complete factors: the pivots' product, in extended precision
   with the exponent kept apart, rounded once. */
template <class T>
double lu_det(const T* lu, int n, bool odd);

/* The inverse from complete factors into x (n x n, overwritten): U^-1 L^-1 P. From
   double factors blocked (lu is left as it was but for its first row, used as scratch;
   pack as for lu_factor); from extended ones each column solved in extended precision
   and rounded once (n at most lu_inverse_ext_rows). */
void lu_inverse(double* lu, int n, const int* perm, double* x, double* pack);
void lu_inverse(const long double* lu, int n, const int* perm, double* x);
constexpr int lu_inverse_ext_rows = 50;

/* A factored copy of an n x n matrix and what factoring it takes (the permutation, and
   for double elements the packing space), in one block from the library's heap,
   zero-filled, released with the object. ok() is false when it can't be had; factor
   copies the row-major matr and factors it, returning what lu_factor does. */
template <class T>
class LuBlock {
 public:
  explicit LuBlock(int n);
  ~LuBlock();
  LuBlock(const LuBlock&) = delete;
  LuBlock& operator=(const LuBlock&) = delete;

  bool ok() const { return lu != nullptr; }
  int factor(const double* matr);
  // From complete factors, as lu_det and lu_inverse.
  double det() const { return lu_det(lu, n, info.odd); }
  void inverse(double* x);

  const int n;
  T* lu;
  double* pack;  // null for extended elements
  int* perm;
  LuInfo info{};
};

}  // namespace qv

#endif
