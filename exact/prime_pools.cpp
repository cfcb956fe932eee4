#include "prime_pools.h"

#include <algorithm>
#include <cassert>

#include "crew.h"

int qv::rank_mod_small(ResidueSource& src, long long p, float* w, double* panel, int* rows, int* cols) {
  const int n = src.n, m = src.m;
  Field f = small_field(p);
  if (!src.begin_small(f)) return -1;
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  int rank = 0;
  // Forming a residue costs about as much as 16 multiply-adds of the elimination.
  double work = double(n) * m * (std::min(n, m) + 16);
  run_crew<PanelCrew>(crew_size(work, n), [&](PanelCrew& crew, int t) {
    int from, to;
    crew_rows(0, n, t, crew.size, from, to);
    src.residues_small(from, to, f, w);
    if (t == 0) {
      for (int i = 0; i < n; i++) rows[i] = i;
      crew.rows = rows, crew.cols = cols;
    }
    crew.wait();
    int r = avx2 ? rank_mod_avx2(w, n, m, f, panel, crew, t) : rank_mod_generic(w, n, m, f, panel, crew, t);
    if (t == 0) rank = r;
  });
  return rank;
}
