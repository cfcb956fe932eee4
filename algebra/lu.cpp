#include "lu.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>

#include "crew.h"
#include "heap.h"
#include "lu_dd.h"

namespace {

long long at(long long ld, long long i, long long j) { return ld * i + j; }

// |x| and x / y for every element type; double-double's own from lu_dd.h, where the
// fma is an instruction.
template <class T>
T magnitude(T x) {
  using std::fabs;
  return fabs(x);
}

template <class T>
T quotient(T x, T y) {
  return x / y;
}

qv::dd quotient(qv::dd x, qv::dd y) { return qv::dd_quotient(x, y); }

// row[from, to) -= l u[from, to): the unblocked steps' one loop. In double it takes the
// widest vectors the processor has, asked on each call (an ifunc resolver would run
// before the sanitizers' runtime); element by element, so the bits are the same.
template <class T>
void sub_scaled_plain(T* row, T l, const T* u, int from, int to) {
  for (int j = from; j < to; j++) row[j] -= l * u[j];
}

__attribute__((target("avx512f"))) void sub_scaled_wide(double* row, double l, const double* u, int from, int to) {
  for (int j = from; j < to; j++) row[j] -= l * u[j];
}

void sub_scaled(double* row, double l, const double* u, int from, int to) {
  if (to - from >= 8 && __builtin_cpu_supports("avx512f"))
    sub_scaled_wide(row, l, u, from, to);
  else
    sub_scaled_plain(row, l, u, from, to);
}

void sub_scaled(long double* row, long double l, const long double* u, int from, int to) {
  sub_scaled_plain(row, l, u, from, to);
}

void sub_scaled(qv::dd* row, qv::dd l, const qv::dd* u, int from, int to) { qv::dd_sub_scaled(row, l, u, from, to); }

/* The unblocked factorisation of columns [k0, k1) over rows k0 up: pivot search, the
   exchange of the rows over columns [x0, x1), the multipliers, and the update of the
   panel's own columns. Where pivots is given, pivots[c] is the row exchanged with c. */
template <class T>
int factor_panel(T* a, int n, int k0, int k1, int x0, int x1, int* perm, int* pivots, qv::LuInfo* info, T largest) {
  for (int c = k0; c < k1; c++) {
    int p = c;
    for (int r = c + 1; r < n; r++)
      if (magnitude(a[at(n, r, c)]) > magnitude(a[at(n, p, c)])) p = r;
    const T pivot = a[at(n, p, c)];
    if (!(magnitude(pivot) > 0)) {
      info->stopped_at = static_cast<double>(pivot);
      return c;
    }
    info->smallest_ratio = std::fmin(info->smallest_ratio, static_cast<double>(magnitude(pivot) / largest));
    if (pivots) pivots[c] = p;
    if (p != c) {
      std::swap_ranges(a + at(n, p, x0), a + at(n, p, x1), a + at(n, c, x0));
      std::swap(perm[p], perm[c]);
      info->odd = !info->odd;
    }
    // The multipliers first, each row's independent of the others' (double-double's
    // quotients are long chains), then the updates.
    const T* u = a + at(n, c, 0);
    for (int r = c + 1; r < n; r++) a[at(n, r, c)] = quotient(a[at(n, r, c)], pivot);
    for (int r = c + 1; r < n; r++) {
      T* row = a + at(n, r, 0);
      if (const T l = row[c]; l != 0) sub_scaled(row, l, u, c + 1, k1);
    }
  }
  return -1;
}

// C -= A B in extended precision for row-major blocks (A m x k, B k x w, k at most
// lu_panel): B packed lu_ext_product_cols columns at a time, in pairs of columns, into bp;
// each 2 x 2 tile of C summed over s in order in registers, then subtracted.
void product_sub_panel(int m, int w, int k, const long double* a, long long lda, const long double* b, long long ldb,
                       long double* c, long long ldc, long double* bp) {
  constexpr int kCols = qv::lu_ext_product_cols;
  for (int j0 = 0; j0 < w; j0 += kCols) {
    const int nc = std::min(kCols, w - j0);
    for (int jp = 0; jp < nc; jp += 2)
      for (int s = 0; s < k; s++) {
        bp[jp * k + 2 * s] = b[at(ldb, s, j0 + jp)];
        bp[jp * k + 2 * s + 1] = jp + 1 < nc ? b[at(ldb, s, j0 + jp + 1)] : 0.0L;
      }
    for (int i = 0; i < m; i += 2) {
      const bool pair = i + 1 < m;
      const long double* a0 = a + at(lda, i, 0);
      const long double* a1 = pair ? a0 + lda : a0;
      for (int jp = 0; jp < nc; jp += 2) {
        const long double* p = bp + static_cast<long long>(jp) * k;
        long double t00 = 0, t01 = 0, t10 = 0, t11 = 0;
        for (int s = 0; s < k; s++) {
          const long double x0 = a0[s], x1 = a1[s], y0 = p[2 * s], y1 = p[2 * s + 1];
          t00 += x0 * y0;
          t01 += x0 * y1;
          t10 += x1 * y0;
          t11 += x1 * y1;
        }
        const bool both = jp + 1 < nc;
        long double* c0 = c + at(ldc, i, j0 + jp);
        c0[0] -= t00;
        if (both) c0[1] -= t01;
        if (pair) {
          c0[ldc] -= t10;
          if (both) c0[ldc + 1] -= t11;
        }
      }
    }
  }
}

// The same for any k, lu_panel of it at a time; and gemm_sub's form for both types.
void sub_product(int m, int w, int k, const long double* a, long long lda, const long double* b, long long ldb,
                 long double* c, long long ldc, long double* pack) {
  for (int s0 = 0; s0 < k; s0 += qv::lu_panel)
    product_sub_panel(m, w, std::min(qv::lu_panel, k - s0), a + s0, lda, b + at(ldb, s0, 0), ldb, c, ldc, pack);
}

void sub_product(int m, int w, int k, const double* a, long long lda, const double* b, long long ldb, double* c,
                 long long ldc, double* pack) {
  qv::gemm_sub(m, w, k, a, lda, b, ldb, c, ldc, pack);
}

void sub_product(int m, int w, int k, const qv::dd* a, long long lda, const qv::dd* b, long long ldb, qv::dd* c,
                 long long ldc, qv::dd* pack) {
  qv::dd_sub_product(m, w, k, a, lda, b, ldb, c, ldc, pack);
}

double work_per_thread = qv::lu_default_work_per_thread;
int panel_rows = qv::lu_default_panel_rows;

// Thread t's share [from, to) of columns [c0, c1), in multiples of the product's tile.
void share(int c0, int c1, const qv::Crew& crew, int t, int& from, int& to) {
  const int per = ((c1 - c0 + crew.size - 1) / crew.size + 7) / 8 * 8;
  from = std::min(c1, c0 + per * t);
  to = std::min(c1, from + per);
}

// A thread's candidate for a column's pivot: the element, its row (-1: none) and the
// row's part in the panel; from the thread that holds the column's diagonal also that
// row's part; and, stored last, the column it is for (plus one), on the line that the
// others read first.
struct alignas(64) Candidate {
  double value;
  int row;
  std::atomic<int> column{0};
  double part[qv::lu_leaf], diagonal_part[qv::lu_leaf];
};

/* What the recursive factorisation shares: the block, its permutation, what it learns,
   and each thread's product space. Every thread of the crew runs the same recursion;
   the panels are factored by thread 0 while the others wait (in double by a team of
   them, the rest looking ahead: look_ahead), and between them each thread updates its
   own share of the columns, so that no element's sums depend on the split. A panel
   exchanges rows in its own columns only; the other columns take its exchanges when
   they are next read (catch_up), which is exact, so the bits are those of exchanging
   whole rows at once. */
template <class T>
struct Factoring {
  T* a;
  int n;
  int* perm;
  int* pivots;  // pivots[c]: the row exchanged with row c at column c's step
  int* seen;    // seen[j]: column j has taken the exchanges of the steps before it
  qv::LuInfo* info;
  T largest;
  T* pack;
  int stopped;                                // thread 0's panel result, read by all after the barrier
  Candidate candidates[2][qv::kMostThreads];  // by the column's parity: read while the next are written
  qv::Barrier team_barrier;                   // factor_by_team's
  int team_stopped;                           // its result, by thread 0, read by all after it
  const double* source;                       // the input, where given: what a stop restores
  qv::Barrier ahead_barrier;                  // the threads that wait on a team look ahead

