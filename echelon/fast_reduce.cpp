// The echelon passes at the cost of their arithmetic alone. Each pass of the literal
// passes sorts every row and rescans every leading column; here each row's leading
// column is kept, and rows are kept in one list per leading column, in the order that
// the stable sort gives them. The rows stay where they are in memory until the end,
// when they are put in that order once. Every element gets exactly the value that the
// row operations would store in it: zero regions take the sign-only updates that their
// extended results come to, rows that hold small integers take plain double
// arithmetic (exact there), everything else the extended arithmetic itself.
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ext.h"
#include "heap.h"
#include "reduce.h"

namespace {

// Sums and products of integers are exact in double while they stay below this.
constexpr double kExact = 0x1p53;

struct Work {
  double* a;
  int n, m;
  double* bound;       // for a row of integers only: a bound on their magnitude, below
                       // kExact; -1 for any other row
  double* buffer;      // one row, for putting the rows in order at the end
  int* lead;           // 0-based leading column; m for a zero row
  int* last;           // no non-zero element lies beyond this column; -1 for a zero row
  int* next;           // the next row of the same leading column, -1 after the last
  int* head;           // the first row of each leading column 0..m, -1 for none
  unsigned char* bad;  // the row holds a value that is not finite

  double* row(int i) const { return a + static_cast<std::ptrdiff_t>(i) * m; }
};

// Workspace bytes: a double, three ints and a byte per row, a double and an int per column
// and one int more. Small matrices (the inverse's reductions among them) need no heap.
constexpr long long kLocalWork = 2048;

long long work_bytes(int n, int m) { return 8LL * (n + m) + 4LL * (3LL * n + (m + 1LL)) + n; }

// Lays the workspace out over block, which holds work_bytes(n, m) bytes, 8-aligned.
void lay_out(Work& w, void* block, double* a, int n, int m) {
  w.a = a, w.n = n, w.m = m;
  w.bound = static_cast<double*>(block);
  w.buffer = w.bound + n;
  w.lead = reinterpret_cast<int*>(w.buffer + m);
  w.last = w.lead + n;
  w.next = w.last + n;
  w.head = w.next + n;
  w.bad = reinterpret_cast<unsigned char*>(w.head + m + 1);
}

// The scans below read every element of the matrix once; two lanes at a time on every
// x86-64, one where there is no vector unit.
#if defined(__SSE2__)
constexpr int kLanes = 2;
typedef __m128d Lanes;
Lanes load(const double* p) { return _mm_loadu_pd(p); }
Lanes magnitude(Lanes v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }
bool any_nonzero(Lanes v) {  // NaN counts as zero
  Lanes zero = _mm_setzero_pd();
  return _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(v, zero), _mm_cmpgt_pd(v, zero))) != 0;
}
#else
constexpr int kLanes = 1;
typedef double Lanes;
Lanes load(const double* p) { return *p; }
bool any_nonzero(Lanes v) { return !qv::is_zero(v); }
#endif

// First column in [from, to) whose element is not zero; to if none.
int first_nonzero(const double* r, int from, int to) {
  int k = from;
  while (k + kLanes <= to && !any_nonzero(load(r + k))) k += kLanes;
  for (; k < to; k++)
    if (!qv::is_zero(r[k])) return k;
  return to;
}

// Last column in [from, to) whose element is not zero; from - 1 if none.
int last_nonzero(const double* r, int from, int to) {
  int k = to;
  while (k - kLanes >= from && !any_nonzero(load(r + k - kLanes))) k -= kLanes;
  for (; k > from; k--)
    if (!qv::is_zero(r[k - 1])) return k - 1;
  return from - 1;
}

// An integer whose sums and products with others of its kind can be tested for
// exactness: below 2^52, adding 2^52 rounds it to an integer and subtracting gives it
// back only if it was one.
bool is_integer(double v) {
  double a = std::fabs(v);
  return a < 0x1p52 && (a + 0x1p52) - 0x1p52 == a;
}

// The largest magnitude of a row if every element passes is_integer, else -1.
double integer_bound(const double* r, int m) {
  int k = 0;
  double most = 0;
  bool integral = true;
#if defined(__SSE2__)
  const Lanes big = _mm_set1_pd(0x1p52);
  Lanes largest = _mm_setzero_pd(), ok = _mm_cmpeq_pd(big, big);
  for (; k + kLanes <= m; k += kLanes) {
    Lanes a = magnitude(load(r + k));
    ok = _mm_and_pd(ok, _mm_and_pd(_mm_cmplt_pd(a, big), _mm_cmpeq_pd(_mm_sub_pd(_mm_add_pd(a, big), big), a)));
    largest = _mm_max_pd(a, largest);
  }
  integral = _mm_movemask_pd(ok) == 3;
  double lanes[2];
  _mm_storeu_pd(lanes, largest);
  most = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
#endif
  // A NaN makes the row not integral, so the maximum need not order it.
  for (; k < m; k++) {
    integral = integral && is_integer(r[k]);
    most = std::fabs(r[k]) > most ? std::fabs(r[k]) : most;
  }
  return integral ? most : -1;
}

