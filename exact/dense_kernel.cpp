#include "dense_kernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "crew.h"
#include "heap.h"
#include "kernel_lift.h"
#include "lane_sums.h"
#include "prime_pools.h"
#include "rank_mod50.h"
#include "row_bound.h"
#include "word_arith.h"

namespace {

using qv::Block;
using qv::Crew;
using qv::Field;
using qv::zalloc_block;
using s128 = __int128;
using u128 = unsigned __int128;

constexpr int kMostCheckPrimes = 16;
constexpr int kLanes = qv::kKernelWidth;
constexpr int kSolveBlock = 128;  // unknowns between reductions: 128 products below 2^44.01 each
// The lift's digits beyond the first, on both sides together, within this share of what
// the draws would cost (two, each an (r+1)^3 / 3 elimination and some 8 n m for residues
// and folds, at kDrawPrice of the first prime's multiply-add), or kLiftFloor where that is
// more: a digit of a side costs its lanes times 3 r^2 multiply-adds (two triangular
// solves and the integer residual), each about kDigitPrice of the first prime's.
constexpr double kLiftShare = 0.05, kDrawPrice = 2.8, kDigitPrice = 2, kLiftFloor = 1 << 23;
const bool kFma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
const bool kAvx2 = __builtin_cpu_supports("avx2");

const auto minus_dot = kAvx2 ? qv::lanes_minus_dot_avx2 : qv::lanes_minus_dot_generic;
const auto add_outer = kAvx2 ? qv::lanes_add_outer_avx2 : qv::lanes_add_outer_generic;

// Sums of products of exact integers (each product below 2^52 / chunk) taken `chunk` at a
// time in doubles, exactly, then into 64-bit words: the exact check and the residual.
struct ExactSums {
  int chunk;
  // acc[e] -= sum over k < count of c(k) y[k lanes + e], e < lanes; sums: `lanes`
  // doubles of workspace.
  template <class C>
  void take(long long* acc, int lanes, int count, const C& c, const double* y, double* sums) const {
    double ck[kSolveBlock];
    for (int k0 = 0; k0 < count; k0 += chunk) {
      const int len = std::min(count - k0, chunk);
      for (int k = 0; k < len; k++) ck[k] = c(k0 + k);
      std::fill(sums, sums + lanes, 0.0);
      minus_dot(sums, ck, y + (long long)k0 * lanes, len, lanes);
      for (int e = 0; e < lanes; e++) acc[e] += (long long)sums[e];
    }
  }
  // The same for the outputs o in [from, to) at once (acc and sums: `lanes` each, c_row
  // one each), the k-th terms of all of them together: c(k, o) is read along a row, into
  // c_row.
  template <class C, class Y>
  void take_across(long long* acc, int lanes, long long from, long long to, int count, const C& c, const Y& y,
                   double* sums, double* c_row) const {
    for (int k0 = 0; k0 < count; k0 += chunk) {
      std::fill(sums + from * lanes, sums + to * lanes, 0.0);
      for (int k = k0; k < std::min(count, k0 + chunk); k++) {
        for (long long o = from; o < to; o++) c_row[o] = c(k, o);
        add_outer(sums + from * lanes, c_row + from, y(k), int(to - from), lanes);
      }
      for (long long k = from * lanes; k < to * lanes; k++) acc[k] -= (long long)sums[k];
    }
  }
};

// Solves in place, for each of the `lanes` columns of x (r x lanes, each element within
// p/2 + 2 of zero), the triangular system whose equation s is d_s x_s + (sum over the
// unknowns t solved before s of coef(s, t) x_t) = x_s modulo f.p, from s = 0 up
// (forward) or from r - 1 down; d_s = 1 where inv is null, else inv[s] = 1/d_s. In
// blocks of unknowns: the block's own triangle on the first thread, then every thread
// takes the block out of its share of the equations still to solve. Sums of exact
// products, reduced once a block: the same bits for every split.
template <class Coef>
void substitute(const Coef& coef, const double* inv, bool forward, int r, int lanes, Field f, double* x, Crew& crew,
                int t) {
  for (int done = 0; done < r; done += kSolveBlock) {
    const int len = std::min(kSolveBlock, r - done), j0 = forward ? done : r - done - len, j1 = j0 + len;
    double c[kSolveBlock];
    if (t == 0)
      for (int k = 0; k < len; k++) {
        // The block's unknowns solved so far lie together: [j0, s) forward, (s, j1) back.
        const int s = forward ? j0 + k : j1 - 1 - k, u0 = forward ? j0 : s + 1;
        double* xs = x + (long long)s * lanes;
        for (int u = u0; u < u0 + k; u++) c[u - u0] = coef(s, u);
        minus_dot(xs, c, x + (long long)u0 * lanes, k, lanes);
        for (int e = 0; e < lanes; e++)
          xs[e] = inv ? qv::mod_small(qv::mod_small(xs[e], f) * inv[s], f) : qv::mod_small(xs[e], f);
      }
    crew.wait();
    long long lo = forward ? j1 : 0, from, to;
    qv::crew_span(forward ? r - j1 : j0, t, crew.size, from, to);
    for (long long s = lo + from; s < lo + to; s++) {
      double* xs = x + s * lanes;
      for (int u = j0; u < j1; u++) c[u - j0] = coef(int(s), u);
      minus_dot(xs, c, x + (long long)j0 * lanes, len, lanes);
      for (int e = 0; e < lanes; e++) xs[e] = qv::mod_small(xs[e], f);
    }
    crew.wait();
  }
}

// What both sides read: the first prime's factors in w (row i of w: L[i][s] at column
// cols[s] for s < min(i, r), U[i][j] from column cols[i] on), and the residues of the
// scaled rows modulo a prime below 2^50, the exact integers themselves where the source
// vouches for their width.
struct Shared {
  qv::ResidueSource& src;
  const float* w;
  int n, m, r;
  const int *rows, *cols;
  long long p;
  Field f;
  Block<double> inv;  // r: the inverses of U's pivots modulo p
  double* a;          // n x stride: residues of the scaled rows modulo `held`
  long long stride;
  std::uint64_t held = 0;  // the prime whose residues a holds, for every row when `all`
  bool all = false;
  int exact = 0;          // 1 when the lift may take more digits, -1 when not, 0 before it is known
  bool integers = false;  // a holds the integers themselves (their residues modulo exact_prime)
  std::uint64_t exact_prime = 0;
  int minor_bits = 0, value_bits = 0;  // of the pivot minor's elements, and of all

