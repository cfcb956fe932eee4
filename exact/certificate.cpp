/*
 * Tests a known rank modulo one prime on a crew of threads, eliminating a small bordered block
 * first and the whole matrix only when the block calls for it. make carves its allocations into
 * the arrays that certify uses, so it must succeed first, and the known pivots must be in rows and
 * cols. The threads fill separate shares of common arrays, and the waits keep one stage's writes
 * ahead of the next stage's reads.
 */
#include "certificate.h"

#include <algorithm>

#include "crew.h"

namespace {

using qv::Field;

const bool kFma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

// Rounds up to a multiple of four: 5 gives 8, and 4 stays 4.
long long padded(long long count) { return (count + 3) / 4 * 4; }

int rank_wide(qv::WideBlock b, Field f, qv::PanelCrew& crew, int t) {
  return kFma ? qv::rank_mod50_fma(b, f, crew, t) : qv::rank_mod50_generic(b, f, crew, t);
}

void dot(qv::WideBlock b, const double* v, int from, int to, Field f, double* z) {
  (kFma ? qv::dot50_fma : qv::dot50_generic)(b, v, from, to, f, z);
}

}  // namespace

bool qv::Certificate::make(int n, int m, int full) {
  const long long stride = padded(m), side = padded(full + 1), rows_in = padded(n);
  a_store_ = zalloc_block<double>((long long)n * stride);
  c_store_ = zalloc_block<double>((long long)(full + 1) * side);
  weights_ = zalloc_block<double>(2 * rows_in + 2 * stride);
  // Two lists of n, two of full, one of full + 1 and m flags; the pointers set below must split
  // the block to these same sizes.
  ints_ = zalloc_block<int>(2ll * n + 3ll * full + 1 + m);
  if (!a_store_ || !c_store_ || !weights_ || !ints_) return false;
  a = {a_store_.get(), n, m, stride};
  c = {c_store_.get(), 0, 0, side};
  u = weights_.get(), z = u + rows_in, v = z + rows_in, y = v + stride;
  rows = ints_.get(), new_rows = rows + n, cols = new_rows + n, new_cols = cols + full, c_rows = new_cols + full;
  pivot_col = c_rows + full + 1;
  return true;
}

int qv::certify(ResidueSource& src, int r, long long p, Draws& d, Certificate& cert, bool* whole_matrix) {
  const int n = src.n, m = src.m, side = r + 1;
  const Field f{double(p), 1.0 / double(p)};
  if (!src.begin_wide(f)) return -1;
  // The weights: zero on the pivots, uniform residues elsewhere (rows by their numbers).
  double *u = cert.u, *v = cert.v, *z = cert.z, *y = cert.y;
  const int *rows = cert.rows, *cols = cert.cols;
  std::fill(u, u + padded(n), 0.0);
  std::fill(v, v + cert.a.stride, 0.0);
  std::fill(cert.pivot_col, cert.pivot_col + m, 0);
  for (int k = 0; k < r; k++) cert.pivot_col[cols[k]] = 1;
  // Drawn before the crew starts, rows then columns, so the sequence taken from d does not depend
  // on the number of threads.
  for (int k = r; k < n; k++) u[rows[k]] = draw_residue(d, p);
  for (int j = 0; j < m; j++)
    if (!cert.pivot_col[j]) v[j] = draw_residue(d, p);
  cert.c.n = cert.c.m = side;
  int result = r;
  bool whole = false;
  // Forming a residue costs about as much as 16 multiply-adds of the elimination.
  run_crew<PanelCrew>(crew_size(double(n) * m * (std::min(n, m) + 16), n), [&](PanelCrew& crew, int t) {
    int from, to;
    crew_rows(0, n, t, crew.size, from, to);
    src.residues_wide(from, to, f, cert.a);
    // The fold u A reads rows that other threads fill, so their residues must be in place first.
    crew.wait();
    dot(cert.a, v, from, to, f, z);  // A v, row by row
    crew_rows(0, int(cert.a.stride), t, crew.size, from, to);
    (kFma ? combine50_fma : combine50_generic)(cert.a, u, rows + r, n - r, from, to, f, y);  // u A
    crew.wait();
    crew_rows(0, side, t, crew.size, from, to);
    for (int k = from; k < to; k++) {
      double* row = cert.c.w + (long long)k * cert.c.stride;
      std::fill(row, row + cert.c.stride, 0.0);
      if (k < r) {
        const double* a = cert.a.w + (long long)rows[k] * cert.a.stride;
        for (int kk = 0; kk < r; kk++) row[kk] = a[cols[kk]];
        row[r] = z[rows[k]];
      } else {
        for (int kk = 0; kk < r; kk++) row[kk] = y[cols[kk]];
        dot(WideBlock{z, 1, n, padded(n)}, u, 0, 1, f, row + r);  // u A v
      }
    }
    if (t == 0) {
      for (int k = 0; k < side; k++) cert.c_rows[k] = k;
      crew.rows = cert.c_rows;
    }
    crew.wait();
    const int block_rank = rank_wide(cert.c, f, crew, t);
    if (t == 0) {
      // P stands modulo p when its rows gave the first r pivots.
      bool stands = block_rank >= r;
      // Row r of the block is the border. With r = 2 and block_rank 2, c_rows starting 0, 2 means
      // the border supplied a pivot, so the whole matrix is eliminated.
      for (int k = 0; k < r && stands; k++) stands = cert.c_rows[k] != r;
      whole = block_rank > r || !stands;
      crew.rows = nullptr;
    }
    crew.wait();
    // Thread 0 set whole before the wait, so the threads leave or go on together.
    if (!whole) return;
    crew_rows(0, n, t, crew.size, from, to);
    src.residues_wide(from, to, f, cert.a);
    if (t == 0) {
      for (int i = 0; i < n; i++) cert.new_rows[i] = i;
      crew.rows = cert.new_rows, crew.cols = cert.new_cols;
    }
    crew.wait();
    const int rank = rank_wide(cert.a, f, crew, t);
    // A rank can drop modulo p: diag(p, 1) has rank 2, but 1 modulo p. The known minor already
    // proves r, so the result never goes below it.
    if (t == 0) result = std::max(r, rank);
  });
  *whole_matrix = whole;
  if (result > r) {
    std::copy(cert.new_rows, cert.new_rows + n, cert.rows);
    std::copy(cert.new_cols, cert.new_cols + result, cert.cols);
  }
  return result;
}