  T* at_(int i, int j) const { return a + at(n, i, j); }
};

/* Thread t's candidate row among rows [from, to) for column c's pivot, by factor_panel's
   rule: the first of largest magnitude, where a search from row c keeps a NaN at c and
   passes over any other. A search that starts below c has no c to keep, so it begins at
   its first number. Folded in row order, the candidates give factor_panel's pivot. The
   rows are offered in order, so that the search can go with the pass that updates them. */
struct Search {
  int c, row = -1;
  double top = 0;
  void offer(int r, double v) {
    if (row < 0 ? r == c || !std::isnan(v) : std::fabs(v) > top) row = r, top = std::fabs(v);
  }
};

int candidate(const double* a, int n, int c, int from, int to) {
  Search search{c};
  for (int r = std::max(from, c); r < to; r++) search.offer(r, a[at(n, r, c)]);
  return search.row;
}

const Candidate* pivot_of(const Candidate* candidates, int size) {
  const Candidate* best = nullptr;
  for (int s = 0; s < size; s++)
    if (candidates[s].row >= 0 && (!best || std::fabs(candidates[s].value) > std::fabs(best->value)))
      best = candidates + s;
  return best;
}

// Rows exchanged in columns [c0, c1) for the steps k0 .. k1-1, in order.
template <class T>
void exchange_rows(T* a, int n, const int* pivots, int k0, int k1, int c0, int c1) {
  if (c0 >= c1) return;
  for (int c = k0; c < k1; c++)
    if (pivots[c] != c) std::swap_ranges(a + at(n, pivots[c], c0), a + at(n, pivots[c], c1), a + at(n, c, c0));
}

/* Thread t's share of columns [c0, c1) takes the exchanges of the steps before `end`
   that it has not yet taken, in runs of columns that have taken as many. By the same
   share as the solve or update that follows on these columns, so that no barrier
   comes between. */
template <class T>
void catch_up(Factoring<T>& f, const qv::Crew& crew, int t, int c0, int c1, int end) {
  int from, to;
  share(c0, c1, crew, t, from, to);
  for (int j = from; j < to;) {
    const int taken = f.seen[j];
    int run = j + 1;
    while (run < to && f.seen[run] == taken) run++;
    exchange_rows(f.a, f.n, f.pivots, taken, end, j, run);
    std::fill(f.seen + j, f.seen + run, std::max(taken, end));
    j = run;
  }
}

/* Threads of the crew that factor columns [k0, k1) over rows k0 up. A narrow panel's
   column step, or a narrow block's, is a few microseconds of work on these rows, less
   than the whole crew's barrier costs: each member takes panel_rows rows, or the work of
   updating panel_rows rows over team_cols columns at that depth, whichever gives more
   members; the rest wait at the end. (Measured at 2000 and 4000 rows on 15 threads.) */
constexpr double team_cols = 256;

int team_size(const qv::Crew& crew, int n, int k0, int k1) {
  const double rows = n - k0, width = k1 - k0;
  const double members = std::max(rows / panel_rows, rows * width * width / (panel_rows * team_cols * team_cols));
  return static_cast<int>(std::max(1.0, std::min<double>(crew.size, members)));
}

/* Posts thread t's candidate for column c and waits for those of the team's `size`
   members: each watches the others' posts, where a barrier had every member meet on one
   count, and the wait for a column was most of a narrow panel's step. A member can be
   at most one column ahead of another (it waits for all of its column's posts), so the
   posts of two columns, by parity, are never overwritten while read. */
void post_and_gather(Candidate* posted, int size, int t, int c) {
  posted[t].column.store(c + 1, std::memory_order_release);
  for (int s = 0; s < size; s++)
    if (s != t) qv::await([&] { return posted[s].column.load(std::memory_order_acquire) == c + 1; });
}

/* factor_panel over a team of the crew (team_size), with its bits: each member searches
   and updates its own block of the rows, and thread 0 keeps the record. Each column,
   each member posts its candidate with a copy of its part of the panel and gathers the
   others', so that the two rows' holders exchange them and every member updates from
   the copy. The narrow panel was the threaded factorisation's serial part, the larger
   for being read from the caches of the threads that had just updated it. */
int factor_panel_shared(Factoring<double>& f, qv::Crew& crew, int t, int k0, int k1) {
  double* a = f.a;
  const int n = f.n, width = k1 - k0;
  const int members = team_size(crew, n, k0, k1);
  if (t < members) {
    int from, to, stopped = -1;
    qv::crew_rows(k0, n, t, members, from, to);
    int next = candidate(a, n, k0, from, to);
    for (int c = k0; c < k1; c++) {
      Candidate* posted = f.candidates[c % 2];
      Candidate& mine = posted[t];
      mine.row = next;
      if (mine.row >= 0) {
        mine.value = a[at(n, mine.row, c)];
        std::copy(a + at(n, mine.row, k0), a + at(n, mine.row, k1), mine.part);
      }
      if (from <= c && c < to) std::copy(a + at(n, c, k0), a + at(n, c, k1), mine.diagonal_part);
      post_and_gather(posted, members, t, c);
      int first = 0;
      while (posted[first].row < 0) first++;
      const Candidate* pivot = pivot_of(posted, members);
      if (!(std::fabs(pivot->value) > 0)) {
        if (t == 0) f.info->stopped_at = pivot->value;
        stopped = c;
        break;
      }
      const int p = pivot->row;
      if (t == 0) {
        f.pivots[c] = p;
        f.info->smallest_ratio = std::fmin(f.info->smallest_ratio, std::fabs(pivot->value) / f.largest);
        if (p != c) {
          std::swap(f.perm[p], f.perm[c]);
          f.info->odd = !f.info->odd;
        }
      }
      if (p != c) {
        // The first member with a candidate is the one that holds row c.
        if (from <= c && c < to) std::copy(pivot->part, pivot->part + width, a + at(n, c, k0));
        if (from <= p && p < to)
          std::copy(posted[first].diagonal_part, posted[first].diagonal_part + width, a + at(n, p, k0));
      }
      // The next column's search goes with the update, in one pass over the rows.
      Search search{c + 1};
      for (int r = std::max(from, c + 1); r < to; r++) {
        double* row = a + at(n, r, k0);
        const double l = row[c - k0] /= pivot->value;
        if (l != 0) sub_scaled(row, l, pivot->part, c + 1 - k0, width);
        if (c + 1 < k1) search.offer(r, row[c + 1 - k0]);
      }
      next = search.row;
    }
    if (t == 0) {
      f.stopped = stopped;
      std::fill(f.seen + k0, f.seen + k1, stopped >= 0 ? stopped : k1);
    }
  }
  crew.wait();
  return f.stopped;
}

// The halves of the recursions, a multiple of lu_leaf about half of [r0, r1).
int split(int r0, int r1) { return r0 + std::max(qv::lu_leaf, (r1 - r0) / 2 / qv::lu_leaf * qv::lu_leaf); }

/* The rows that a lower_solve does, for a factorisation's rows of U done in pieces
   (look_ahead): [lo, hi); and from row `skipped` on, its products over the columns from
   `first` leave out the first `depth` of them, subtracted before. Rows split so, and
   products split at their gemm_depth blocks, keep each element's sums as they were. */
struct Clip {
  int lo = 0, hi = INT_MAX, first = -1, skipped = INT_MAX, depth = 0;
};

// x's rows [lo, hi) over columns [c0, c1) -= lu's rows over columns [k0, k1) times x's
// rows [k0, k1), less the clip's skipped part.
template <class T>
void clipped_product(const T* lu, int n, T* x, int lo, int hi, int k0, int k1, int c0, int c1, T* pack,
                     const Clip& clip) {
  const int cut = std::clamp(clip.skipped, lo, hi);
  const int skip = k0 == clip.first ? clip.depth : 0;
  sub_product(cut - lo, c1 - c0, k1 - k0, lu + at(n, lo, k0), n, x + at(n, k0, c0), n, x + at(n, lo, c0), n, pack);
  const int s0 = k0 + skip;
  sub_product(hi - cut, c1 - c0, k1 - s0, lu + at(n, cut, s0), n, x + at(n, s0, c0), n, x + at(n, cut, c0), n, pack);
}

/* Rows [r0, r1) of x over columns [c0, c1) become L^-1 of themselves, L the unit lower
   factor in lu on those rows and columns (both n x n row-major): in halves down to
   lu_leaf rows, the lower half first losing the upper half's product. Where x's row i
   is known zero right of column i (x triangular, as L^-1 is), columns from r1 on are
   left alone. Only the clip's rows change. */
template <class T>
void lower_solve(const T* lu, int n, T* x, int r0, int r1, int c0, int c1, T* pack, bool triangular,
                 const Clip& clip = Clip{}) {
  if (triangular) c1 = std::min(c1, r1);
  if (c0 >= c1 || r1 <= clip.lo || r0 >= clip.hi) return;
  if (r1 - r0 > qv::lu_leaf) {
    const int mid = split(r0, r1);
    lower_solve(lu, n, x, r0, mid, c0, c1, pack, triangular, clip);
    const int w = (triangular ? std::min(c1, mid) : c1) - c0;
    const int lo = std::max(mid, clip.lo), hi = std::min(r1, clip.hi);
    if (w > 0 && lo < hi) clipped_product(lu, n, x, lo, hi, r0, mid, c0, c0 + w, pack, clip);
    lower_solve(lu, n, x, mid, r1, c0, c1, pack, triangular, clip);
    return;
  }
  for (int r = std::max(r0 + 1, clip.lo); r < std::min(r1, clip.hi); r++) {
    T* row = x + at(n, r, 0);
    for (int s = r0; s < r; s++) {
      const T l = lu[at(n, r, s)];
      const T* u = x + at(n, s, 0);
      sub_scaled(row, l, u, c0, triangular ? std::min(c1, s + 1) : c1);
    }
  }
}

/* Rows [r0, r1) of x over columns [c0, c1) become U^-1 of themselves, U the upper factor
   in lu on those rows and columns: in halves, the upper half first losing the lower
   half's product. */
template <class T>
void upper_solve(const T* lu, int n, T* x, int r0, int r1, int c0, int c1, T* pack) {
  if (r1 - r0 > qv::lu_leaf) {
    const int mid = split(r0, r1);
    upper_solve(lu, n, x, mid, r1, c0, c1, pack);
    sub_product(mid - r0, c1 - c0, r1 - mid, lu + at(n, r0, mid), n, x + at(n, mid, c0), n, x + at(n, r0, c0), n, pack);
    upper_solve(lu, n, x, r0, mid, c0, c1, pack);
    return;
  }
  for (int i = r1 - 1; i >= r0; i--) {
    T* row = x + at(n, i, 0);
    for (int s = i + 1; s < r1; s++) {
      const T u = lu[at(n, i, s)];
      const T* y = x + at(n, s, 0);
      sub_scaled(row, u, y, c0, c1);
    }
    const T d = lu[at(n, i, i)];
    for (int j = c0; j < c1; j++) row[j] /= d;
  }
}

/* A right part [mid, k1) that waits for its left part [k0, mid) to be factored: it
   takes rows [k0, mid) of U (lower_solve over the left part's L), then the update of
   its rows from mid on. What of that the threads that wait on a team have done ahead
   (look_ahead) is kept here; every thread keeps its own copy, all advanced alike. `up`
   is the next such part, of a node further up. */
struct Trail {
  int k0, mid, k1;
  Trail* up;
  int solved;                        // rows [k0, solved) of U are done
  int skipped = INT_MAX, depth = 0;  // rows from skipped on have had the products over [k0, k0 + depth)
  Clip rest() const { return {solved, mid, k0, skipped, depth}; }
  bool touched() const { return solved > k0 || depth > 0; }
};

/* Multiply-adds that the threads waiting on a team can do while it factors columns
   [b0, b1): each about ahead_pace times a member's share of the block's work (its rows
   times half its width squared), the members' column steps being short and meeting
   often where the waiting threads' products run at the kernel's pace. Work beyond it
   would keep the team waiting in turn. (Measured at 2000 and 4000 rows on 15 threads.) */
constexpr double ahead_pace = 4;

double ahead_budget(int n, int b0, int b1, int members, int waiting) {
  const double width = b1 - b0;
  return waiting * ahead_pace * (n - b0) * width * width / 2 / members;
}

/* What a trail does ahead while a block from column b0 on is factored, within the
   budget, which it spends: rows of U above b0, whose L and exchanges are then final;
   and, once b0 reaches the solve's second half (split(k0, mid)), the products over whole
   gemm_depth blocks of the first half, for every row from b0 on. Those come first in
   each such row's sums, in the solve's product and in the update alike, whatever row the
   later exchanges move it to, and the later products keep their blocks' bounds. */
Trail advanced(const Trail& trail, int n, int b0, double& budget) {
  Trail next = trail;
  const double width = trail.k1 - trail.mid;
  auto solve_cost = [&](int to) { return (to - trail.solved) * (trail.solved + to - 2.0 * trail.k0) / 2 * width; };
  int to = b0;
  while (to > trail.solved && solve_cost(to) > budget) to = std::max(trail.solved, to - qv::lu_leaf);
  next.solved = to;
  budget -= solve_cost(to);
  const int half = split(trail.k0, trail.mid);
  if (trail.depth > 0 || b0 < half) return next;
  int depth = std::min(half, next.solved) - trail.k0;
  depth = depth / qv::gemm_depth * qv::gemm_depth;
  while (depth > 0 && (n - b0) * width * depth > budget) depth -= qv::gemm_depth;
  if (depth > 0) {
    next.skipped = b0, next.depth = depth;
    budget -= (n - b0) * width * depth;
  }
  return next;
}

// The trails' states once they have looked ahead from b0 on, innermost first: as many
// as the recursion is deep, below log2 of the columns.
constexpr int kMostTrails = 32;

int advance_all(const Trail* trails, Trail* next, int n, int b0, double budget) {
  int count = 0;
  for (const Trail* trail = trails; trail && count < kMostTrails; trail = trail->up)
    next[count++] = advanced(*trail, n, b0, budget);
  return count;
}

/* The trails' work up to their next states, by the threads that wait while a team
   factors columns from b0 on. It reads only columns left of b0, final but for the
   exchanges of the steps from b0 on, which move whole rows and so commute with it; it
   writes only the trails' columns, which the team does not read. */
template <class T>
void look_ahead(Factoring<T>& f, qv::Crew& ahead, int g, int b0, const Trail* trails, const Trail* next, int count,
                T* pack) {
  auto moves = [](const Trail& from, const Trail& to) { return to.solved != from.solved || to.depth != from.depth; };
  int first = b0, i = 0;
  for (const Trail* trail = trails; i < count; trail = trail->up, i++)
    if (moves(*trail, next[i])) first = std::min(first, trail->k0);
  if (first == b0) return;
  // The L read below takes the exchanges so far, as the trails' columns do.
  catch_up(f, ahead, g, first, b0, b0);
  ahead.wait();
  i = 0;
  for (const Trail* trail = trails; i < count; trail = trail->up, i++) {
    if (!moves(*trail, next[i])) continue;
    int from, to;
    share(trail->mid, trail->k1, ahead, g, from, to);
    catch_up(f, ahead, g, trail->mid, trail->k1, b0);
    if (from >= to) continue;
    Clip rows = trail->rest();
    rows.hi = next[i].solved;
    lower_solve(f.a, f.n, f.a, trail->k0, trail->mid, from, to, pack, false, rows);
    if (next[i].depth > trail->depth)
      sub_product(f.n - b0, to - from, next[i].depth, f.at_(b0, trail->k0), f.n, f.at_(trail->k0, from), f.n,
                  f.at_(b0, from), f.n, pack);
  }
}

/* A stop leaves the columns that it never reached as the input's rows in the
   permutation's order, whether or not threads looked ahead on them: what a trail did
   is undone from the source. */
template <class T>
void restore(Factoring<T>& f, qv::Crew& crew, int t, const Trail& trail, int stopped) {
  if (!trail.touched()) return;
  int from, to;
  share(trail.mid, trail.k1, crew, t, from, to);
  for (int r = 0; r < f.n; r++)
    for (int j = from; j < to; j++) *f.at_(r, j) = static_cast<T>(f.source[at(f.n, f.perm[r], j)]);
  std::fill(f.seen + from, f.seen + to, stopped);
  crew.wait();
}

/* Columns [k0, k1) over rows k0 up, already updated for the columns left of k0:
   unblocked up to lu_leaf columns, else the left part (a multiple of lu_leaf columns,
   about half), the right part's rows of U and its update (one product over the left
   part's width), and the right part. The rows of U go by each thread's columns, which
   first take the left part's exchanges; so does the update where the right part is
   wide enough for every thread to have a block of columns, and otherwise by rows, after
   a barrier. Columns [k0, k1) have taken the exchanges of the steps before k0; on
   return, the left part's columns may still lack those of the right part's steps,
   taken where a caller next reads them whole, or at the end. `trails` are the right
   parts waiting on this one, innermost first. */
template <class T>
int factor_columns(Factoring<T>& f, qv::Crew& crew, int t, int k0, int k1, Trail* trails);

/* Columns [k0, k1) in double whose steps cost less than the whole crew's barriers: by a
   team of the crew (team_size), the rest waiting at its end, and meanwhile looking
   ahead where the input is there to restore from. False where the team would be the
   whole crew. */
template <class T>
bool factor_by_team(Factoring<T>& f, qv::Crew& crew, int t, int k0, int k1, Trail* trails, int& stopped) {
  // A team forms none of its own: its members' waits would mix with theirs.
  if (!std::is_same_v<T, double> || crew.size == 1 || crew.sync == &f.team_barrier) return false;
  qv::Crew team = crew.team(team_size(crew, f.n, k0, k1), f.team_barrier);
  if (team.size == crew.size) return false;
  const int waiting = crew.size - team.size;
  Trail next[kMostTrails];
  const int count = f.source ? advance_all(trails, next, f.n, k0, ahead_budget(f.n, k0, k1, team.size, waiting)) : 0;
  if (t < team.size) {
    const int s = factor_columns(f, team, t, k0, k1, trails);
    if (t == 0) f.team_stopped = s;
  } else if (count > 0) {
    qv::Crew ahead{waiting, waiting > 1 ? &f.ahead_barrier : nullptr};
    look_ahead(f, ahead, t - team.size, k0, trails, next, count, f.pack + t * qv::lu_pack_count<T>(f.n));
  }
  Trail* trail = trails;
  for (int i = 0; i < count; i++, trail = trail->up) *trail = next[i];
  crew.wait();
  stopped = f.team_stopped;
  return true;
}

template <class T>
int factor_columns(Factoring<T>& f, qv::Crew& crew, int t, int k0, int k1, Trail* trails) {
  if (int stopped = -1; factor_by_team(f, crew, t, k0, k1, trails, stopped)) return stopped;
  if (k1 - k0 <= qv::lu_leaf) {
    if constexpr (std::is_same_v<T, double>)
      if (crew.size > 1) return factor_panel_shared(f, crew, t, k0, k1);
    if (t == 0) {
      f.stopped = factor_panel(f.a, f.n, k0, k1, k0, k1, f.perm, f.pivots, f.info, f.largest);
      std::fill(f.seen + k0, f.seen + k1, f.stopped >= 0 ? f.stopped : k1);
    }
    crew.wait();
    return f.stopped;
  }
  const int mid = split(k0, k1);
  Trail trail{k0, mid, k1, trails, k0};
  const int stopped = factor_columns(f, crew, t, k0, mid, &trail);
  if (stopped >= 0) {
    restore(f, crew, t, trail, stopped);
    return stopped;
  }
  // The left part's L, read whole below, takes the exchanges of its right part's steps.
  if (mid - k0 > qv::lu_leaf) {
    catch_up(f, crew, t, k0, mid, mid);
    crew.wait();
  }
  T* pack = f.pack + t * qv::lu_pack_count<T>(f.n);
  int from, to;
  share(mid, k1, crew, t, from, to);
  catch_up(f, crew, t, mid, k1, mid);
  if (from < to) lower_solve(f.a, f.n, f.a, k0, mid, from, to, pack, false, trail.rest());
  // The products' first columns that were subtracted ahead are left out (advanced).
  const int n = f.n, s0 = k0 + trail.depth;
  if (k1 - mid >= qv::lu_panel * crew.size) {
    if (from < to)
      sub_product(n - mid, to - from, mid - s0, f.at_(mid, s0), n, f.at_(s0, from), n, f.at_(mid, from), n, pack);
  } else {
    crew.wait();
    share(mid, n, crew, t, from, to);
    if (from < to)
      sub_product(to - from, k1 - mid, mid - s0, f.at_(from, s0), n, f.at_(s0, mid), n, f.at_(from, mid), n, pack);
  }
  crew.wait();
  return factor_columns(f, crew, t, mid, k1, trails);
}

/* Columns [c0, c1) of U^-1 L^-1 from complete factors into x (n x n, in T): Z = L^-1,
   then X = U^-1 Z in place. Each column's values depend on no other's, so the columns
   may be shared out. */
template <class T>
void invert_factors(const T* lu, int n, T* x, T* pack, int c0, int c1) {
  for (int i = 0; i < n; i++) {
    std::fill(x + at(n, i, c0), x + at(n, i, c1), T(0));
    if (i >= c0 && i < c1) x[at(n, i, i)] = 1;
  }
  lower_solve(lu, n, x, 0, n, c0, c1, pack, true);
  upper_solve(lu, n, x, 0, n, c0, c1, pack);
}

// The same over a crew of up to `lanes` threads, each with its share of the columns.
template <class T>
void invert_factors(const T* lu, int n, T* x, T* pack, int lanes) {
  qv::run_crew(lanes, [&](qv::Crew& crew, int t) {
    int from, to;
    share(0, n, crew, t, from, to);
    if (from < to) invert_factors(lu, n, x, pack + t * qv::lu_pack_count<T>(n), from, to);
  });
}

// max |a| over rows [from, to), from the diagonal on where upper: as fmax, a NaN is
// passed over, so the blocks of rows can be taken in any order.
template <class T>
T top_of_rows(const T* a, int n, int from, int to, bool upper) {
  T top = 0;
  for (int i = from; i < to; i++)
    for (int j = upper ? i : 0; j < n; j++) {
      const T v = magnitude(a[at(n, i, j)]);
      if (v > top) top = v;
    }
  return top;
}

// The same over whole rows, telling also whether every element there is finite: the
// callers' own pass for that was a serial read of the whole matrix.
template <class T>
T scan_rows(const T* a, int n, int from, int to, bool& finite) {
  T top = 0;
  bool wild = false;
  for (int i = from; i < to; i++)
    for (int j = 0; j < n; j++) {
      const T v = magnitude(a[at(n, i, j)]);
      if (v > top) top = v;
      wild |= !(v <= std::numeric_limits<T>::max());
    }
  finite = !wild;
  return top;
}

// The same over the upper part of columns [from, to).
template <class T>
T top_of_columns(const T* a, int n, int from, int to) {
  T top = 0;
  for (int i = 0; i < std::min(n, to); i++)
    for (int j = std::max(from, i); j < to; j++) {
      const T v = magnitude(a[at(n, i, j)]);
      if (v > top) top = v;
    }
  return top;
}

template <class T>
T top_of(const T* tops, int size) {
  T top = 0;
  for (int s = 0; s < size; s++)
    if (tops[s] > top) top = tops[s];
  return top;
}

// max |U| / largest: the growth of complete factors.
template <class T>
double growth_of(T top, T largest) {
  return largest > 0 ? static_cast<double>(top / largest) : 0.0;
}

template <class T>
void start_info(int n, int* perm, qv::LuInfo* info, T largest) {
  info->smallest_ratio = largest > 0 ? 1.0 : 0.0;
  info->odd = false;
  info->stopped_at = 0;
  info->growth = 0;
  for (int r = 0; r < n; r++) perm[r] = r;
}

template <class T>
T start(T* a, int n, int* perm, qv::LuInfo* info) {
  const T largest = top_of_rows(a, n, 0, n, false);
  start_info(n, perm, info, largest);
  return largest;
}

}  // namespace