  double l_or_u(int i, int s) const { return w[(long long)i * m + cols[s]]; }
  double at(int i, int j) const { return a[(long long)i * stride + j]; }
  const double* row(int i) const { return a + (long long)i * stride; }

  // The rows listed (ascending; every row when list is null) modulo q into a, within q/2
  // of zero; false without storage.
  bool fill(std::uint64_t q, const int* list, int count) {
    if (held == q && all) return true;
    Field fq{double(q), 1.0 / double(q)};
    if (!src.begin_wide(fq)) return false;
    held = q, all = !list;
    if (!list) count = n;
    qv::WideBlock block{a, n, m, stride};
    auto row_of = [&](long long k) { return list ? list[k] : int(k); };
    qv::run_crew(qv::crew_size(double(count) * m * 16, count), [&](Crew& crew, int t) {
      long long from, to;
      qv::crew_span(count, t, crew.size, from, to);
      for (long long k = from, run; k < to; k = run) {
        for (run = k + 1; run < to && row_of(run) == row_of(run - 1) + 1;) run++;
        src.residues_wide(row_of(k), row_of(run - 1) + 1, fq, block);
        for (long long x = (long long)row_of(k) * stride; x < (long long)(row_of(run - 1) + 1) * stride; x++)
          a[x] = a[x] > fq.p / 2 ? a[x] - fq.p : a[x] < -fq.p / 2 ? a[x] + fq.p : a[x];
      }
    });
    return true;
  }
};

// One side's kernel: the systems M Z = B over the integers, M the pivot minor A[R, C]
// (right, B = minus the free columns on the pivot rows) or its transpose (left, B =
// minus the free rows on the pivot columns), solved p-adically with the first prime's
// factors, every vector a lane of the same solves.
struct Side {
  Shared& sh;
  bool left;
  int d = 0, lanes = 0, digits = 0;
  bool alive = true;
  Block<int> free;          // d: the free columns (right) or the places of the free rows in w (left)
  Block<double> x;          // r x lanes: the latest digit, within p/2 + 2 of zero
  Block<s128> z;            // r x lanes: the digits so far, each times its power of p
  Block<long long> b;       // r x lanes: the right-hand side of the next digit, over the integers
  Block<long long> lifted;  // d x (r + 1): each vector's pivot coordinates, then its free one
  s128 power = 1;           // p^digits
  Block<double> sums;       // a digit's workspace
  std::atomic<bool> broken{false};

