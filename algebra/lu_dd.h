/* The LU's pieces for double-double elements (dd.h): the product and row update that
   lu.cpp's templates take for them, vectorised where the processor has AVX-512, and
   which input they suit. Internal to the library. */
#ifndef QUORVEL_LU_DD_H
#define QUORVEL_LU_DD_H

#include "dd.h"

namespace qv {

/* Whether an LU in double-double may stand in for the extended one on these elements:
   each is zero or of magnitude in [2^-300, 2^300]. Double-double has only double's
   exponent range. With these bounds, factors within lu_growth_limit and sums of at most
   2^10 terms stay below 2^330, and products of two elements (or of an element and a
   multiplier of them) above 2^-900, well inside the range where the low parts and the
   fma's errors are exact; factors past the limit are not trusted in any precision. The
   rest (not finite, subnormal, huge or widely spread) keeps the extended LU. */
constexpr double dd_smallest = 0x1p-300, dd_largest = 0x1p300;
bool dd_suits(const double* a, long long count);

/* row[from, to) -= l u[from, to), element by element as dd.h's operators. */
void dd_sub_scaled(dd* row, dd l, const dd* u, int from, int to);

/* C -= A B for row-major blocks (A m x k, B k x w): for each lu_panel of the shared
   dimension, each element's products summed in order by dd_steps::mul_acc from zero,
   normalised by two-sum, then subtracted as dd.h's operator- does. pack holds
   lu_pack_count<dd> elements. */
void dd_sub_product(int m, int w, int k, const dd* a, long long lda, const dd* b, long long ldb, dd* c, long long ldc,
                    dd* pack);

/* a / b as dd.h's operator/, where the fma is an instruction. */
dd dd_quotient(dd a, dd b);

/* factor_panel's steps (lu.cpp) on columns [k0, k1), the rows exchanged over those
   columns only, with its bits: the panel laid out by columns, a vector of rows at a
   time. False, nothing done, where the processor lacks AVX-512 or the layout's space
   can't be had; else stopped is factor_panel's result. */
struct LuInfo;
bool dd_factor_panel(dd* a, int n, int k0, int k1, int* perm, int* pivots, LuInfo* info, dd largest, int& stopped);

/* A team member's rows [from, to) of the panel of columns [k0, k1), laid out by columns
   as dd_factor_panel lays out a whole panel, for the panel shared over a team: taken
   from the row-major n x n block a (false, nothing done, where the processor lacks
   AVX-512 or the space can't be had) and given back, an element, a row's part of the
   panel read and written, and the step of column c on the rows below c: each row's
   multiplier its quotient by the pivot, and where it is not zero each element right of
   c less the multiplier times the pivot row's part there, with factor_panel's bits. */
struct DdRows {
  double* hi;
  double* lo;
  long long stride;
  int from, to, k0, k1;
  dd at(int r, int c) const { return dd(hi[(c - k0) * stride + (r - from)], lo[(c - k0) * stride + (r - from)]); }
};
bool dd_rows_take(const dd* a, int n, int k0, int k1, int from, int to, DdRows& rows);
void dd_rows_give(dd* a, int n, DdRows& rows);
void dd_rows_read(const DdRows& rows, int r, dd* part);
void dd_rows_write(DdRows& rows, int r, const dd* part);
void dd_rows_eliminate(DdRows& rows, int c, dd pivot, const dd* part);

/* For tests: false sends every piece above to its plain form (factor_panel's own steps
   for the panel); true, the default, lets them take AVX-512 where the processor has it. */
void dd_allow_wide(bool allowed);

/* The plain forms of the product and the row update, element by element with the same
   bits; the vectorised ones are tested against them. */
void dd_sub_scaled_plain(dd* row, dd l, const dd* u, int from, int to);
void dd_sub_product_plain(int m, int w, int k, const dd* a, long long lda, const dd* b, long long ldb, dd* c,
                          long long ldc);

}  // namespace qv

#endif