// Short rows: below this many columns one pass over the row computes everything that
// scan_rows needs, where the calls of the scans above would cost more than the elements.
constexpr int kShortRow = 8;

// For row i, as first_nonzero, last_nonzero, integer_bound and qv::all_finite give them.
void scan_short_row(Work& w, int i) {
  const double* r = w.row(i);
  int lead = w.m, last = -1;
  double most = 0;
  bool integral = true, finite = true;
  for (int k = 0; k < w.m; k++) {
    double a = std::fabs(r[k]);
    if (!qv::is_zero(a)) {
      last = k;
      lead = lead == w.m ? k : lead;
    }
    integral &= a < 0x1p52 && (a + 0x1p52) - 0x1p52 == a;
    finite &= a <= DBL_MAX;
    most = a > most ? a : most;
  }
  w.lead[i] = lead;
  w.last[i] = last;
  w.bound[i] = integral ? most : -1;
  w.bad[i] = !integral && !finite;
}

// Leading and last column, finiteness and integrality of every row, and the row lists in
// stable order.
void scan_rows(Work& w) {
  for (int i = 0; i < w.m + 1; i++) w.head[i] = -1;
  for (int i = w.n - 1; i >= 0; i--) {
    if (w.m < kShortRow) {
      scan_short_row(w, i);
    } else {
      const double* r = w.row(i);
      int lead = first_nonzero(r, 0, w.m);
      w.lead[i] = lead;
      w.last[i] = lead == w.m ? -1 : last_nonzero(r, lead, w.m);
      w.bound[i] = integer_bound(r, w.m);
      w.bad[i] = w.bound[i] < 0 && !qv::all_finite(r, w.m);
    }
    w.next[i] = w.head[w.lead[i]];
    w.head[w.lead[i]] = i;
  }
}

// Regions of zeros (and of NaN, which counts as zero) need only their signs: the
// extended product of a zero and f is a zero with the sign of both, and the extended
// sum of two zeros is -0 only when both are -0. Plain double arithmetic gives exactly
// that, and keeps NaN NaN.
void flip_signs(double* r, int from, int to) {
  for (int k = from; k < to; k++) r[k] = -r[k];
}

// Plain double sums: exact on zero regions (as above) and on rows of integers below kExact.
void add_plain(double* dst, const double* src, int from, int to) {
  for (int k = from; k < to; k++) dst[k] = dst[k] + src[k];
}

// Rows of integers whose products and sums stay below kExact: double is exact there.
void mul_exact(double* r, int from, int to, double f) {
  for (int k = from; k < to; k++) r[k] = r[k] * f;
}

// The row operations' own arithmetic; false when a result is not finite.
bool mul_ext(double* r, int from, int to, double f) {
  bool finite = true;
  for (int k = from; k < to; k++) {
    double v = qv::ext_mul(r[k], f);
    r[k] = v;
    finite = finite && std::isfinite(v);
  }
  return finite;
}

bool add_ext(double* dst, const double* src, int from, int to) {
  bool finite = true;
  for (int k = from; k < to; k++) {
    double v = qv::ext_add(dst[k], src[k]);
    dst[k] = v;
    finite = finite && std::isfinite(v);
  }
  return finite;
}

// Row p times f, for a row whose leading column is c; false when it is not finite.
bool scale(Work& w, int p, int c, double f) {
  double* r = w.row(p);
  int end = w.last[p] + 1;
  if (f == 1) return !w.bad[p];
  if (f == -1) {
    flip_signs(r, 0, w.m);
    return !w.bad[p];
  }
  // A bound only grows by products and sums of bounds; when it gets too large, the row's
  // largest element may still be small enough.
  if (is_integer(f) && w.bound[p] >= 0) {
    double size = std::fabs(f);
    if (w.bound[p] * size >= kExact) w.bound[p] = integer_bound(r, w.m);
    if (w.bound[p] >= 0 && w.bound[p] * size < kExact) {
      mul_exact(r, 0, w.m, f);
      w.bound[p] *= size;
      return true;
    }
  }
  if (std::signbit(f)) {
    flip_signs(r, 0, c);
    flip_signs(r, end, w.m);
  }
  w.bound[p] = -1;
  return mul_ext(r, c, end, f) && !w.bad[p];
}

// Row r plus row p, both with leading column c; false when row r is not finite.
bool add(Work& w, int r, int p, int c) {
  double* dst = w.row(r);
  const double* src = w.row(p);
  int end = (w.last[r] > w.last[p] ? w.last[r] : w.last[p]) + 1;
  w.last[r] = end - 1;
  if (w.bound[r] >= 0 && w.bound[p] >= 0 && w.bound[r] + w.bound[p] >= kExact) {
    w.bound[r] = integer_bound(dst, w.m);
    w.bound[p] = integer_bound(src, w.m);
  }
  if (w.bound[r] >= 0 && w.bound[p] >= 0 && w.bound[r] + w.bound[p] < kExact) {
    add_plain(dst, src, 0, w.m);
    w.bound[r] += w.bound[p];
    return true;
  }
  add_plain(dst, src, 0, c);
  add_plain(dst, src, end, w.m);
  w.bound[r] = -1;
  return add_ext(dst, src, c, end) && !w.bad[r];
}