  Side(Shared& s, bool l) : sh(s), left(l) {}

  // The coefficient of unknown t in equation s: the factors in w read by rows for M, by
  // columns for its transpose; and the same of the exact minor.
  double coef(int s, int t) const { return left ? sh.l_or_u(t, s) : sh.l_or_u(s, t); }
  double minor(int s, int t) const { return left ? sh.at(sh.rows[t], sh.cols[s]) : sh.at(sh.rows[s], sh.cols[t]); }
  // Free vector v's element of -B at pivot s.
  double free_part(int s, int v) const {
    return left ? sh.at(sh.rows[free[v]], sh.cols[s]) : sh.at(sh.rows[s], free[v]);
  }
  // The place of vector v's free coordinate and of pivot s's among the columns (right)
  // or the source's rows (left).
  int free_at(int v) const { return left ? sh.rows[free[v]] : free[v]; }
  int pivot_at(int s) const { return left ? sh.rows[s] : sh.cols[s]; }

  bool make(const int* free_list, int count) {
    d = count, lanes = (count + kLanes - 1) / kLanes * kLanes;
    const long long cells = (long long)lanes * sh.r;
    free = zalloc_block<int>(d), x = zalloc_block<double>(cells), z = zalloc_block<s128>(cells);
    lifted = zalloc_block<long long>((long long)d * (sh.r + 1));
    if (!free || !x || !z || !lifted) return false;
    std::copy(free_list, free_list + count, free.get());
    return true;
  }

  // Solves M X = x modulo p: L then U on the right, U^T then L^T on the left; the first
  // digit starts after the first triangle, from the factors themselves.
  void solve(bool first, Crew& crew, int t) const {
    auto c = [this](int s, int u) { return coef(s, u); };
    if (!first) substitute(c, left ? sh.inv.get() : nullptr, true, sh.r, lanes, sh.f, x.get(), crew, t);
    substitute(c, left ? nullptr : sh.inv.get(), false, sh.r, lanes, sh.f, x.get(), crew, t);
  }

  // The first digit: B = -A[R, F] is L (-U[R, F]) on the right; B = -A[F, C]^T is
  // U^T (-L[F]^T) on the left.
  void first_digit(Crew& crew, int t) {
    long long from, to;
    qv::crew_span(sh.r, t, crew.size, from, to);
    for (long long s = from; s < to; s++)
      for (int v = 0; v < lanes; v++)
        x[s * lanes + v] =
            v >= d ? 0 : -(left ? sh.w[(long long)free[v] * sh.m + sh.cols[s]] : sh.w[s * sh.m + free[v]]);
    crew.wait();
    solve(true, crew, t);
  }

  // B = (B - M X) / p over the integers for the equations [from, to), from B = minus the
  // free part on the first call; false where a sum is no multiple of p, which exact
  // integers rule out.
  bool residual(long long from, long long to, double* sums, double* c_row) {
    if (digits == 1)
      for (long long s = from; s < to; s++)
        for (int v = 0; v < lanes; v++) b[s * lanes + v] = v >= d ? 0 : -(long long)free_part(int(s), v);
    const ExactSums exact{int(std::min(64ll, 1ll << (52 - sh.minor_bits - 23)))};
    if (left)
      exact.take_across(
          b.get(), lanes, from, to, sh.r, [&](int t, long long s) { return minor(int(s), t); },
          [&](int t) { return x.get() + (long long)t * lanes; }, sums, c_row);
    else
      for (long long s = from; s < to; s++)
        exact.take(
            b.get() + s * lanes, lanes, sh.r, [&](int t) { return minor(int(s), t); }, x.get(), sums + s * lanes);
    bool whole = true;
    for (long long k = from * lanes; k < to * lanes; k++) {
      whole = whole && b[k] % sh.p == 0;
      b[k] /= sh.p;
    }
    return whole;
  }