void qv::lu_set_work_per_thread(double work) { work_per_thread = work > 0 ? work : lu_default_work_per_thread; }

void qv::lu_set_panel_rows(int rows) { panel_rows = rows > 0 ? rows : lu_default_panel_rows; }

/* The passes over the whole block (the copy of the source with its first touch of the
   pages, the largest element, the growth) go over the same crew as the factorisation:
   serial, they left the rest of the crew idle. Maxima are the same in any order. The
   last exchanges go to each thread's columns, and the growth is taken over the same
   columns, with no barrier between. */
template <class T>
int qv::lu_factor(T* a, int n, int* perm, int* steps, LuInfo* info, T* pack, int lanes, const double* source) {
  Factoring<T> f{a, n, perm, steps, steps + n, info, 0, pack, -1, {}, {}, -1, source, {}};
  T tops[kMostThreads];
  bool finite[kMostThreads];
  int stopped = -1, size = 1;
  qv::run_crew(lanes, [&](qv::Crew& crew, int t) {
    int from, to;
    qv::crew_rows(0, n, t, crew.size, from, to);
    if (source) std::copy(source + at(n, from, 0), source + at(n, to, 0), a + at(n, from, 0));
    tops[t] = scan_rows(a, n, from, to, finite[t]);
    crew.wait();
    if (t == 0) {
      size = crew.size;
      f.largest = top_of(tops, size);
      start_info(n, perm, info, f.largest);
      info->finite = std::all_of(finite, finite + size, [](bool b) { return b; });
      std::fill(f.seen, f.seen + n, 0);
    }
    crew.wait();
    const int s = factor_columns(f, crew, t, 0, n, nullptr);
    if (t == 0) stopped = s;
    catch_up(f, crew, t, 0, n, s >= 0 ? s : n);
    share(0, n, crew, t, from, to);
    if (s < 0) tops[t] = top_of_columns(a, n, from, to);
  });
  if (stopped < 0) info->growth = growth_of(top_of(tops, size), f.largest);
  return stopped;
}

