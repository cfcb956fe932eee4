#include "lu_factoring.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <type_traits>
#include <utility>

#include "crew.h"

using namespace qv::lu_detail;

namespace {

int panel_rows = qv::lu_default_panel_rows;

/* Thread t's candidate row among rows [from, to) for column c's pivot, by factor_panel's
   rule: the first of largest magnitude, where a search from row c keeps a NaN at c and
   passes over any other. A search that starts below c has no c to keep, so it begins at
   its first number. Folded in row order, the candidates give factor_panel's pivot. The
   rows are offered in order, so that the search can go with the pass that updates them. */
template <class T>
struct Search {
  int c, row = -1;
  T top = 0;
  void offer(int r, T v) {
    if (row < 0 ? r == c || !is_nan(v) : magnitude(v) > top) row = r, top = magnitude(v);
  }
};

template <class T>
int candidate(const T* a, int n, int c, int from, int to) {
  Search<T> search{c};
  for (int r = std::max(from, c); r < to; r++) search.offer(r, a[at(n, r, c)]);
  return search.row;
}

template <class T>
const Candidate<T>* pivot_of(const Candidate<T>* candidates, int size) {
  const Candidate<T>* best = nullptr;
  for (int s = 0; s < size; s++)
    if (candidates[s].row >= 0 && (!best || magnitude(candidates[s].value) > magnitude(best->value)))
      best = candidates + s;
  return best;
}

/* Posts thread t's candidate for column c and waits for those of the team's `size`
   members: each watches the others' posts, where a barrier had every member meet on one
   count, and the wait for a column was most of a narrow panel's step. A member can be
   at most one column ahead of another (it waits for all of its column's posts), so the
   posts of two columns, by parity, are never overwritten while read. */
template <class T>
void post_and_gather(Candidate<T>* posted, int size, int t, int c) {
  posted[t].column.store(c + 1, std::memory_order_release);
  for (int s = 0; s < size; s++)
    if (s != t) qv::await([&] { return posted[s].column.load(std::memory_order_acquire) == c + 1; });
}

}  // namespace

/* Threads of the crew that factor columns [k0, k1) over rows k0 up. A narrow panel's
   column step, or a narrow block's, is a few microseconds of work on these rows, less
   than the whole crew's barrier costs: each member takes panel_rows rows, or the work of
   updating panel_rows rows over team_cols columns at that depth, whichever gives more
   members; the rest wait at the end. (Measured at 2000 and 4000 rows on 15 threads.)
   A double-double element's step costs several times a double's, and its members take
   element_cost times fewer rows (4, 8 and 16 measured alike at 500 and 1000 rows). */
constexpr double team_cols = 256;

template <class T>
constexpr int element_cost = 1;
template <>
constexpr int element_cost<qv::dd> = 8;

template <class T>
int qv::lu_detail::team_size(const qv::Crew& crew, int n, int k0, int k1) {
  const double rows = n - k0, width = k1 - k0, per = std::max(1, panel_rows / element_cost<T>);
  const double members = std::max(rows / per, rows * width * width / (per * team_cols * team_cols));
  return static_cast<int>(std::max(1.0, std::min<double>(crew.size, members)));
}

namespace {

// A member's rows [from, to) of the panel [k0, k1) where they lie, in the block.
template <class T>
struct BlockRows {
  T* a;
  int n, k0, k1, from, to;
  T value(int r, int c) const { return a[at(n, r, c)]; }
  void read(int r, T* part) const { std::copy(a + at(n, r, k0), a + at(n, r, k1), part); }
  void write(int r, const T* part) { std::copy(part, part + (k1 - k0), a + at(n, r, k0)); }
  int candidate(int c) const { return ::candidate(a, n, c, from, to); }

