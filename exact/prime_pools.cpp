#include "prime_pools.h"

#include <algorithm>
#include <cassert>

#include "crew.h"
#include "heap.h"

int qv::rank_mod_small(ResidueSource& src, long long p, float* w, double* panel, int* rows, int* cols, int* exchanged) {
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
      if (exchanged)
        for (int i = 0; i < std::min(n, m); i++) exchanged[i] = i;
      crew.rows = rows, crew.cols = cols, crew.exchanged = exchanged;
    }
    crew.wait();
    int r = avx2 ? rank_mod_avx2(w, n, m, f, panel, crew, t) : rank_mod_generic(w, n, m, f, panel, crew, t);
    if (t == 0) rank = r;
  });
  return rank;
}

void qv::multipliers_in_order(float* w, int m, int r, const int* cols, const int* exchanged) {
  // In turn, as the elimination made them: an exchange at pivot row s reached the
  // columns from its panel's first on.
  for (int s = 0; s < r; s++) {
    if (exchanged[s] == s) continue;
    float* a = w + (long long)s * m;
    float* b = w + (long long)exchanged[s] * m;
    for (int j = 0, before = cols[s] / kPanel * kPanel; j < before; j++) std::swap(a[j], b[j]);
  }
}

namespace {

// Residues already in the block the kernel works on: forming them is nothing more.
class InPlace : public qv::ResidueSource {
 public:
  InPlace(int rows, int cols) : ResidueSource(rows, cols) {}
  int* row_bits() override { return nullptr; }  // the caller keeps its own bound
  bool begin_small(qv::Field) override { return true; }
  void residues_small(int, int, qv::Field, float*) const override {}
  bool begin_wide(qv::Field) override { return true; }
  void residues_wide(int, int, qv::Field, qv::WideBlock) const override {}
  void digest(long long, long long, qv::Sha256&) const override {}
};

}  // namespace

int qv::echelon_mod_small(long long p, float* w, int rows, int cols, int* pivot_cols) {
  Block<double> panel = cols >= kPanelCopyColumns ? zalloc_block<double>((long long)rows * kPanel) : nullptr;
  Block<int> pivot_rows = zalloc_block<int>(rows);
  if ((cols >= kPanelCopyColumns && !panel) || !pivot_rows) return -1;
  InPlace src(rows, cols);
  return rank_mod_small(src, p, w, panel.get(), pivot_rows.get(), pivot_cols);
}