int qv::lu_factor_complete(long double* a, int n, int* perm, int* cols, LuInfo* info) {
  const long double largest = start(a, n, perm, info);
  for (int c = 0; c < n; c++) cols[c] = c;
  for (int c = 0; c < n; c++) {
    int p = c, q = c;
    for (int r = c; r < n; r++)
      for (int j = c; j < n; j++)
        if (std::fabs(a[at(n, r, j)]) > std::fabs(a[at(n, p, q)])) p = r, q = j;
    if (q != c) {
      for (int r = 0; r < n; r++) std::swap(a[at(n, r, q)], a[at(n, r, c)]);
      std::swap(cols[q], cols[c]);
      info->odd = !info->odd;
    }
    // The column now holds the largest remaining element at row p: partial pivoting's
    // step on it picks the same row.
    const int stopped = factor_panel(a, n, c, c + 1, 0, n, perm, static_cast<int*>(nullptr), info, largest);
    if (stopped >= 0) return stopped;
    for (int r = c + 1; r < n; r++) {
      long double* row = a + at(n, r, 0);
      const long double l = row[c];
      if (l == 0) continue;
      const long double* u = a + at(n, c, 0);
      sub_scaled(row, l, u, c + 1, n);
    }
  }
  info->growth = growth_of(top_of_rows(a, n, 0, n, true), largest);
  return -1;
}