  // Rows below c take their multipliers and the update by the pivot's row; returns the
  // next column's candidate, the search going with the update in one pass over the
  // rows. In double-double the multipliers come first, each row's quotient a long chain
  // of its own, as factor_panel has them.
  int eliminate(int c, T pivot, const T* part) {
    const int width = k1 - k0, below = std::max(from, c + 1);
    if constexpr (std::is_same_v<T, qv::dd>)
      for (int r = below; r < to; r++) a[at(n, r, c)] = quotient(a[at(n, r, c)], pivot);
    Search<T> search{c + 1};
    for (int r = below; r < to; r++) {
      T* row = a + at(n, r, k0);
      T l;
      if constexpr (std::is_same_v<T, qv::dd>)
        l = row[c - k0];
      else
        l = row[c - k0] /= pivot;
      if (l != T(0)) sub_scaled(row, l, part, c + 1 - k0, width);
      if (c + 1 < k1) search.offer(r, row[c + 1 - k0]);
    }
    return search.row;
  }
};

// The same rows of a double-double panel laid out by columns (lu_dd.h), a vector of rows
// at a time.
struct StripRows {
  qv::DdRows s;
  qv::dd value(int r, int c) const { return s.at(r, c); }
  void read(int r, qv::dd* part) const { qv::dd_rows_read(s, r, part); }
  void write(int r, const qv::dd* part) { qv::dd_rows_write(s, r, part); }
  int candidate(int c) const {
    Search<qv::dd> search{c};
    for (int r = std::max(s.from, c); r < s.to; r++) search.offer(r, s.at(r, c));
    return search.row;
  }
  int eliminate(int c, qv::dd pivot, const qv::dd* part) {
    qv::dd_rows_eliminate(s, c, pivot, part);
    return c + 1 < s.k1 ? candidate(c + 1) : -1;
  }
};

/* The shared panel's steps for one member over its rows, returning the column where the
   factorisation stopped or -1. */
template <class T, class Rows>
int share_panel(Factoring<T>& f, Rows& rows, int members, int t, int from, int to, int k0, int k1) {
  int next = rows.candidate(k0);
  for (int c = k0; c < k1; c++) {
    Candidate<T>* posted = f.candidates[c % 2];
    Candidate<T>& mine = posted[t];
    mine.row = next;
    if (mine.row >= 0) {
      mine.value = rows.value(mine.row, c);
      rows.read(mine.row, mine.part);
    }
    if (from <= c && c < to) rows.read(c, mine.diagonal_part);
    post_and_gather(posted, members, t, c);
    int first = 0;
    while (posted[first].row < 0) first++;
    const Candidate<T>* pivot = pivot_of(posted, members);
    if (!(magnitude(pivot->value) > T(0))) {
      if (t == 0) f.info->stopped_at = static_cast<double>(pivot->value);
      return c;
    }
    const int p = pivot->row;
    if (t == 0) {
      f.pivots[c] = p;
      f.info->smallest_ratio =
          std::fmin(f.info->smallest_ratio, static_cast<double>(magnitude(pivot->value) / f.largest));
      if (p != c) {
        std::swap(f.perm[p], f.perm[c]);
        f.info->odd = !f.info->odd;
      }
    }
    if (p != c) {
      // The first member with a candidate is the one that holds row c.
      if (from <= c && c < to) rows.write(c, pivot->part);
      if (from <= p && p < to) rows.write(p, posted[first].diagonal_part);
    }
    next = rows.eliminate(c, pivot->value, pivot->part);
  }
  return -1;
}

}  // namespace

/* factor_panel over a team of the crew (team_size), with its bits: each member searches
   and updates its own block of the rows, and thread 0 keeps the record. Each column,
   each member posts its candidate with a copy of its part of the panel and gathers the
   others', so that the two rows' holders exchange them and every member updates from
   the copy. The narrow panel was the threaded factorisation's serial part, the larger
   for being read from the caches of the threads that had just updated it. In
   double-double with AVX-512 each member lays its rows out by columns for the panel's
   steps, as one thread does the whole panel, and gives them back at the end. */
template <class T>
int qv::lu_detail::factor_panel_shared(Factoring<T>& f, qv::Crew& crew, int t, int k0, int k1) {
  const int n = f.n;
  const int members = team_size<T>(crew, n, k0, k1);
  if (t < members) {
    int from, to, stopped = -1;
    qv::crew_rows(k0, n, t, members, from, to);
    BlockRows<T> block{f.a, n, k0, k1, from, to};
    if constexpr (std::is_same_v<T, qv::dd>) {
      StripRows strip{};
      if (qv::dd_rows_take(f.a, n, k0, k1, from, to, strip.s)) {
        stopped = share_panel(f, strip, members, t, from, to, k0, k1);
        qv::dd_rows_give(f.a, n, strip.s);
      } else {
        stopped = share_panel(f, block, members, t, from, to, k0, k1);
      }
    } else {
      stopped = share_panel(f, block, members, t, from, to, k0, k1);
    }
    if (t == 0) {
      f.stopped = stopped;
      std::fill(f.seen + k0, f.seen + k1, stopped >= 0 ? stopped : k1);
    }
  }
  crew.wait();
  return f.stopped;
}

template int qv::lu_detail::team_size<double>(const qv::Crew&, int, int, int);
template int qv::lu_detail::team_size<qv::dd>(const qv::Crew&, int, int, int);
template int qv::lu_detail::factor_panel_shared<double>(Factoring<double>&, qv::Crew&, int, int, int);
template int qv::lu_detail::factor_panel_shared<qv::dd>(Factoring<qv::dd>&, qv::Crew&, int, int, int);

void qv::lu_set_panel_rows(int rows) { panel_rows = rows > 0 ? rows : lu_default_panel_rows; }
