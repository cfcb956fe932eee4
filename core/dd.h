/* Double-double arithmetic: a value is the unevaluated sum hi + lo of two doubles with
   |lo| at most half a unit in the last place of hi, about 106 bits of significand in
   double's exponent range. Sums and products come from the exact two-sum and from the
   exact error of a product by fma; each operation below fixes its order of operations,
   so that a vectorised kernel that does the same steps lane by lane gives the same bits.

   Inline only into functions compiled for FMA (target("fma")) where speed matters, or
   the fma becomes a library call; the results are the same either way. The low part
   and the fma's error are exact only while magnitudes stay well inside the normal range
   (callers choose their input so). Internal. */
#ifndef QUORVEL_DD_H
#define QUORVEL_DD_H

#include <cmath>
#include <limits>

namespace qv {

#define QV_DD_INLINE __attribute__((always_inline)) inline

struct dd {
  double hi, lo;

  dd() = default;
  constexpr dd(double x) : hi(x), lo(0) {}  // NOLINT: a double is a double-double
  constexpr dd(double h, double l) : hi(h), lo(l) {}
  constexpr explicit operator double() const { return hi; }  // hi is hi + lo rounded
  explicit operator long double() const { return static_cast<long double>(hi) + lo; }
};

/* The steps of each operation on parts, over V: double, or a vector of doubles whose
   + - * act lane by lane and for which fma<V> is specialised, so that a kernel that
   takes several lanes at once does each lane's very steps. Operands by reference and
   results through references, so that a vector type never crosses a call by value. */
namespace dd_steps {

template <class V>
void fma(const V& a, const V& b, const V& c, V& r);  // r = a * b + c, rounded once

template <>
QV_DD_INLINE void fma<double>(const double& a, const double& b, const double& c, double& r) {
  r = std::fma(a, b, c);
}

// The exact sum a + b = s + e (Knuth's two-sum, any magnitudes).
template <class V>
QV_DD_INLINE void two_sum(const V& a, const V& b, V& s, V& e) {
  const V sum = a + b, bb = sum - a;
  e = (a - (sum - bb)) + (b - bb);
  s = sum;
}

// The same where |a| >= |b| or a is zero.
template <class V>
QV_DD_INLINE void quick_two_sum(const V& a, const V& b, V& s, V& e) {
  const V sum = a + b;
  e = b - (sum - a);
  s = sum;
}

// (rh, rl) = a + b with both parts' errors carried: no cancellation loses the low parts.
template <class V>
QV_DD_INLINE void add(const V& ah, const V& al, const V& bh, const V& bl, V& rh, V& rl) {
  V sh, sl, th, tl, uh, ul;
  two_sum(ah, bh, sh, sl);
  two_sum(al, bl, th, tl);
  quick_two_sum(sh, V(sl + th), uh, ul);
  quick_two_sum(uh, V(tl + ul), rh, rl);
}

// a.lo * b.hi + a.hi * b.lo + the error of p = a.hi * b.hi, by three fmas in this order.
template <class V>
QV_DD_INLINE void low_terms(const V& ah, const V& al, const V& bh, const V& bl, const V& p, V& e) {
  V t, u;
  fma(ah, bh, V(-p), t);
  fma(ah, bl, t, u);
  fma(al, bh, u, e);
}

// (rh, rl) = a * b, less a.lo * b.lo, which lies below the result's last bit.
template <class V>
QV_DD_INLINE void mul(const V& ah, const V& al, const V& bh, const V& bl, V& rh, V& rl) {
  const V p = ah * bh;
  V e;
  low_terms(ah, al, bh, bl, p, e);
  quick_two_sum(p, e, rh, rl);
}

// The product kernel's step: the unnormalised sum (sh, sl) gains a * b, the high parts
// by two-sum and every lower term into sl, normalised once at the end of a sum.
template <class V>
QV_DD_INLINE void mul_acc(const V& ah, const V& al, const V& bh, const V& bl, V& sh, V& sl) {
  const V p = ah * bh;
  V t, s, e;
  low_terms(ah, al, bh, bl, p, t);
  two_sum(sh, p, s, e);
  sh = s;
  sl = sl + (t + e);
}

// (rh, rl) = a / b by long division, three digits, each remainder formed in
// double-double.
template <class V>
QV_DD_INLINE void div(const V& ah, const V& al, const V& bh, const V& bl, V& rh, V& rl) {
  const V zero{};
  const V q1 = ah / bh;
  V ph, pl, r1h, r1l, r2h, r2l, qh, ql;
  mul(bh, bl, q1, zero, ph, pl);
  add(ah, al, V(-ph), V(-pl), r1h, r1l);
  const V q2 = r1h / bh;
  mul(bh, bl, q2, zero, ph, pl);
  add(r1h, r1l, V(-ph), V(-pl), r2h, r2l);
  const V q3 = r2h / bh;
  quick_two_sum(q1, q2, qh, ql);
  quick_two_sum(qh, V(ql + q3), rh, rl);
}

}  // namespace dd_steps

QV_DD_INLINE dd operator+(dd a, dd b) {
  dd r;
  dd_steps::add(a.hi, a.lo, b.hi, b.lo, r.hi, r.lo);
  return r;
}

QV_DD_INLINE dd operator-(dd a) { return {-a.hi, -a.lo}; }
QV_DD_INLINE dd operator-(dd a, dd b) { return a + -b; }

QV_DD_INLINE dd operator*(dd a, dd b) {
  dd r;
  dd_steps::mul(a.hi, a.lo, b.hi, b.lo, r.hi, r.lo);
  return r;
}

QV_DD_INLINE dd operator/(dd a, dd b) {
  dd r;
  dd_steps::div(a.hi, a.lo, b.hi, b.lo, r.hi, r.lo);
  return r;
}

QV_DD_INLINE dd& operator+=(dd& a, dd b) { return a = a + b; }
QV_DD_INLINE dd& operator-=(dd& a, dd b) { return a = a - b; }
QV_DD_INLINE dd& operator*=(dd& a, dd b) { return a = a * b; }
QV_DD_INLINE dd& operator/=(dd& a, dd b) { return a = a / b; }

// Comparisons of normalised values: hi decides unless equal; a NaN compares false.
QV_DD_INLINE bool operator<(dd a, dd b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
QV_DD_INLINE bool operator>(dd a, dd b) { return b < a; }
QV_DD_INLINE bool operator<=(dd a, dd b) { return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo); }
QV_DD_INLINE bool operator>=(dd a, dd b) { return b <= a; }
QV_DD_INLINE bool operator==(dd a, dd b) { return a.hi == b.hi && a.lo == b.lo; }
QV_DD_INLINE bool operator!=(dd a, dd b) { return !(a == b); }

QV_DD_INLINE dd fabs(dd a) { return std::signbit(a.hi) ? -a : a; }

}  // namespace qv

/* What the templates over element types ask of numeric_limits. */
namespace std {
template <>
class numeric_limits<qv::dd> {
 public:
  static constexpr bool is_specialized = true;
  static constexpr qv::dd max() noexcept { return qv::dd(numeric_limits<double>::max()); }
  static constexpr int digits = 106;
};
}  // namespace std

#endif
