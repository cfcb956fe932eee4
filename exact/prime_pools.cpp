#include "prime_pools.h"

#include <algorithm>
#include <cassert>

#include "crew.h"

int qv::rank_mod_small(ResidueSource& src, long long p, float* w, double* panel) {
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
    crew.wait();
    int r = avx2 ? rank_mod_avx2(w, n, m, f, panel, crew, t) : rank_mod_generic(w, n, m, f, panel, crew, t);
    if (t == 0) rank = r;
  });
  return rank;
}

int qv::rank_mod_large(const ResidueSource& src, long long prime, std::uint64_t* w) {
  assert(prime > 1ll << 61 && prime < 1ll << 62 && prime % 2 == 1);
  const int n = src.n, m = src.m;
  Mont64 f{std::uint64_t(prime)};
  src.residues_large(f, w);
  int r = 0;
  for (int c = 0; c < m && r < n; c++) {
    int i = r;
    while (i < n && w[(long long)i * m + c] == 0) i++;
    if (i == n) continue;
    std::uint64_t* u = w + (long long)r * m;
    if (i != r) std::swap_ranges(u, u + m, w + (long long)i * m);
    std::uint64_t inv = f.inverse(u[c]);
    for (i = r + 1; i < n; i++) {
      std::uint64_t* row = w + (long long)i * m;
      if (row[c] == 0) continue;
      std::uint64_t l = f.mul(row[c], inv);
      for (int j = c + 1; j < m; j++) row[j] = f.sub(row[j], f.mul(l, u[j]));
    }
    r++;
  }
  return r;
}
