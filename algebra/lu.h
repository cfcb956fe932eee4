/* LU factorisation, one algorithm for double, double-double and extended elements, and
   what follows from it: the determinant and the inverse above the sizes where exact or
   fixed methods serve. Which element type at which size is the callers' choice (det_method.h,
   inverse_method.h). Internal to the library. */
#ifndef QUORVEL_LU_H
#define QUORVEL_LU_H

#include <type_traits>

#include "dd.h"
#include "gemm.h"

namespace qv {

struct LuInfo {
  double smallest_ratio;  // min over the columns of |pivot| / max |A|: tells tiny pivots
  bool odd;               // an odd number of row and column exchanges
  double stopped_at;      // the pivot where the factorisation stopped: zero or not a number
  double growth;          // max |U| / max |A| of complete factors: what rounding is scaled by
  bool finite;            // every element of A is finite (told by lu_factor alone)
};

/* The factorisation splits its columns, and the triangular solves their rows, in halves
   down to lu_leaf, done unblocked, with products (gemm_sub for double) between the
   halves; up to lu_leaf rows it is the unblocked factorisation. The extended product
   sums lu_panel of the shared dimension at a time, and a crew shares an update by
   columns where each thread can have lu_panel of them. */
constexpr int lu_leaf = 16, lu_panel = 64;

/* Elements of T for the pack argument below: gemm_sub's packing space for double; for
   extended elements the product's packed block, and one column of a solve. */
constexpr int lu_ext_product_cols = 256;
template <class T>
constexpr long long lu_pack_count(int n) {
  if constexpr (std::is_same_v<T, double>) return gemm_pack_size(n);
  const long long block = static_cast<long long>(lu_panel) * lu_ext_product_cols;
  return n > block ? n : block;
}

/* The products split C's rows over a crew of up to `lanes` threads, each with its own
   lu_pack_count<T>(n) elements of pack, one thread for each lu_work_per_thread
   multiply-adds. Each element's sums run in the same order on any split, so the results
   are the same for every thread count. lu_set_work_per_thread changes the share, for
   tests that split small products; 0 restores the default. */
constexpr double lu_default_work_per_thread = 0x1p21;
void lu_set_work_per_thread(double work);

/* In double, narrow panels and blocks of columns are factored by a team of the crew
   sized by their rows below the top (at least lu_default_panel_rows a member) and their
   work, and in double-double narrow panels (by an eighth of those rows a member); any
   team gives the same bits. lu_set_panel_rows changes the share, for tests
   that give small matrices teams of every size; 0 restores the default. */
constexpr int lu_default_panel_rows = 256;
void lu_set_panel_rows(int rows);

/* P A = L U in place on the n x n row-major block a: L unit lower below the diagonal,
   U upper on and above it; perm[r] is the row of A that became row r. The pivot is the
   first element of largest magnitude in its column. Returns the first column whose
   pivot is zero (or not a number), there stopping, else -1. T is double, dd or long
   double; pack holds lanes times lu_pack_count<T>(n) elements, and may be null up to lu_leaf
   rows. steps holds 2n ints of the factorisation's own (each step's exchange, and how
   many each column has taken). Where source is given, the n x n row-major matrix is
   copied into a first. */
template <class T>
int lu_factor(T* a, int n, int* perm, int* steps, LuInfo* info, T* pack, int lanes = 1, const double* source = nullptr);

/* The same with complete pivoting, P A Q = L U, unblocked in extended precision: the
   pivot is the first element of largest magnitude, row by row, in the remaining block,
   and cols[c] is the column of A that became column c. Its growth stays small where
   partial pivoting's can reach 2^(n-1). */
int lu_factor_complete(long double* a, int n, int* perm, int* cols, LuInfo* info);

/* Above this growth (partial pivoting's worst case is 2^(n-1)) the factors of T's
   precision are not trusted, and complete pivoting takes over. */
template <class T>
constexpr double lu_growth_limit() {
  return std::is_same_v<T, double> ? 0x1p10 : 0x1p20;
}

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
template <>
double lu_det<dd>(const dd* lu, int n, bool odd);  // in double-double (lu_dd.cpp)

/* The inverse from complete factors into x (n x n, overwritten): U^-1 L^-1 P, blocked.
   From double factors lu is left as it was but for its first row, used as scratch; from
   double-double or extended ones the inverse is formed in their precision in a block of
   its own and rounded once (false, nothing done, when that block can't be had). pack as for
   lu_factor. lu_inverse_columns does the same column by column into y (n elements),
   with no heap, for small blocks on the stack. */
void lu_inverse(double* lu, int n, const int* perm, double* x, double* pack, int lanes = 1);
template <class T>
bool lu_inverse_blocked(const T* lu, int n, const int* perm, double* x, T* pack, int lanes = 1);
void lu_inverse_columns(const long double* lu, int n, const int* perm, double* x, long double* y);

/* A factored copy of an n x n matrix and what factoring it takes (the permutations, and
   the packing space of as many lanes as the library's thread count allows and the size
   is worth), in one block from take_spare, its contents unspecified until factored,
   given back with the object. ok() is false when it can't be had. factor copies the row-major matr and
   factors it, returning what lu_factor does; for extended elements factor_complete does
   the same with complete pivoting. */
template <class T>
class LuBlock {
 public:
  explicit LuBlock(int n);
  ~LuBlock();
  LuBlock(const LuBlock&) = delete;
  LuBlock& operator=(const LuBlock&) = delete;

  bool ok() const { return lu != nullptr; }
  int factor(const double* matr);
  int factor_complete(const double* matr);
  // From complete factors, as lu_det and lu_inverse; inverse undoes the columns' exchanges
  // and leaves cols the identity.
  double det() const { return lu_det(lu, n, info.odd); }
  bool inverse(double* x);

  const int n, lanes;
  T* lu;
  T* pack;
  int* perm;
  int* cols;  // the identity but after factor_complete; 2n ints of lu_factor's steps follow
  LuInfo info{};
};

}  // namespace qv

#endif