  // The next digit: the residual reads the whole digit before any thread replaces its
  // share with the new right-hand side.
  void next_digit(Crew& crew, int t, double* sums, std::atomic<bool>& broken) {
    long long from, to;
    qv::crew_span(sh.r, t, crew.size, from, to);
    if (!residual(from, to, sums, sums + (long long)sh.r * lanes)) broken = true;
    crew.wait();
    for (long long k = from * lanes; k < to * lanes; k++) x[k] = qv::mod_small(double(b[k] % sh.p), sh.f);
    crew.wait();
    solve(false, crew, t);
  }

  // The next digit, in three parts: storage (false without it), the work of thread t of
  // a crew, and the digit added into z (false when the lift cannot go on).
  double digit_work() const { return double(lanes) * sh.r * sh.r * (digits == 0 ? 0.5 : 3); }
  bool prepare() {
    sums = zalloc_block<double>((long long)sh.r * (lanes + 1));
    if (digits == 1) b = zalloc_block<long long>((long long)lanes * sh.r);
    broken = false;
    return sums && (digits == 0 || b);
  }
  void work(Crew& crew, int t) {
    if (digits == 0)
      first_digit(crew, t);
    else
      next_digit(crew, t, sums.get(), broken);
  }
  bool finish() {
    sums = nullptr;
    if (broken) return alive = false;
    for (long long k = 0; k < (long long)lanes * sh.r; k++) z[k] = (digits == 0 ? 0 : z[k]) + s128(x[k]) * power;
    digits++;
    power *= sh.p;
    return true;
  }

  // Each vector, 1 at its free coordinate, lifted modulo p^digits into `lifted`; false
  // when one does not lift. v64, v128: room for r + 1 residues.
  bool lift(std::uint64_t* v64, u128* v128) const {
    const int r = sh.r;
    const u128 modulus = u128(power);
    const bool narrow = modulus < (u128(1) << 62);
    for (int v = 0; v < d; v++) {
      for (int s = 0; s <= r; s++) {
        s128 y = s < r ? z[(long long)s * lanes + v] % power : 1;
        if (y < 0) y += power;
        if (narrow)
          v64[s] = std::uint64_t(y);
        else
          v128[s] = u128(y);
      }
      long long den;
      long long* out = lifted.get() + (long long)v * (r + 1);
      if (!(narrow ? qv::lift_residues(v64, r + 1, std::uint64_t(modulus), out, &den)
                   : qv::lift_residues_wide(v128, r + 1, modulus, out, &den)))
        return false;
    }
    return true;
  }

  // The lifted vectors at their places: len x lanes (len the columns on the right, the
  // rows on the left), zero elsewhere, each element reduced by `reduce`.
  template <class R>
  void spread(double* y, long long len, const R& reduce) const {
    std::fill(y, y + len * lanes, 0.0);
    for (int v = 0; v < d; v++) {
      const long long* lv = lifted.get() + (long long)v * (sh.r + 1);
      for (int s = 0; s < sh.r; s++) y[(long long)pivot_at(s) * lanes + v] = reduce(lv[s]);
      y[(long long)free_at(v) * lanes + v] = reduce(lv[sh.r]);
    }
  }

  // Whether every row times each lifted vector (right), or each lifted vector times
  // every column (left), vanishes; 1, 0, or -1 without storage. Over the integers
  // themselves where they are in hand and the sums fit 64 bits; else modulo primes below
  // 2^50 whose product passes twice a bound on every sum.
  int check(int most_bits) {
    long long largest = 1;
    for (long long k = 0; k < (long long)d * (sh.r + 1); k++) largest = std::max(largest, std::llabs(lifted[k]));
    const int len = left ? sh.n : sh.m, bits = qv::bit_length(largest);
    if (sh.integers && sh.value_bits + bits <= 52 && sh.value_bits + bits + std::log2(double(len)) <= 62)
      return check_exact(bits);
    std::uint64_t checks[kMostCheckPrimes];
    const double bound = (sh.integers ? sh.value_bits : most_bits) + std::log2(double(len)) + bits + 2;
    const int count = qv::check_primes(bound, checks, kMostCheckPrimes, true);
    return count == 0 ? 0 : check_modular(checks, count);
  }

