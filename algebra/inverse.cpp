#include <quorvel/inverse.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include <quorvel/determinant.h>
#include <quorvel/echelon.h>
#include "cholesky.h"
#include "exact_rank.h"
#include "expansion.h"
#include "ext.h"
#include "fp_env.h"
#include "heap.h"
#include "exact_inverse.h"
#include "inverse_method.h"
#include "lu.h"
#include "lu_dd.h"
#include <quorvel/matrix.h>
#include "reduce.h"
#include "report.h"
#include <quorvel/row_ops.h>

namespace {

constexpr const char* singular = "\nError in matrix_obr: detMatr=0 (matrix is vyrogdennaya)";
constexpr const char* no_memory = "\nError in matrix_obr: not enough memory.";

// cannot_finish: the reduction overflowed, or its residue runs sank a row into the
// subnormals and took its right half with it (a zero row at normalisation, or a
// non-finite inverse of a finite matrix).
enum class Outcome { inverse, failed, cannot_finish, zero_row };

// Above the diagonal of the left half, from the last column back: each upper row is
// scaled so that adding the pivot row clears its element.
bool clear_upper(double* work, int n) {
  const int w = 2 * n;
  for (int k = n; k >= 2; k--) {
    double pivot = get_matr(work, n, w, k, k);
    for (int r = k - 1; r >= 1; r--) {
      double e = get_matr(work, n, w, r, k);
      if (qv::is_zero(e)) continue;
      double f = qv::ext_div(-pivot, e);
      if (!matrix_string_x_number(work, n, w, r, f) || !matrix_sum_string(work, n, w, r, k)) return false;
    }
  }
  return true;
}

Outcome normalise(double* work, int n) {
  const int w = 2 * n;
  for (int i = 1; i <= n; i++) {
    int lead = get_nz(work, n, w, i);
    if (lead > w) return Outcome::zero_row;
    if (!matrix_string_x_number(work, n, w, i, qv::ext_div(1.0, get_matr(work, n, w, i, lead)))) return Outcome::failed;
  }
  return Outcome::inverse;
}

/* The echelon method on [A | I]; its work matrix is released on every path. */
Outcome by_echelon(const double* matr, int n, double** result) {
  const int w = 2 * n;
  double* work = create_matrix(n, w);
  if (!work) return Outcome::failed;
  Outcome outcome = Outcome::failed;
  bool filled = true;
  for (int i = 1; i <= n && filled; i++)
    for (int j = 1; j <= n && filled; j++)
      filled =
          set_matr(work, n, w, i, j, get_matr(matr, n, n, i, j)) && (j != i || set_matr(work, n, w, i, n + j, 1.0));
  if (filled) {
    qv::Reduce r = qv::reduce(work, n, w);
    if (r == qv::Reduce::not_finite) {
      outcome = Outcome::cannot_finish;
    } else if (r == qv::Reduce::done && clear_upper(work, n)) {
      outcome = normalise(work, n);
      const bool finite_input = qv::all_finite(matr, static_cast<long long>(n) * n);
      if (outcome == Outcome::zero_row && finite_input) {
        outcome = Outcome::cannot_finish;
      } else if (outcome == Outcome::inverse) {
        if (finite_input && !qv::all_finite(work, static_cast<long long>(n) * w)) {
          outcome = Outcome::cannot_finish;
        } else {
          *result = get_sub_matrix(work, n, w, 1, n + 1, n, n);
          if (!*result) outcome = Outcome::failed;
        }
      }
    }
  }
  std::free(work);
  return outcome;
}

/* Gauss-Jordan elimination on [A | I] held in extended precision, with partial pivoting:
   the first row of largest magnitude in the column; for a regular matrix whose LU in
   double broke down on a zero pivot. A zero pivot here (NaN counts as zero, as
   everywhere in the library) is refused as singular. */
double* by_gauss_jordan(const double* matr, int n) {
  const long long w = 2ll * n;
  auto* g = static_cast<qv::ext*>(qv_zalloc(static_cast<long long>(n) * w, sizeof(qv::ext)));
  if (!g) return qv::fail<double*>(nullptr, no_memory);
  auto at = [&](long long i, long long j) -> qv::ext& { return g[w * i + j]; };
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) at(i, j) = get_matr(matr, n, n, i + 1, j + 1);
    at(i, n + i) = 1.0L;
  }
  bool regular = true;
  for (int k = 0; k < n && regular; k++) {
    int p = k;
    for (int r = k + 1; r < n; r++)
      if (std::fabs(at(r, k)) > std::fabs(at(p, k))) p = r;
    qv::ext pivot = at(p, k);
    if (!(pivot < 0 || pivot > 0)) {
      regular = false;
      break;
    }
    if (p != k)
      for (long long j = k; j < w; j++) std::swap(at(p, j), at(k, j));
    for (long long j = k; j < w; j++) at(k, j) /= pivot;
    for (int r = 0; r < n; r++) {
      if (r == k) continue;
      qv::ext f = at(r, k);
      if (f == 0) continue;
      for (long long j = k; j < w; j++) at(r, j) -= f * at(k, j);
    }
  }
  double* inverse = nullptr;
  if (!regular) {
    qv::say("%s", singular);
  } else if ((inverse = create_matrix(n, n))) {
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) set_matr(inverse, n, n, i + 1, j + 1, static_cast<double>(at(i, n + j)));
  }
  std::free(g);
  return inverse;
}