template <class T>
double qv::lu_det(const T* lu, int n, bool odd) {
  long double m = odd ? -1.0L : 1.0L;
  long long e = 0;
  for (int k = 0; k < n; k++) {
    int ex;
    m = std::frexp(m * lu[at(n, k, k)], &ex);
    e += ex;
  }
  // Past the extended range either way the double result is an infinity or a zero.
  e = std::max(-20000ll, std::min(20000ll, e));
  return static_cast<double>(std::ldexp(m, static_cast<int>(e)));
}

void qv::lu_inverse_columns(const long double* lu, int n, const int* perm, double* x, long double* y) {
  for (int c = 0; c < n; c++) {
    // Column c of A^-1 = U^-1 L^-1 P: P's column c is the unit vector at the row r with
    // perm[r] = c; L^-1 leaves the rows above r zero.
    int r = 0;
    while (perm[r] != c) r++;
    for (int i = 0; i < n; i++) {
      long double s = i == r ? 1.0L : 0.0L;
      for (int j = r; j < i; j++) s -= lu[at(n, i, j)] * y[j];
      y[i] = i < r ? 0.0L : s;
    }
    for (int i = n - 1; i >= 0; i--) {
      long double s = y[i];
      for (int j = i + 1; j < n; j++) s -= lu[at(n, i, j)] * y[j];
      y[i] = s / lu[at(n, i, i)];
    }
    for (int i = 0; i < n; i++) x[at(n, i, c)] = static_cast<double>(y[i]);
  }
}

