#include "lu_factoring.h"

#include <algorithm>

using namespace qv::lu_detail;

/* Multiply-adds that the threads waiting on a team can do while it factors columns
   [b0, b1): each about ahead_pace times a member's share of the block's work (its rows
   times half its width squared), the members' column steps being short and meeting
   often where the waiting threads' products run at the kernel's pace. Work beyond it
   would keep the team waiting in turn. (Measured at 2000 and 4000 rows on 15 threads.) */
constexpr double ahead_pace = 4;

double qv::lu_detail::ahead_budget(int n, int b0, int b1, int members, int waiting) {
  const double width = b1 - b0;
  return waiting * ahead_pace * (n - b0) * width * width / 2 / members;
}

namespace {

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

}  // namespace

int qv::lu_detail::advance_all(const Trail* trails, Trail* next, int n, int b0, double budget) {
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
void qv::lu_detail::look_ahead(Factoring<T>& f, qv::Crew& ahead, int g, int b0, const Trail* trails, const Trail* next,
                               int count, T* pack) {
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
void qv::lu_detail::restore(Factoring<T>& f, qv::Crew& crew, int t, const Trail& trail, int stopped) {
  if (!trail.touched()) return;
  int from, to;
  share(trail.mid, trail.k1, crew, t, from, to);
  for (int r = 0; r < f.n; r++)
    for (int j = from; j < to; j++) *f.at_(r, j) = static_cast<T>(f.source[at(f.n, f.perm[r], j)]);
  std::fill(f.seen + from, f.seen + to, stopped);
  crew.wait();
}

template void qv::lu_detail::look_ahead<double>(Factoring<double>&, qv::Crew&, int, int, const Trail*, const Trail*,
                                                int, double*);
template void qv::lu_detail::look_ahead<long double>(Factoring<long double>&, qv::Crew&, int, int, const Trail*,
                                                     const Trail*, int, long double*);
template void qv::lu_detail::look_ahead<qv::dd>(Factoring<qv::dd>&, qv::Crew&, int, int, const Trail*, const Trail*,
                                                int, qv::dd*);
template void qv::lu_detail::restore<qv::dd>(Factoring<qv::dd>&, qv::Crew&, int, const Trail&, int);
template void qv::lu_detail::restore<double>(Factoring<double>&, qv::Crew&, int, const Trail&, int);
template void qv::lu_detail::restore<long double>(Factoring<long double>&, qv::Crew&, int, const Trail&, int);