  // The rows of the source that some vector uses (all on the right), ascending.
  int used_rows(int* used, int* mark) const {
    const int n = sh.n;
    if (!left) {
      for (int i = 0; i < n; i++) used[i] = i;
      return n;
    }
    std::fill(mark, mark + n, 0);
    for (int v = 0; v < d; v++) {
      const long long* lv = lifted.get() + (long long)v * (sh.r + 1);
      for (int s = 0; s < sh.r; s++) mark[sh.rows[s]] |= lv[s] != 0;
      mark[free_at(v)] = 1;
    }
    int uses = 0;
    for (int i = 0; i < n; i++)
      if (mark[i]) used[uses++] = i;
    return uses;
  }

  int check_exact(int bits) {
    const int n = sh.n, m = sh.m;
    const ExactSums exact{int(std::min(64ll, 1ll << (52 - sh.value_bits - bits)))};
    const long long len = left ? n : m, out = left ? (long long)sh.stride : n;
    Block<double> y = zalloc_block<double>(len * lanes), sums = zalloc_block<double>(out * lanes);
    Block<long long> acc = zalloc_block<long long>(out * lanes);
    Block<double> c_row = zalloc_block<double>(out);
    Block<int> used = zalloc_block<int>(n), mark = zalloc_block<int>(n);
    if (!y || !sums || !acc || !c_row || !used || !mark) return -1;
    if (!sh.fill(sh.exact_prime, nullptr, 0)) return -1;
    spread(y.get(), len, [](long long x) { return double(x); });
    const int uses = used_rows(used.get(), mark.get());
    std::atomic<bool> seen{false};
    qv::run_crew(qv::crew_size(double(uses) * m * lanes, n), [&](Crew& crew, int t) {
      long long from, to;
      if (left) {
        // Each thread its columns: the used rows' elements times their lanes.
        qv::crew_span(m, t, crew.size, from, to);
        std::fill(acc.get() + from * lanes, acc.get() + to * lanes, 0ll);
        exact.take_across(
            acc.get(), lanes, from, to, uses, [&](int k, long long j) { return sh.at(used[k], int(j)); },
            [&](int k) { return y.get() + (long long)used[k] * lanes; }, sums.get(), c_row.get());
        for (long long k = from * lanes; k < to * lanes; k++)
          if (acc[k] != 0) seen = true;
      } else {
        qv::crew_span(n, t, crew.size, from, to);
        for (long long i = from; i < to; i++) {
          long long* ai = acc.get() + i * lanes;
          std::fill(ai, ai + lanes, 0ll);
          const double* row = sh.row(int(i));
          exact.take(
              ai, lanes, m, [&](int j) { return row[j]; }, y.get(), sums.get() + i * lanes);
          for (int e = 0; e < lanes; e++)
            if (ai[e] != 0) seen = true;
        }
      }
    });
    return seen ? 0 : 1;
  }