void qv::lu_inverse(double* lu, int n, const int* perm, double* x, double* pack, int lanes) {
  invert_factors(lu, n, x, pack, lanes);
  // A^-1 = X P: column perm[r] of the inverse is column r of X.
  double* scratch = lu;
  for (int i = 0; i < n; i++) {
    double* row = x + at(n, i, 0);
    for (int r = 0; r < n; r++) scratch[perm[r]] = row[r];
    std::copy(scratch, scratch + n, row);
  }
}

template <class T>
bool qv::lu_inverse_blocked(const T* lu, int n, const int* perm, double* x, T* pack, int lanes) {
  auto* ext_x = static_cast<T*>(qv_zalloc(static_cast<long long>(n) * n, sizeof(T)));
  if (!ext_x) return false;
  invert_factors(lu, n, ext_x, pack, lanes);
  for (int i = 0; i < n; i++)
    for (int r = 0; r < n; r++) x[at(n, i, perm[r])] = static_cast<double>(ext_x[at(n, i, r)]);
  std::free(ext_x);
  return true;
}

namespace {

// Elements of T that hold the factors, then the lanes' packing space, then the two
// permutations and lu_factor's steps; the factors' count goes first so that the heap
// sees any overflow.
template <class T>
long long block_count(int n, int lanes) {
  const long long ints = 4ll * n * static_cast<long long>(sizeof(int)), unit = sizeof(T);
  return static_cast<long long>(n) * n + lanes * qv::lu_pack_count<T>(n) + (ints + unit - 1) / unit;
}

// Lanes worth having for the factorisation's trailing products, about n^3 / 3 steps.
int lanes_for(int n) {
  const double work = static_cast<double>(n) * n * n / 3;
  return std::max(1, std::min({qv::threads_allowed(), n / 8, static_cast<int>(std::min(1e6, work / work_per_thread))}));
}

}  // namespace

