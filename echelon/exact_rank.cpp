#include "exact_rank.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "heap.h"

// The elimination loops are built twice, for AVX2 and for any x86-64, and chosen at load time.
#if defined(__x86_64__) && defined(__GNUC__)
#define QV_VECTOR __attribute__((target_clones("avx2", "default")))
#else
#define QV_VECTOR
#endif
// Helpers of those loops must be built into each variant, not called.
#define QV_INLINE inline __attribute__((always_inline))

namespace {

// Residues are integers held in doubles. A reduced one lies within p/2 + 2 of zero, so
// with p < 2^23 a product of two is below 2^45 and hundreds of them can be summed onto
// an element before it must be reduced again; reduce() is exact up to 2^52.
constexpr long long kPrimeTop = 1ll << 23, kPrimeFloor = 1ll << 22;
constexpr int kPanel = 32;                 // columns eliminated before the rows below are updated
constexpr int kBlock = 256;               // columns of the trailing update held in cache at once
constexpr int kMinPrimes = 4;
constexpr double kWorkBudget = 2e9;        // multiply-adds that may go into a rank-deficient result
constexpr int kExpSpan = 1074 + 1023 + 1;  // exponents of odd significands: 2^-1074 .. 2^1023

// Four doubles, in one AVX2 register or two SSE2 ones; unaligned, and may alias double.
typedef double Vec __attribute__((vector_size(32), aligned(8), may_alias));
QV_INLINE Vec* vec(double* p) { return reinterpret_cast<Vec*>(p); }

struct Field {
  double p, inv;
  int delay;  // products that may be summed onto a reduced value
};

Field field(long long p) {
  double h = p / 2.0 + 2;
  return {double(p), 1.0 / double(p), int((4503599627370496.0 - h) / (h * h))};
}

// x mod p, within p/2 + 2 of zero, for |x| <= 2^52. Adding and taking away 1.5 * 2^52
// rounds x/p to an integer, which vectorises where a call to nearbyint would not.
QV_INLINE double reduce(double x, Field f) {
  const double round = 6755399441055744.0;
  double q = (x * f.inv + round) - round;
  return x - q * f.p;
}

double inverse(double v, long long p) {
  long long t = 0, next_t = 1, r = p, next_r = (long long)v % p;
  if (next_r < 0) next_r += p;
  while (next_r != 0) {
    long long q = r / next_r, t2 = t - q * next_t, r2 = r - q * next_r;
    t = next_t, next_t = t2;
    r = next_r, next_r = r2;
  }
  return double(t < 0 ? t + p : t);
}

bool is_prime(long long x) {
  if (x % 2 == 0) return x == 2;
  for (long long d = 3; d * d <= x; d += 2)
    if (x % d == 0) return false;
  return true;
}

// x = s * 2^e with s odd; false for zero.
bool split(double x, long long& s, int& e) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  std::uint64_t mant = bits & ((1ull << 52) - 1);
  int biased = int(bits >> 52) & 0x7ff;
  if (biased != 0) mant |= 1ull << 52;
  if (mant == 0) return false;
  int zeros = __builtin_ctzll(mant);
  s = (long long)(mant >> zeros);
  if (bits >> 63) s = -s;
  e = (biased != 0 ? biased - 1075 : -1074) + zeros;
  return true;
}

// Each row's scale (the lowest exponent among its elements) and a bound on the bits of
// its largest element once scaled.
void row_scales(const double* a, int n, int m, int* low, int* bits) {
  for (int i = 0; i < n; i++) {
    const double* row = a + (long long)i * m;
    long long s;
    int e;
    int lowest = INT_MAX;
    for (int j = 0; j < m; j++)
      if (split(row[j], s, e)) lowest = std::min(lowest, e);
    low[i] = lowest == INT_MAX ? 0 : lowest;
    bits[i] = 0;
    for (int j = 0; j < m; j++)
      if (split(row[j], s, e)) bits[i] = std::max(bits[i], 64 - __builtin_clzll(std::llabs(s)) + e - low[i]);
  }
}

// The scaled rows of a modulo p.
void residues(const double* a, int n, int m, const int* low, double* pow2, Field f, double* w) {
  long long p = (long long)f.p;
  pow2[0] = 1;
  for (int d = 1; d < kExpSpan; d++) pow2[d] = reduce(2 * pow2[d - 1], f);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      long long k = (long long)i * m + j, s;
      int e;
      if (!split(a[k], s, e)) {
        w[k] = 0;
        continue;
      }
      // Within 2^52 for reduce(): p * 2^30 lies between 2^52 and 2^53.
      if (s > 1ll << 52) s -= p << 30;
      if (s < -(1ll << 52)) s += p << 30;
      w[k] = reduce(reduce(double(s), f) * pow2[e - low[i]], f);
    }
}

QV_VECTOR void reduce_block(double* w, int n, int m, int r, int c0, int c1, Field f) {
  for (int i = r; i < n; i++) {
    double* row = w + (long long)i * m;
    for (int j = c0; j < c1; j++) row[j] = reduce(row[j], f);
  }
}

// Eliminates the reduced columns [c0, c1) below row r, exchanging whole rows. Each row
// keeps its multipliers where its eliminated elements were. Fills piv with the pivot
// columns and returns their number, the pivot rows being r, r+1, ...
QV_VECTOR int eliminate_panel(double* w, int n, int m, int r, int c0, int c1, Field f, int* piv) {
  int k = 0;
  for (int c = c0; c < c1 && r + k < n; c++) {
    int top = r + k, i = top;
    while (i < n && w[(long long)i * m + c] == 0) i++;
    if (i == n) continue;
    double* u = w + (long long)top * m;
    if (i != top) std::swap_ranges(u, u + m, w + (long long)i * m);
    double inv = inverse(u[c], (long long)f.p);
    for (i = top + 1; i < n; i++) {
      double* row = w + (long long)i * m;
      if (row[c] == 0) continue;
      double l = reduce(row[c] * inv, f);
      row[c] = l;
      for (int j = c + 1; j < c1; j++) row[j] = reduce(row[j] - l * u[j], f);
    }
    piv[k++] = c;
  }
  return k;
}