  int check_modular(const std::uint64_t* checks, int count) {
    const int n = sh.n, m = sh.m;
    Block<int> used = zalloc_block<int>(n), which = zalloc_block<int>(n);
    Block<double> u = zalloc_block<double>(std::max<long long>(n, sh.stride)), y = zalloc_block<double>(n + sh.stride);
    if (!used || !which || !u || !y) return -1;
    const int uses = used_rows(used.get(), which.get());
    for (int c = 0; c < count; c++) {
      const std::uint64_t q = checks[c];
      const Field fq{double(q), 1.0 / double(q)};
      if (!sh.fill(q, left ? used.get() : nullptr, uses)) return -1;
      const qv::WideBlock block{sh.a, n, m, sh.stride};
      for (int v = 0; v < d; v++) {
        const long long* lv = lifted.get() + (long long)v * (sh.r + 1);
        auto reduced = [q](long long x) { return double(x % (long long)q); };
        std::fill(u.get(), u.get() + std::max<long long>(n, sh.stride), 0.0);
        for (int s = 0; s < sh.r; s++) u[pivot_at(s)] = reduced(lv[s]);
        u[free_at(v)] = reduced(lv[sh.r]);
        std::atomic<bool> seen{false};
        if (left) {
          int count_rows = 0;
          for (int k = 0; k < uses; k++)
            if (u[used[k]] != 0) which[count_rows++] = used[k];
          // y = u A, four columns at a time on each thread.
          qv::run_crew(qv::crew_size(double(count_rows) * m * 3, int(sh.stride / 4)), [&](Crew& crew, int t) {
            long long from, to;
            qv::crew_span(sh.stride / 4, t, crew.size, from, to);
            (kFma ? qv::combine50_fma : qv::combine50_generic)(block, u.get(), which.get(), count_rows, int(4 * from),
                                                               int(4 * to), fq, y.get());
            for (long long j = 4 * from; j < std::min<long long>(4 * to, m); j++)
              if (y[j] != 0) seen = true;
          });
        } else {
          // y = A u, on the crew by rows.
          qv::run_crew(qv::crew_size(double(n) * m * 3, n), [&](Crew& crew, int t) {
            int from, to;
            qv::crew_rows(0, n, t, crew.size, from, to);
            (kFma ? qv::dot50_fma : qv::dot50_generic)(block, u.get(), from, to, fq, y.get());
            for (int i = from; i < to; i++)
              if (y[i] != 0) seen = true;
          });
        }
        if (seen) return 0;
      }
    }
    return 1;
  }
};

// The next digit of each side listed, on one crew (a crew's start costs about a
// millisecond): 1, 0 when one cannot go on, -1 without storage.
int advance(Side* const* sides, int count) {
  double work = 0;
  for (int k = 0; k < count; k++) {
    if (!sides[k]->prepare()) return -1;
    work += sides[k]->digit_work();
  }
  qv::run_crew(qv::crew_size(work, sides[0]->sh.r), [&](Crew& crew, int t) {
    for (int k = 0; k < count; k++) {
      sides[k]->work(crew, t);
      crew.wait();
    }
  });
  bool all = true;
  for (int k = 0; k < count; k++) all = sides[k]->finish() && all;
  return all ? 1 : 0;
}

// The exact integers of the rows, for the p-adic digits: residues modulo the largest
// prime below 2^50 where the source vouches that its integers are within kLiftRowBits,
// and the pivot minor's elements small enough that a digit's products sum exactly in
// chunks and the integer residual stays within 62 bits. sh.exact 1 when so, -1 when the
// lift stays at one digit; false without storage.
bool take_integers(Shared& sh) {
  sh.exact = -1;
  const int bits = sh.src.value_bits();
  if (bits < 0 || bits > qv::kLiftRowBits) return true;
  qv::check_primes(0, &sh.exact_prime, 1, true);
  sh.integers = true;
  // The integers, and the largest elements of all and of the pivot minor, each thread
  // over its rows.
  sh.held = sh.exact_prime, sh.all = true;
  double minor[qv::kMostThreads] = {}, all[qv::kMostThreads] = {};
  qv::run_crew(qv::crew_size(double(sh.n) * sh.m * 2, sh.n), [&](Crew& crew, int t) {
    long long from, to;
    qv::crew_span(sh.n, t, crew.size, from, to);
    sh.src.integers(int(from), int(to), {sh.a, sh.n, sh.m, sh.stride});
    for (long long k = from * sh.stride; k < to * sh.stride; k++) all[t] = std::max(all[t], std::fabs(sh.a[k]));
    crew.wait();
    qv::crew_span(sh.r, t, crew.size, from, to);
    for (long long s = from; s < to; s++)
      for (int u = 0; u < sh.r; u++) minor[t] = std::max(minor[t], std::fabs(sh.at(sh.rows[s], sh.cols[u])));
  });
  sh.minor_bits = qv::bit_length((long long)*std::max_element(minor, minor + qv::kMostThreads));
  sh.value_bits = qv::bit_length((long long)*std::max_element(all, all + qv::kMostThreads));
  // A product of an element and a digit is below 2^(bits + 23).
  if (sh.minor_bits > 29 || std::log2(double(sh.r)) + sh.minor_bits + 23 > 60) return true;
  sh.exact = 1;
  return true;
}

}  // namespace