template <class T>
qv::LuBlock<T>::LuBlock(int size)
    : n(size),
      lanes(lanes_for(size)),
      lu(static_cast<T*>(take_spare(block_count<T>(size, lanes), sizeof(T)))),
      pack(nullptr),
      perm(nullptr),
      cols(nullptr) {
  if (!lu) return;
  prefer_huge_pages(lu, block_count<T>(size, lanes) * static_cast<long long>(sizeof(T)));
  pack = lu + static_cast<long long>(n) * n;
  perm = reinterpret_cast<int*>(pack + lanes * lu_pack_count<T>(n));
  cols = perm + n;
  for (int c = 0; c < n; c++) cols[c] = c;
}

template <class T>
qv::LuBlock<T>::~LuBlock() {
  give_spare(lu, block_count<T>(n, lanes), sizeof(T));
}

template <class T>
int qv::LuBlock<T>::factor(const double* matr) {
  for (int c = 0; c < n; c++) cols[c] = c;
  return lu_factor(lu, n, perm, cols + n, &info, pack, lanes, matr);
}

template <>
int qv::LuBlock<long double>::factor_complete(const double* matr) {
  std::copy(matr, matr + static_cast<long long>(n) * n, lu);
  return lu_factor_complete(lu, n, perm, cols, &info);
}