/* A finite symmetric matrix with a positive diagonal first tries the Cholesky factors,
   recast as an LU in the block (no exchanges); false where they do not go through:
   the matrix is not known to be positive definite. */
bool cholesky_factors(const double* matr, int n, qv::LuBlock<qv::ext>& block) {
  const long long count = static_cast<long long>(n) * n;
  if (!qv::may_be_definite(matr, n) || !qv::all_finite(matr, count)) return false;
  std::copy(matr, matr + count, block.lu);
  if (!qv::cholesky_factor(block.lu, n, qv::lu_tiny_ratio(n))) return false;
  qv::cholesky_as_lu(block.lu, n, block.pack);
  for (int r = 0; r < n; r++) block.perm[r] = r;
  return true;
}

enum class Formed { inverse, no_storage, broke_down };

Formed formed(bool inverted) { return inverted ? Formed::inverse : Formed::no_storage; }

/* Factors whose growth makes them untrustworthy are replaced by complete pivoting's in
   extended precision, in the block itself where it holds extended elements. */
Formed invert_from_factors(const double* matr, qv::LuBlock<qv::ext>& block, double* inverse) {
  if (block.info.growth > qv::lu_growth_limit<qv::ext>() && block.factor_complete(matr) >= 0) return Formed::broke_down;
  return formed(block.inverse(inverse));
}

template <class T>
Formed invert_from_factors(const double* matr, qv::LuBlock<T>& block, double* inverse) {
  if (block.info.growth <= qv::lu_growth_limit<T>()) return formed(block.inverse(inverse));
  qv::LuBlock<qv::ext> complete(block.n);
  if (!complete.ok()) return Formed::no_storage;
  if (complete.factor_complete(matr) >= 0) return Formed::broke_down;
  return formed(complete.inverse(inverse));
}

/* The inverse from a partial-pivoting LU with elements of type T (from a Cholesky
   factorisation where T is extended and the matrix positive definite). Its blocks are
   had before anything is read, so counts whose storage can't be had fail at once.
   Unless the determinant has shown the matrix regular, a zero or tiny pivot sends it to
   the exact rank: a singular matrix is refused, and a regular one whose LU broke down
   goes on in extended precision. Double-double factors hand over to extended ones where
   they overflow: they stop on a pivot that is not a number, or the inverse has an
   element that is not finite, which the extended range may still tell apart. */
template <class T>
double* by_lu_of(const double* matr, int n, bool known_regular) {
  enum { invert, refuse, broke_down, no_storage, hand_over } step = invert;
  double* inverse = nullptr;
  {
    qv::LuBlock<T> block(n);
    bool definite = false, finite = false;
    if (!block.ok()) {
      step = no_storage;
    } else if constexpr (std::is_same_v<T, qv::ext>) {
      finite = definite = cholesky_factors(matr, n, block);
    }
    if (step == invert && !definite) {
      const int stopped = block.factor(matr);
      finite = block.info.finite;  // told by the factorisation's first pass
      const bool doubtful = qv::lu_doubtful(stopped, block.info, n);
      if (std::is_same_v<T, qv::dd> && stopped >= 0 && std::isnan(block.info.stopped_at)) {
        step = hand_over;
      } else if (known_regular) {
        if (stopped >= 0) step = broke_down;
      } else if (doubtful && finite) {
        const int rank = qv_exact_rank(matr, n, n);
        step = rank < 0 ? no_storage : rank < n ? refuse : stopped >= 0 ? broke_down : invert;
      } else if (stopped >= 0) {
        step = refuse;  // not finite: a zero or NaN pivot is taken for singular, as ever
      }
    }
    if (step == invert && (inverse = create_matrix(n, n))) {
      const Formed f = definite || !finite ? formed(block.inverse(inverse)) : invert_from_factors(matr, block, inverse);
      const bool wild =
          std::is_same_v<T, qv::dd> && f == Formed::inverse && !qv::all_finite(inverse, static_cast<long long>(n) * n);
      if (f != Formed::inverse || wild) {
        std::free(inverse);
        inverse = nullptr;
        step = wild ? hand_over : f == Formed::no_storage ? no_storage : broke_down;
      }
    }
  }
  if (step == no_storage) qv::say("%s", no_memory);
  if (step == refuse) qv::say("%s", singular);
  if (step == broke_down) inverse = by_gauss_jordan(matr, n);
  if constexpr (std::is_same_v<T, qv::dd>)
    if (step == hand_over) inverse = by_lu_of<qv::ext>(matr, n, known_regular);
  return inverse;
}