int qv::kernel_settles(ResidueSource& src, long long p, int r, const int* rows, const int* cols, const int* exchanged,
                       float* w, WideBlock block, int* digits) {
  const int n = src.n, m = src.m;
  *digits = 0;
  if (r <= 0 || r >= std::min(n, m)) return 0;
  // The first digit costs about r^2 / 2 multiply-adds a vector, and a check touches the
  // vector's length in each of the other side's lines: worth it only well below an
  // elimination.
  const double elimination = double(n) * m * std::min(n, m);
  const bool right_too = double(m - r) * r * m <= 0.25 * elimination;
  const bool left_too = double(n - r) * r * n <= 0.25 * elimination;
  if (!right_too && !left_too) return 0;
  multipliers_in_order(w, m, r, cols, exchanged);
  Shared sh{src, w, n, m, r, rows, cols, p, small_field(p), zalloc_block<double>(r), block.w, block.stride};
  Block<int> free = zalloc_block<int>(std::max(n, m));
  Block<std::uint64_t> v64 = zalloc_block<std::uint64_t>(r + 1ll);
  Block<u128> v128 = zalloc_block<u128>(r + 1ll);
  if (!sh.inv || !free || !v64 || !v128) return -1;
  for (int s = 0; s < r; s++) sh.inv[s] = double(inverse_mod(std::uint64_t(sh.l_or_u(s, s) + double(p)) % p, p));
  Side right(sh, false), left(sh, true);
  if (right_too) {
    Block<unsigned char> pivot = zalloc_block<unsigned char>(m);
    if (!pivot) return -1;
    for (int s = 0; s < r; s++) pivot[cols[s]] = 1;
    int count = 0;
    for (int j = 0; j < m; j++)
      if (!pivot[j]) free[count++] = j;
    if (!right.make(free.get(), count)) return -1;
  }
  if (left_too) {
    for (int i = r; i < n; i++) free[i - r] = i;
    if (!left.make(free.get(), n - r)) return -1;
  }
  right.alive = right_too, left.alive = left_too;
  Side* order[2] = {&right, &left};
  if (n - r < m - r) std::swap(order[0], order[1]);
  const int* bits = src.row_bits();
  // Integer elements keep their scale in the residues, so the scaled rows' bits can
  // understate the sums the check forms: their width bounds them.
  int most = src.value_bits();
  for (int i = 0; i < n; i++) most = std::max(most, bits[i]);
  const double draws = 2 * kDrawPrice * (double(r) * r * r / 3 + 8.0 * n * m);
  const double budget = std::max(kLiftShare * draws, kLiftFloor);
  double spent = 0;
  for (int k = 1; k <= kMostDigits; k++)
    for (Side* side : order) {
      if (!side->alive) continue;
      if (k >= 2) {
        if (sh.exact == 0 && !take_integers(sh)) return -1;
        const double cost = kDigitPrice * double(side->lanes) * 3 * r * r;
        if (sh.exact < 0 || spent + cost > budget) {
          side->alive = false;
          continue;
        }
        spent += cost;
        // A check of the other side may have left other residues in the block.
        if (!sh.fill(sh.exact_prime, nullptr, 0)) return -1;
      }
      if (k == 1) {
        // The first digits of both sides together, on one crew.
        Side* first[2];
        int count = 0;
        for (Side* o : order)
          if (o->alive && o->digits == 0) first[count++] = o;
        if (count > 0 && advance(first, count) < 0) return -1;
      } else if (advance(&side, 1) < 0) {
        return -1;
      }
      if (!side->alive || !side->lift(v64.get(), v128.get())) continue;
      int v = side->check(most);
      if (v < 0) return -1;
      if (v == 1) {
        *digits = k;
        return side->left ? 2 : 1;
      }
      side->alive = false;  // a lift that checks false: more digits would not help
    }
  return 0;
}
