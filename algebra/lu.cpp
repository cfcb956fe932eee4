#include "lu.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "crew.h"
#include "lu_factoring.h"

using namespace qv::lu_detail;

namespace {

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

// In double-double, the panel by columns a vector of rows at a time where the
// processor has AVX-512 (lu_dd.cpp), with the bits of the steps above.
int factor_panel(qv::dd* a, int n, int k0, int k1, int x0, int x1, int* perm, int* pivots, qv::LuInfo* info,
                 qv::dd largest) {
  int stopped = -1;
  if (x0 == k0 && x1 == k1 && qv::dd_factor_panel(a, n, k0, k1, perm, pivots, info, largest, stopped)) return stopped;
  return factor_panel<qv::dd>(a, n, k0, k1, x0, x1, perm, pivots, info, largest);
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
   whole crew. (In double-double, teams for blocks wider than a panel measured no
   faster at 500 and 1000 rows than the whole crew.) */
template <class T>
bool factor_by_team(Factoring<T>& f, qv::Crew& crew, int t, int k0, int k1, Trail* trails, int& stopped) {
  // A team forms none of its own: its members' waits would mix with theirs.
  if (!std::is_same_v<T, double> || crew.size == 1 || crew.sync == &f.team_barrier) return false;
  qv::Crew team = crew.team(team_size<double>(crew, f.n, k0, k1), f.team_barrier);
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
    // In double-double a team of one is thread 0's panel by columns, the faster layout.
    if constexpr (std::is_same_v<T, double>)
      if (crew.size > 1) return factor_panel_shared(f, crew, t, k0, k1);
    if constexpr (std::is_same_v<T, qv::dd>)
      if (crew.size > 1 && team_size<T>(crew, f.n, k0, k1) > 1) return factor_panel_shared(f, crew, t, k0, k1);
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

template int qv::lu_factor<double>(double*, int, int*, int*, LuInfo*, double*, int, const double*);
template int qv::lu_factor<qv::dd>(dd*, int, int*, int*, LuInfo*, dd*, int, const double*);
template int qv::lu_factor<long double>(long double*, int, int*, int*, LuInfo*, long double*, int, const double*);
template double qv::lu_det<double>(const double*, int, bool);
template double qv::lu_det<long double>(const long double*, int, bool);
