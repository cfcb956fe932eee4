#include "expansion.h"

#include "ext.h"
#include "ext_fast.h"

namespace {

// sum + sign * prod as the literal expansion forms it; out of line and out of constant
// propagation so that the sign is a run-time operand (a NaN keeps its sign).
__attribute__((noipa)) double add_term(double sum, double sign, double prod) {
  return qv::ext_mul_add(sum, sign, prod);
}

struct X87 {
  static double mul(double a, double b) { return qv::ext_mul(a, b); }
  static double add(double sum, double prod, bool negative) { return add_term(sum, negative ? -1.0 : 1.0, prod); }
};

struct Fma {
  __attribute__((always_inline)) static double mul(double a, double b) { return qv::fast_ext_mul(a, b); }
  // For a finite product the sign only flips it; anything else takes the literal form.
  __attribute__((always_inline)) static double add(double sum, double prod, bool negative) {
    double s;
    if (__builtin_expect(qv::try_ext_add(sum, negative ? -prod : prod, s), 1)) return s;
    return add_term(sum, negative ? -1.0 : 1.0, prod);
  }
};

/* One level of the depth-first walk: rows row..n remain (R of them), free holds the R
   unused columns in increasing order, prod is the product over the rows above and
   negative the parity of the inversions so far. Taking the i-th free column adds i
   inversions, so the sign alternates from one sibling to the next. */
template <class Ops, int R>
struct Walk {
  __attribute__((always_inline)) static void run(const double* row, const int* free, double prod, bool negative,
                                                 double& sum) {
    int rest[R - 1];
    for (int k = 0; k < R - 1; k++) rest[k] = free[k + 1];
    for (int i = 0; i < R; i++) {
      Walk<Ops, R - 1>::run(row + qv::expansion_stride, rest, Ops::mul(row[free[i]], prod), negative, sum);
      negative = !negative;
      if (i < R - 1) rest[i] = free[i];
    }
  }
};

template <class Ops>
struct Walk<Ops, 1> {
  __attribute__((always_inline)) static void run(const double* row, const int* free, double prod, bool negative,
                                                 double& sum) {
    sum = Ops::add(sum, Ops::mul(row[free[0]], prod), negative);
  }
};

template <class Ops>
__attribute__((always_inline)) inline double expand(const double* a, int n, const int* perm) {
  double sum = 0.0;
  switch (n) {
    case 2: Walk<Ops, 2>::run(a, perm, 1.0, false, sum); break;
    case 3: Walk<Ops, 3>::run(a, perm, 1.0, false, sum); break;
    case 4: Walk<Ops, 4>::run(a, perm, 1.0, false, sum); break;
    case 5: Walk<Ops, 5>::run(a, perm, 1.0, false, sum); break;
    case 6: Walk<Ops, 6>::run(a, perm, 1.0, false, sum); break;
    case 7: Walk<Ops, 7>::run(a, perm, 1.0, false, sum); break;
    case 8: Walk<Ops, 8>::run(a, perm, 1.0, false, sum); break;
    case 9: Walk<Ops, 9>::run(a, perm, 1.0, false, sum); break;
    case 10: Walk<Ops, 10>::run(a, perm, 1.0, false, sum); break;
    case 11: Walk<Ops, 11>::run(a, perm, 1.0, false, sum); break;
    case 12: Walk<Ops, 12>::run(a, perm, 1.0, false, sum); break;
    default: break;
  }
  return sum;
}

__attribute__((target("fma"))) double expand_fma(const double* a, int n, const int* perm) {
  return expand<Fma>(a, n, perm);
}

}  // namespace

double qv::expand_det_x87(const double* a, int n, const int* perm) { return expand<X87>(a, n, perm); }

double qv::expand_det(const double* a, int n, const int* perm) {
  static const bool has_fma = __builtin_cpu_supports("fma");
  return has_fma ? expand_fma(a, n, perm) : expand_det_x87(a, n, perm);
}