// The leading column of row i, known to be c or beyond; narrows its last column too.
int settle(Work& w, int i, int c) {
  const double* r = w.row(i);
  int last = w.last[i];
  int k = c;
  while (k <= last && qv::is_zero(r[k])) k++;
  if (k > last) {
    w.last[i] = -1;
    return w.m;
  }
  while (qv::is_zero(r[last])) last--;
  w.last[i] = last;
  return k;
}

void push(Work& w, int i, int column) {
  w.next[i] = w.head[column];
  w.head[column] = i;
}

// After the pass on rows p and r of column c. A row whose leading column grew goes to the
// front of its new column's list, as the stable sort of the next pass places it. Only
// one of the two can move: row p moves when its scaled leading element underflowed to
// zero, and then row r kept its own, non-zero one.
void regroup(Work& w, int p, int r, int c) {
  int lp = w.lead[p] = settle(w, p, c);
  int lr = w.lead[r] = settle(w, r, c);
  if (lp != c) {
    w.head[c] = r;
    push(w, p, lp);
  } else if (lr != c) {
    w.next[p] = w.next[r];
    push(w, r, lr);
  }
}

void swap_rows(Work& w, int i, int k) {
  double* a = w.row(i);
  double* b = w.row(k);
  if (w.m < kShortRow) {  // in place, where a call would cost more than the elements
    for (int j = 0; j < w.m; j++) {
      double t = a[j];
      a[j] = b[j];
      b[j] = t;
    }
    return;
  }
  size_t bytes = sizeof(double) * static_cast<size_t>(w.m);
  std::memcpy(w.buffer, a, bytes);
  std::memcpy(a, b, bytes);
  std::memcpy(b, w.buffer, bytes);
}

// Up to this many columns a row costs less to copy than to find in memory.
constexpr int kCheapRow = 32;

// Position by position, the row that belongs there is exchanged with the one there. The
// lists mostly run through memory backwards (a row moves to the front of its new column's
// list), so on tall matrices the exchanges go through two streams of nearly consecutive
// rows, from the front and from the back, where following the permutation's cycles would
// jump across the matrix at every row.
void exchange_into_order(Work& w, const int* from) {
  int* at = w.last;    // at[i]: where the row that was at i on entry is now
  int* held = w.next;  // held[d]: the row, by its place on entry, now at position d
  for (int i = 0; i < w.n; i++) at[i] = held[i] = i;
  for (int d = 0; d < w.n; d++) {
    int wanted = from[d], now = at[wanted];
    if (now == d) continue;
    swap_rows(w, d, now);
    int displaced = held[d];
    held[now] = displaced;
    at[displaced] = now;
    held[d] = wanted;
    at[wanted] = d;
  }
}

// Follows each cycle of the permutation with one row in hand: each row copied once.
void cycle_into_order(Work& w, int* from) {
  size_t bytes = sizeof(double) * static_cast<size_t>(w.m);
  for (int s = 0; s < w.n; s++) {
    if (from[s] < 0 || from[s] == s) continue;
    std::memcpy(w.buffer, w.row(s), bytes);
    for (int at = s;;) {
      int src = from[at];
      from[at] = -1;
      if (src == s) {
        std::memcpy(w.row(at), w.buffer, bytes);
        break;
      }
      std::memcpy(w.row(at), w.row(src), bytes);
      at = src;
    }
  }
}

// Puts the rows in list order, column by column.
void put_in_order(Work& w) {
  int* from = w.lead;  // from[d]: the row, by its place on entry, that ends at position d
  int d = 0;
  for (int c = 0; c <= w.m; c++)
    for (int i = w.head[c]; i >= 0; i = w.next[i]) from[d++] = i;
  if (w.m <= kCheapRow)
    exchange_into_order(w, from);
  else
    cycle_into_order(w, from);
}

qv::Reduce passes(Work& w) {
  for (int c = 0;;) {
    while (c < w.m && (w.head[c] < 0 || w.next[w.head[c]] < 0)) c++;
    if (c == w.m) return qv::Reduce::done;
    int p = w.head[c], r = w.next[p];
    double f = qv::ext_div(-w.row(r)[c], w.row(p)[c]);
    if (!std::isfinite(f) || !scale(w, p, c, f) || !add(w, r, p, c)) return qv::Reduce::not_finite;
    regroup(w, p, r, c);
  }
}

}  // namespace

qv::Reduce qv::reduce(double* matr, int n, int m) {
  assert(matr && n >= 1 && m >= 1);
  // Without its workspace the reduction fails before it changes anything: the literal
  // passes that need none take time growing with the square of the rows or worse.
  alignas(8) unsigned char local[kLocalWork];
  long long bytes = work_bytes(n, m);
  void* block = bytes <= kLocalWork ? local : qv_zalloc((bytes + 7) / 8, 8);
  if (!block) return Reduce::no_memory;
  Work w;
  lay_out(w, block, matr, n, m);
  scan_rows(w);
  Reduce result = passes(w);
  put_in_order(w);
  if (block != local) std::free(block);
  return result;
}
