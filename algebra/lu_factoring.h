/* What the dense LU's files share: the block's indexing, the unblocked steps' loop, the
   products, the threads' shares, the state of the recursive factorisation and the
   exchanges it leaves to the columns; and what each file gives the others. lu.cpp is the
   factorisation (the unblocked steps, the recursion over the crew, the entries),
   lu_panel.cpp the team for narrow panels and blocks and the panel it shares,
   lu_ahead.cpp the look-ahead of the threads that wait on a team, lu_solve.cpp the
   triangular solves and the inverses from factors, lu_product.cpp the extended product,
   lu_block.cpp LuBlock. Internal to the LU. */
#ifndef QUORVEL_LU_FACTORING_H
#define QUORVEL_LU_FACTORING_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "crew.h"
#include "gemm.h"
#include "lu.h"
#include "lu_dd.h"

namespace qv::lu_detail {

inline long long at(long long ld, long long i, long long j) { return ld * i + j; }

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

inline qv::dd quotient(qv::dd x, qv::dd y) { return qv::dd_quotient(x, y); }

template <class T>
bool is_nan(T x) {
  return std::isnan(x);
}

inline bool is_nan(qv::dd x) { return std::isnan(x.hi); }

// row[from, to) -= l u[from, to): the unblocked steps' one loop. In double it takes the
// widest vectors the processor has, asked on each call (an ifunc resolver would run
// before the sanitizers' runtime); element by element, so the bits are the same.
template <class T>
void sub_scaled_plain(T* row, T l, const T* u, int from, int to) {
  for (int j = from; j < to; j++) row[j] -= l * u[j];
}

inline __attribute__((target("avx512f"))) void sub_scaled_wide(double* row, double l, const double* u, int from,
                                                               int to) {
  for (int j = from; j < to; j++) row[j] -= l * u[j];
}

inline void sub_scaled(double* row, double l, const double* u, int from, int to) {
  if (to - from >= 8 && __builtin_cpu_supports("avx512f"))
    sub_scaled_wide(row, l, u, from, to);
  else
    sub_scaled_plain(row, l, u, from, to);
}

inline void sub_scaled(long double* row, long double l, const long double* u, int from, int to) {
  sub_scaled_plain(row, l, u, from, to);
}

inline void sub_scaled(qv::dd* row, qv::dd l, const qv::dd* u, int from, int to) {
  qv::dd_sub_scaled(row, l, u, from, to);
}

// C -= A B for row-major blocks (A m x k, B k x w), pack as for lu_factor: in extended
// precision by lu_product.cpp, in double-double by lu_dd.cpp; gemm_sub's form in double.
void sub_product(int m, int w, int k, const long double* a, long long lda, const long double* b, long long ldb,
                 long double* c, long long ldc, long double* pack);

inline void sub_product(int m, int w, int k, const double* a, long long lda, const double* b, long long ldb, double* c,
                        long long ldc, double* pack) {
  qv::gemm_sub(m, w, k, a, lda, b, ldb, c, ldc, pack);
}

inline void sub_product(int m, int w, int k, const qv::dd* a, long long lda, const qv::dd* b, long long ldb, qv::dd* c,
                        long long ldc, qv::dd* pack) {
  qv::dd_sub_product(m, w, k, a, lda, b, ldb, c, ldc, pack);
}

// Thread t's share [from, to) of columns [c0, c1), in multiples of the product's tile.
inline void share(int c0, int c1, const qv::Crew& crew, int t, int& from, int& to) {
  const int per = ((c1 - c0 + crew.size - 1) / crew.size + 7) / 8 * 8;
  from = std::min(c1, c0 + per * t);
  to = std::min(c1, from + per);
}

// The halves of the recursions, a multiple of lu_leaf about half of [r0, r1).
inline int split(int r0, int r1) { return r0 + std::max(qv::lu_leaf, (r1 - r0) / 2 / qv::lu_leaf * qv::lu_leaf); }

// A thread's candidate for a column's pivot: the element, its row (-1: none) and the
// row's part in the panel; from the thread that holds the column's diagonal also that
// row's part; and, stored last, the column it is for (plus one), on the line that the
// others read first.
template <class T>
struct alignas(64) Candidate {
  T value;
  int row;
  std::atomic<int> column{0};
  T part[qv::lu_leaf], diagonal_part[qv::lu_leaf];
};

/* What the recursive factorisation shares: the block, its permutation, what it learns,
   and each thread's product space. Every thread of the crew runs the same recursion;
   the panels are factored by thread 0 while the others wait (by a team of them: in
   double-double the narrow panels, in double also narrow blocks, the rest looking
   ahead: look_ahead), and between them each thread updates its own share of the
   columns, so that no element's sums depend on the split. A panel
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
  int stopped;                                   // thread 0's panel result, read by all after the barrier
  Candidate<T> candidates[2][qv::kMostThreads];  // by the column's parity: read while the next are written
  qv::Barrier team_barrier;                      // factor_by_team's
  int team_stopped;                              // its result, by thread 0, read by all after it
  const double* source;                          // the input, where given: what a stop restores
  qv::Barrier ahead_barrier;                     // the threads that wait on a team look ahead

  T* at_(int i, int j) const { return a + at(n, i, j); }
};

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

// The team that factors narrow panels in double and double-double (and narrow blocks in
// double), and the panel it shares (lu_panel.cpp): the team's size for columns [k0, k1),
// and their factorisation by it, returning the column where it stopped or -1, as
// factor_panel does.
template <class T>
int team_size(const qv::Crew& crew, int n, int k0, int k1);
template <class T>
int factor_panel_shared(Factoring<T>& f, qv::Crew& crew, int t, int k0, int k1);

/* The rows that a lower_solve does, for a factorisation's rows of U done in pieces
   (look_ahead): [lo, hi); and from row `skipped` on, its products over the columns from
   `first` leave out the first `depth` of them, subtracted before. Rows split so, and
   products split at their gemm_depth blocks, keep each element's sums as they were. */
struct Clip {
  int lo = 0, hi = INT_MAX, first = -1, skipped = INT_MAX, depth = 0;
};

// Rows [r0, r1) of x over columns [c0, c1) become L^-1 of themselves (lu_solve.cpp).
template <class T>
void lower_solve(const T* lu, int n, T* x, int r0, int r1, int c0, int c1, T* pack, bool triangular,
                 const Clip& clip = Clip{});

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

// The trails' states once they have looked ahead from b0 on, innermost first: as many
// as the recursion is deep, below log2 of the columns.
constexpr int kMostTrails = 32;

// The look-ahead of the threads that wait on a team (lu_ahead.cpp): the work they may do
// while it factors columns [b0, b1), the trails' states once they have done it, the work
// itself, and what a stop undoes of it.
double ahead_budget(int n, int b0, int b1, int members, int waiting);
int advance_all(const Trail* trails, Trail* next, int n, int b0, double budget);
template <class T>
void look_ahead(Factoring<T>& f, qv::Crew& ahead, int g, int b0, const Trail* trails, const Trail* next, int count,
                T* pack);
template <class T>
void restore(Factoring<T>& f, qv::Crew& crew, int t, const Trail& trail, int stopped);

}  // namespace qv::lu_detail

#endif