template <class T>
bool qv::LuBlock<T>::inverse(double* x) {
  if constexpr (std::is_same_v<T, double>)
    lu_inverse(lu, n, perm, x, pack, lanes);
  else if (!lu_inverse_blocked(lu, n, perm, x, pack, lanes))
    return false;
  // Factors of A Q give Q^-1 A^-1: row c of theirs is row cols[c] of A's. Moved by
  // exchanges along the cycles, which leaves cols the identity.
  for (int c = 0; c < n; c++)
    while (cols[c] != c) {
      const int d = cols[c];
      std::swap_ranges(x + at(n, c, 0), x + at(n, c, n), x + at(n, d, 0));
      std::swap(cols[c], cols[d]);
    }
  return true;
}

template int qv::lu_factor<double>(double*, int, int*, int*, LuInfo*, double*, int, const double*);
template int qv::lu_factor<qv::dd>(dd*, int, int*, int*, LuInfo*, dd*, int, const double*);
template int qv::lu_factor<long double>(long double*, int, int*, int*, LuInfo*, long double*, int, const double*);
template double qv::lu_det<double>(const double*, int, bool);
template double qv::lu_det<long double>(const long double*, int, bool);
template bool qv::lu_inverse_blocked<qv::dd>(const dd*, int, const int*, double*, dd*, int);
template bool qv::lu_inverse_blocked<long double>(const long double*, int, const int*, double*, long double*, int);
template class qv::LuBlock<double>;
template class qv::LuBlock<qv::dd>;
template class qv::LuBlock<long double>;
