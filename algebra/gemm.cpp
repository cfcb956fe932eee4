/*
 * Subtracts a matrix product from c in place, working from packed copies of both factors so that
 * the inner loops read memory strictly forward. The driver cuts the product into blocks by
 * columns, then depth, then rows; it packs a block of b once, packs each block of a against it,
 * and runs a kernel on every tile of c. A kernel sums its tile from zero and touches c only at the
 * end, with one subtraction per element. The packing layout, the kernels' strides and the buffer's
 * alignment depend on each other and must change together.
 */
#include "gemm.h"

#include <immintrin.h>

#include <algorithm>

namespace {

constexpr int kDepth = qv::gemm_depth, kRows = qv::gemm_rows, kCols = qv::gemm_cols;
constexpr int kTileRows = qv::gemm_tile_rows, kTileCols = qv::gemm_tile_cols;

// Offset of a 0-based element; the 64-bit stride keeps the product from overflowing int.
long long at(long long ld, long long i, long long j) { return ld * i + j; }

// c (tile of rows x cols, row stride ldc) -= packed A (kc x 6) times packed B (kc x 8).
using Kernel = void (*)(int kc, const double* ap, const double* bp, double* c, long long ldc, int rows, int cols);

// Writes back only the rows x cols corner that exists in c; the sums of padded rows and columns
// are dropped here.
void subtract_tile(const double (*acc)[kTileCols], double* c, long long ldc, int rows, int cols) {
  for (int r = 0; r < rows; r++)
    for (int j = 0; j < cols; j++) c[at(ldc, r, j)] -= acc[r][j];
}

// Multiply and add are written as separate steps, so the low bits may differ from those of the
// fused kernels.
void kernel_plain(int kc, const double* ap, const double* bp, double* c, long long ldc, int rows, int cols) {
  double acc[kTileRows][kTileCols] = {};
  for (int s = 0; s < kc; s++, ap += kTileRows, bp += kTileCols)
    for (int r = 0; r < kTileRows; r++)
      for (int j = 0; j < kTileCols; j++) acc[r][j] += ap[r] * bp[j];
  subtract_tile(acc, c, ldc, rows, cols);
}

// The twelve accumulators are named, not an array: kept in registers through the loop,
// where an array was stored back on every step.
__attribute__((target("avx2,fma"))) void kernel_fma(int kc, const double* ap, const double* bp, double* c,
                                                    long long ldc, int rows, int cols) {
  // The first digit is the tile's row, the second its left or right four columns. Twelve sums, two
  // b vectors and one broadcast take 15 of the 16 AVX registers, so one more live value would risk
  // spilling.
  __m256d c00 = _mm256_setzero_pd(), c01 = c00, c10 = c00, c11 = c00, c20 = c00, c21 = c00;
  __m256d c30 = c00, c31 = c00, c40 = c00, c41 = c00, c50 = c00, c51 = c00;
  for (int s = 0; s < kc; s++, ap += kTileRows, bp += kTileCols) {
    // Aligned loads: bp must lie on a 32-byte boundary, and each step of 8 doubles keeps it there.
    const __m256d b0 = _mm256_load_pd(bp), b1 = _mm256_load_pd(bp + 4);
    __m256d x = _mm256_broadcast_sd(ap);
    c00 = _mm256_fmadd_pd(x, b0, c00);
    c01 = _mm256_fmadd_pd(x, b1, c01);
    x = _mm256_broadcast_sd(ap + 1);
    c10 = _mm256_fmadd_pd(x, b0, c10);
    c11 = _mm256_fmadd_pd(x, b1, c11);
    x = _mm256_broadcast_sd(ap + 2);
    c20 = _mm256_fmadd_pd(x, b0, c20);
    c21 = _mm256_fmadd_pd(x, b1, c21);
    x = _mm256_broadcast_sd(ap + 3);
    c30 = _mm256_fmadd_pd(x, b0, c30);
    c31 = _mm256_fmadd_pd(x, b1, c31);
    x = _mm256_broadcast_sd(ap + 4);
    c40 = _mm256_fmadd_pd(x, b0, c40);
    c41 = _mm256_fmadd_pd(x, b1, c41);
    x = _mm256_broadcast_sd(ap + 5);
    c50 = _mm256_fmadd_pd(x, b0, c50);
    c51 = _mm256_fmadd_pd(x, b1, c51);
  }
  const __m256d acc[kTileRows][2] = {{c00, c01}, {c10, c11}, {c20, c21}, {c30, c31}, {c40, c41}, {c50, c51}};
  if (rows == kTileRows && cols == kTileCols) {
    for (int r = 0; r < kTileRows; r++) {
      double* row = c + at(ldc, r, 0);
      _mm256_storeu_pd(row, _mm256_sub_pd(_mm256_loadu_pd(row), acc[r][0]));
      _mm256_storeu_pd(row + 4, _mm256_sub_pd(_mm256_loadu_pd(row + 4), acc[r][1]));
    }
    return;
  }
  // A tile at the edge goes through a buffer, since whole-vector stores into c would write past
  // its last column or row.
  alignas(32) double t[kTileRows][kTileCols];
  for (int r = 0; r < kTileRows; r++) {
    _mm256_store_pd(t[r], acc[r][0]);
    _mm256_store_pd(t[r] + 4, acc[r][1]);
  }
  subtract_tile(t, c, ldc, rows, cols);
}

// Two strips at once in 512-bit registers (6 x 16, twelve accumulators of eight): each
// element's fused sums run exactly as in kernel_fma, so the bits are the same.
__attribute__((target("avx512f"))) void kernel_wide(int kc, const double* ap, const double* bp0, const double* bp1,
                                                    double* c, long long ldc, int rows, int cols) {
  __m512d c00 = _mm512_setzero_pd(), c01 = c00, c10 = c00, c11 = c00, c20 = c00, c21 = c00;
  __m512d c30 = c00, c31 = c00, c40 = c00, c41 = c00, c50 = c00, c51 = c00;
  for (int s = 0; s < kc; s++, ap += kTileRows, bp0 += kTileCols, bp1 += kTileCols) {
    // Each strip's row of 8 doubles fills one register, and these loads need 64-byte alignment,
    // which the driver gives the b block.
    const __m512d b0 = _mm512_load_pd(bp0), b1 = _mm512_load_pd(bp1);
    __m512d x = _mm512_set1_pd(ap[0]);
    c00 = _mm512_fmadd_pd(x, b0, c00);
    c01 = _mm512_fmadd_pd(x, b1, c01);
    x = _mm512_set1_pd(ap[1]);
    c10 = _mm512_fmadd_pd(x, b0, c10);
    c11 = _mm512_fmadd_pd(x, b1, c11);
    x = _mm512_set1_pd(ap[2]);
    c20 = _mm512_fmadd_pd(x, b0, c20);
    c21 = _mm512_fmadd_pd(x, b1, c21);
    x = _mm512_set1_pd(ap[3]);
    c30 = _mm512_fmadd_pd(x, b0, c30);
    c31 = _mm512_fmadd_pd(x, b1, c31);
    x = _mm512_set1_pd(ap[4]);
    c40 = _mm512_fmadd_pd(x, b0, c40);
    c41 = _mm512_fmadd_pd(x, b1, c41);
    x = _mm512_set1_pd(ap[5]);
    c50 = _mm512_fmadd_pd(x, b0, c50);
    c51 = _mm512_fmadd_pd(x, b1, c51);
  }
  const __m512d acc[kTileRows][2] = {{c00, c01}, {c10, c11}, {c20, c21}, {c30, c31}, {c40, c41}, {c50, c51}};
  if (rows == kTileRows && cols == 2 * kTileCols) {
    for (int r = 0; r < kTileRows; r++) {
      double* row = c + at(ldc, r, 0);
      _mm512_storeu_pd(row, _mm512_sub_pd(_mm512_loadu_pd(row), acc[r][0]));
      _mm512_storeu_pd(row + 8, _mm512_sub_pd(_mm512_loadu_pd(row + 8), acc[r][1]));
    }
    return;
  }
  alignas(64) double t[2][kTileRows][kTileCols];
  for (int r = 0; r < kTileRows; r++) {
    _mm512_store_pd(t[0][r], acc[r][0]);
    _mm512_store_pd(t[1][r], acc[r][1]);
  }
  // The buffer is split by strip: with 13 columns, the first strip gives 8 and the second the
  // remaining 5.
  subtract_tile(t[0], c, ldc, rows, std::min(cols, kTileCols));
  if (cols > kTileCols) subtract_tile(t[1], c + kTileCols, ldc, rows, cols - kTileCols);
}

bool has_fma() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

// Next multiple of to, for x not negative: round_up(20, 8) = 27 / 8 * 8 = 24.
int round_up(int x, int to) { return (x + to - 1) / to * to; }

// The packed B block (kc x nc, strips of 8 columns, zeros past w) and A block (mc x kc,
// strips of 6 rows, zeros past m).
// Whole strips without a test per element.
void pack_b(const double* b, long long ldb, int kc, int nc, double* bp) {
  for (int j0 = 0; j0 < nc; j0 += kTileCols) {
    if (j0 + kTileCols <= nc) {
      for (int s = 0; s < kc; s++, bp += kTileCols) std::copy(b + at(ldb, s, j0), b + at(ldb, s, j0 + kTileCols), bp);
      continue;
    }
    // The last, narrower strip: for nc = 20 it holds columns 16 to 19 and four zeros per row, so
    // the kernels can always read 8.
    for (int s = 0; s < kc; s++, bp += kTileCols)
      for (int j = 0; j < kTileCols; j++) bp[j] = j0 + j < nc ? b[at(ldb, s, j0 + j)] : 0.0;
  }
}

void pack_a(const double* a, long long lda, int mc, int kc, double* ap) {
  for (int i0 = 0; i0 < mc; i0 += kTileRows) {
    if (i0 + kTileRows <= mc) {
      // Six source rows are interleaved, so that each depth step of the kernel finds its six
      // factors side by side.
      const double* rows[kTileRows];
      for (int r = 0; r < kTileRows; r++) rows[r] = a + at(lda, i0 + r, 0);
      for (int s = 0; s < kc; s++, ap += kTileRows)
        for (int r = 0; r < kTileRows; r++) ap[r] = rows[r][s];
      continue;
    }
    for (int s = 0; s < kc; s++, ap += kTileRows)
      for (int r = 0; r < kTileRows; r++) ap[r] = i0 + r < mc ? a[at(lda, i0 + r, s)] : 0.0;
  }
}

}  // namespace