// Rows [i, i+H) lose their multiples of the k rows of U from r, over columns [j0, j1).
// A tile of H rows by 8 columns is summed in registers over all k rows of U.
template <int H>
QV_INLINE void subtract(double* w, int m, int i, int r, int k, const int* piv, int j0, int j1) {
  double l[H][kPanel];
  for (int h = 0; h < H; h++)
    for (int s = 0; s < k; s++) l[h][s] = w[(long long)(i + h) * m + piv[s]];
  double* u = w + (long long)r * m;
  int j = j0;
  for (; j + 8 <= j1; j += 8) {
    Vec acc[H][2];
    for (int h = 0; h < H; h++)
      for (int b = 0; b < 2; b++) acc[h][b] = *vec(w + (long long)(i + h) * m + j + 4 * b);
    for (int s = 0; s < k; s++) {
      Vec u0 = *vec(u + (long long)s * m + j), u1 = *vec(u + (long long)s * m + j + 4);
      for (int h = 0; h < H; h++) acc[h][0] -= l[h][s] * u0, acc[h][1] -= l[h][s] * u1;
    }
    for (int h = 0; h < H; h++)
      for (int b = 0; b < 2; b++) *vec(w + (long long)(i + h) * m + j + 4 * b) = acc[h][b];
  }
  for (; j < j1; j++)
    for (int h = 0; h < H; h++) {
      double* x = w + (long long)(i + h) * m + j;
      for (int s = 0; s < k; s++) *x -= l[h][s] * u[(long long)s * m + j];
    }
}

// Columns [c1, m) of the k pivot rows from r become reduced rows of U, and every row
// below loses its multiples of them. Those rows are left unreduced.
QV_VECTOR void update_trailing(double* w, int n, int m, int r, int k, const int* piv, int c1, Field f) {
  for (int t = 0; t < k; t++) {
    double* row = w + (long long)(r + t) * m;
    for (int s = 0; s < t; s++) {
      const double* u = w + (long long)(r + s) * m;
      double l = row[piv[s]];
      for (int j = c1; j < m; j++) row[j] -= l * u[j];
    }
    for (int j = c1; j < m; j++) row[j] = reduce(row[j], f);
  }
  // A block of columns of U stays in cache while every row below takes its share.
  for (int j0 = c1; j0 < m; j0 += kBlock) {
    int j1 = std::min(m, j0 + kBlock);
    int i = r + k;
    for (; i + 4 <= n; i += 4) subtract<4>(w, m, i, r, k, piv, j0, j1);
    for (; i < n; i++) subtract<1>(w, m, i, r, k, piv, j0, j1);
  }
}

// Rank of the residues w modulo f.p, eliminated panel by panel; w is overwritten.
int rank_mod(double* w, int n, int m, Field f) {
  int r = 0, pending = 0, piv[kPanel];
  for (int c0 = 0; c0 < m && r < n; c0 += kPanel) {
    int c1 = std::min(m, c0 + kPanel);
    reduce_block(w, n, m, r, c0, c1, f);
    int k = eliminate_panel(w, n, m, r, c0, c1, f, piv);
    if (k > 0 && c1 < m) {
      if (pending + k > f.delay) reduce_block(w, n, m, r, c1, m, f), pending = 0;
      update_trailing(w, n, m, r, k, piv, c1, f);
      pending += k;
    }
    r += k;
  }
  return r;
}

// log2 of a bound on every r x r minor of the scaled rows (Hadamard: the product of the
// row lengths, each at most sqrt(r) times its largest element); bits sorted descending.
double minor_bound_bits(const int* bits, int r) {
  double sum = 1 + 0.5 * r * std::log2(double(r));
  for (int i = 0; i < r; i++) sum += bits[i];
  return sum;
}

}  // namespace

extern "C" int qv_exact_rank(const double* a, int n, int m) {
  double* w = static_cast<double*>(qv_zalloc((long long)n * m, sizeof(double)));
  double* pow2 = static_cast<double*>(qv_zalloc(kExpSpan, sizeof(double)));
  int* low = static_cast<int*>(qv_zalloc(2ll * n, sizeof(int)));
  int rank = -1;
  if (w && pow2 && low) {
    int* bits = low + n;
    row_scales(a, n, m, low, bits);
    std::sort(bits, bits + n, [](int x, int y) { return x > y; });
    int full = std::min(n, m);
    double budget = std::max<double>(kMinPrimes, kWorkBudget / (double(n) * m * full));
    rank = 0;
    long long p = kPrimeTop;
    for (int used = 1; used <= budget; used++) {
      do p--; while (!is_prime(p));
      if (p < kPrimeFloor) break;
      Field f = field(p);
      residues(a, n, m, low, pow2, f, w);
      rank = std::max(rank, rank_mod(w, n, m, f));
      // Every prime tried exceeds 2^22 and divides every (rank+1)-minor: once they
      // multiply past the bound on those minors, all of them are zero.
      if (rank == full || 22.0 * used > minor_bound_bits(bits, rank + 1)) break;
    }
  }
  std::free(w);
  std::free(pow2);
  std::free(low);
  return rank;
}
