/* The product kernel under the blocked LU and its inverse: C -= A B in double, with
   register tiles in fused multiply-adds where the processor has AVX2 and FMA (wider with
   AVX-512, same bits), and a plain tile elsewhere. Results depend on that path and on the shapes, never on anything
   else. Internal to the library. */
#ifndef QUORVEL_GEMM_H
#define QUORVEL_GEMM_H

namespace qv {

/* Blocking: the product packs gemm_depth of the shared dimension, gemm_rows rows of A and
   gemm_cols columns of B at a time, so that a block of A stays in L2 and one of B in L3,
   and its kernel keeps a tile of gemm_tile_rows x gemm_tile_cols in registers. */
constexpr int gemm_depth = 256, gemm_rows = 96, gemm_cols = 1024, gemm_tile_rows = 6, gemm_tile_cols = 8;

/* Doubles of packing space that gemm_sub needs for dimensions up to n: the B and A
   blocks, and 8 more to align them to 64 bytes in a block that calloc aligns to 16. */
constexpr long long gemm_pack_size(int n) {
  auto up = [](long long x, long long to) { return (x + to - 1) / to * to; };
  auto low = [](long long x, long long y) { return x < y ? x : y; };
  return low(gemm_depth, n) * (low(gemm_cols, up(n, gemm_tile_cols)) + low(gemm_rows, up(n, gemm_tile_rows))) + 8;
}

/* C -= A B for row-major blocks with leading dimensions (row strides) lda, ldb, ldc; A is
   m x k, B is k x w, all dimensions at most n of gemm_pack_size(n). The order of every
   sum is fixed by the shapes alone. */
void gemm_sub(int m, int w, int k, const double* a, long long lda, const double* b, long long ldb, double* c,
              long long ldc, double* pack);

/* The kernels: plain; fused in AVX2 (6 x 8 tiles); fused in AVX-512, two tiles at once,
   with the same bits as AVX2's. gemm_sub takes the best the processor has; tests compare
   the paths through gemm_sub_on. */
enum class GemmPath { plain, fma, wide };
GemmPath gemm_best_path();
void gemm_sub_on(GemmPath path, int m, int w, int k, const double* a, long long lda, const double* b, long long ldb,
                 double* c, long long ldc, double* pack);

}  // namespace qv

#endif