// The wide path also requires AVX2 and FMA, because a leftover single strip there is run by
// kernel_fma.
qv::GemmPath qv::gemm_best_path() {
  if (!has_fma()) return GemmPath::plain;
  return __builtin_cpu_supports("avx512f") ? GemmPath::wide : GemmPath::fma;
}

void qv::gemm_sub(int m, int w, int k, const double* a, long long lda, const double* b, long long ldb, double* c,
                  long long ldc, double* pack) {
  // Asked on every call (a load of what the runtime found at start).
  gemm_sub_on(gemm_best_path(), m, w, k, a, lda, b, ldb, c, ldc, pack);
}

// The path is taken as given, without asking the processor. Blocks of a and b are packed after
// earlier tiles of c have been updated, so c may lie in the same matrix but must not share
// elements with them.
void qv::gemm_sub_on(GemmPath path, int m, int w, int k, const double* a, long long lda, const double* b, long long ldb,
                     double* c, long long ldc, double* pack) {
  if (m <= 0 || w <= 0 || k <= 0) return;
  const Kernel run = path == GemmPath::plain ? kernel_plain : kernel_fma;
  const int step = path == GemmPath::wide ? 2 * kTileCols : kTileCols;
  // Moves up to a 64-byte boundary; the size from gemm_pack_size includes 8 doubles for this.
  double* bp = pack;
  while (reinterpret_cast<unsigned long long>(bp) % 64) bp++;
  // The a block starts after the largest b block this call can pack: k = 300 and w = 20 give 256 *
  // 24 = 6144 doubles.
  double* ap = bp + static_cast<long long>(std::min(kDepth, k)) * std::min(kCols, round_up(w, kTileCols));
  for (int j0 = 0; j0 < w; j0 += kCols) {
    const int nc = std::min(kCols, w - j0);
    // Each depth block is subtracted from c separately: k = 600 gives three subtractions per
    // element, of 256, 256 and 88 products. Changing kDepth therefore changes the rounding.
    for (int s0 = 0; s0 < k; s0 += kDepth) {
      const int kc = std::min(kDepth, k - s0);
      pack_b(b + at(ldb, s0, j0), ldb, kc, nc, bp);
      for (int i0 = 0; i0 < m; i0 += kRows) {
        const int mc = std::min(kRows, m - i0);
        pack_a(a + at(lda, i0, s0), lda, mc, kc, ap);
        for (int jt = 0; jt < nc; jt += step)
          for (int it = 0; it < mc; it += kTileRows) {
            // A strip of 8 columns takes 8 * kc doubles, so the one starting at column jt begins
            // at jt * kc; the same holds for rows in strips of 6.
            const double* strip = bp + static_cast<long long>(jt) * kc;
            const double* rows = ap + static_cast<long long>(it) * kc;
            double* tile = c + at(ldc, i0 + it, j0 + jt);
            const int tile_rows = std::min(kTileRows, mc - it), tile_cols = std::min(step, nc - jt);
            // More than 8 columns occur only with the wide step of 16; a last strip standing alone
            // goes to the single-strip kernel.
            if (tile_cols > kTileCols)
              kernel_wide(kc, rows, strip, strip + static_cast<long long>(kTileCols) * kc, tile, ldc, tile_rows,
                          tile_cols);
            else
              run(kc, rows, strip, tile, ldc, tile_rows, tile_cols);
          }
      }
    }
  }
}