/* In double above inverse_extended_rows; below, in double-double where the elements
   suit it (lu_dd.h) and the Cholesky path does not serve, else in extended precision. */
double* by_lu(const double* matr, int n, bool known_regular) {
  if (qv::inverse_method(n) == qv::InverseMethod::lu_double) return by_lu_of<double>(matr, n, known_regular);
  if (!qv::may_be_definite(matr, n) && qv::dd_suits(matr, static_cast<long long>(n) * n))
    return by_lu_of<qv::dd>(matr, n, known_regular);
  return by_lu_of<qv::ext>(matr, n, known_regular);
}

/* Up to 12 rows, of finite elements: the exact inverse, each element rounded once, and
   an exactly singular matrix refused, whatever its determinant rounds to. The echelon
   method still runs, and where its element has the exact one's value its bits stay:
   they can differ then only in the sign of a zero. Where it cannot finish, the exact
   values go into a new matrix. */
double* exactly_rounded(const double* matr, int n) {
  double x[qv::expansion_max * qv::expansion_max];
  bool exactly_singular = false;
  if (qv::exact_inverse(matr, n, HUGE_VAL, x, exactly_singular) != qv::Exact::done)
    return qv::fail<double*>(nullptr, no_memory);
  if (exactly_singular) return qv::fail<double*>(nullptr, singular);
  double* inverse = nullptr;
  switch (by_echelon(matr, n, &inverse)) {
    case Outcome::inverse: break;
    case Outcome::cannot_finish:
    case Outcome::zero_row:
      if (!(inverse = create_matrix(n, n))) return nullptr;
      break;
    case Outcome::failed: return nullptr;
  }
  for (int k = 0; k < n * n; k++)
    if (!(inverse[k] == x[k])) inverse[k] = x[k];
  return inverse;
}

}  // namespace

extern "C" double* matrix_obr(double* matr, int n, int m) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail<double*>(nullptr, "\nError in matrix_obr: pointer perest=0");
  if (n < 1 || m < 1) return qv::fail<double*>(nullptr, QV_MSG_BOUND("matrix_obr"));
  if (n != m) return qv::fail<double*>(nullptr, "\nError in matrix_obr: matrix is't quadratic");
  switch (qv::inverse_method(n)) {
    case qv::InverseMethod::reciprocal: {
      double v = get_matr(matr, 1, 1, 1, 1);
      if (qv::is_zero(v)) return nullptr;
      return set_matr(matr, 1, 1, 1, 1, qv::ext_div(1.0, v)) ? matr : nullptr;
    }
    case qv::InverseMethod::exactly_rounded: break;
    case qv::InverseMethod::lu_extended:
    case qv::InverseMethod::lu_double: return by_lu(matr, n, false);
  }
  if (qv::all_finite(matr, static_cast<long long>(n) * n)) return exactly_rounded(matr, n);
  // Not finite: the echelon method alone, its regularity test the determinant (NaN from 4 rows).
  if (qv::is_zero(matrix_det(matr, n, n))) return qv::fail<double*>(nullptr, singular);
  double* inverse = nullptr;
  switch (by_echelon(matr, n, &inverse)) {
    case Outcome::inverse: return inverse;
    case Outcome::cannot_finish: return by_lu(matr, n, false);
    case Outcome::zero_row: return qv::fail<double*>(nullptr, "Error in matrix_obr: division by 0");
    case Outcome::failed: break;
  }
  return nullptr;
}
