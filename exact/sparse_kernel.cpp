#include "sparse_kernel.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>

#include "crew.h"
#include "kernel_lift.h"
#include "modular.h"
#include "rank_mod.h"
#include "sparse_fields.h"

namespace qv::sparse {

namespace {

constexpr int kWidth = kKernelWidth;         // kernel vectors solved, lifted and checked together
constexpr int kMostCheckPrimes = 16;         // beyond this the draws are the cheaper way
constexpr long long kCrewBytes = 1ll << 30;  // workspace of the threads together, at most
// Rough costs in nanoseconds: a factor's entry for one vector of a block, a cell times a
// lifted element modulo a check prime.
constexpr double kSolveCost = 0.4, kCheckCost = 2;

// The check's bound in bits: |row . x| <= |row| |x| <= |row| sqrt(columns) lift_bound,
// with a margin, so that twice it is below the product of the primes.
double check_bits(double row_bits, long long columns, std::uint64_t p) {
  return std::max(row_bits, 0.0) + std::log2(double(lift_bound(p))) + 0.5 * std::log2(double(std::max(columns, 1ll))) +
         2;
}

}  // namespace

void Factors::release() {
  std::free(u_), std::free(start_), std::free(col_);
  std::free(dense_), std::free(index_), std::free(pivots_);
  u_ = nullptr, start_ = nullptr, col_ = nullptr, dense_ = nullptr, index_ = nullptr, pivots_ = nullptr;
  cap_ = top_ = 0;
  rows_ = rows_cap_ = dense_rows_ = dense_cols_ = dense_rank_ = 0;
}

Factors::Entry* Factors::add_row(int col, int len) {
  if (rows_ == rows_cap_) {
    int cap = 2 * rows_cap_ + 1024;
    long long* start = take<long long>(cap + 1ll);
    int* cols = take<int>(cap);
    if (!start || !cols) {
      std::free(start), std::free(cols);
      return nullptr;
    }
    if (start_) std::memcpy(start, start_, sizeof(long long) * (rows_ + 1ll));
    if (col_) std::memcpy(cols, col_, sizeof(int) * rows_);
    std::free(start_), std::free(col_);
    start_ = start, col_ = cols, rows_cap_ = cap;
  }
  if (top_ + len > cap_) {
    long long cap = std::max(2 * cap_, top_ + len) + 1024;
    Entry* u = take<Entry>(cap);
    if (!u) return nullptr;
    if (u_) std::memcpy(u, u_, sizeof(Entry) * top_);
    std::free(u_);
    u_ = u, cap_ = cap;
  }
  Entry* at = u_ + top_;
  col_[rows_] = col;
  start_[rows_] = top_;
  top_ += len;
  start_[++rows_] = top_;
  return at;
}

void Factors::keep_dense(float* w, int rows, int cols, int* index, int* pivots, int rank) {
  std::free(dense_), std::free(index_), std::free(pivots_);
  dense_ = w, index_ = index, pivots_ = pivots;
  dense_rows_ = rows, dense_cols_ = cols, dense_rank_ = rank;
}

// One call's work: the free columns, the check primes and the scaled cells modulo each,
// then blocks of kWidth kernel vectors, each solved, lifted and checked by one thread.
struct KernelSolve {
  const SparseInput& in;
  const Layout& l;
  const Factors& f;
  std::uint64_t p;
  int m = 0, free_count = 0, check_count = 0;
  int* free = nullptr;       // the free columns, in order
  int* dense_col = nullptr;  // the column at each place of the remainder
  std::uint64_t checks[kMostCheckPrimes] = {};
  std::uint64_t* cells = nullptr;  // check_count x l.cells, Montgomery form
  std::atomic<bool> failed{false}, refused{false};

  bool left;  // the unknowns are the rows' coefficients, not the columns'

  KernelSolve(const SparseInput& i, const Layout& lay, const Factors& fac, long long prime, bool side)
      : in(i), l(lay), f(fac), p(std::uint64_t(prime)), m(side ? i.n : i.m), left(side) {}
  ~KernelSolve() { std::free(free), std::free(dense_col), std::free(cells); }

  // The free columns: non-empty and no pivot's. False without storage.
  bool find_free(int& nonempty) {
    unsigned char* role = take<unsigned char>(m);  // 1 a column with an entry, 2 a pivot's
    dense_col = take<int>(f.dense_cols_);
    if (!role || !dense_col) return std::free(role), false;
    if (left)
      for (int i = 0; i < in.n; i++) role[i] = l.row_first[i + 1] > l.row_first[i];
    else
      for (long long c = 0; c < l.cells; c++) role[l.cell_col[c]] = 1;
    for (int k = 0; k < f.rows_; k++) role[f.col_[k]] = 2;
    if (f.index_)
      for (int j = 0; j < m; j++)
        if (f.index_[j] >= 0) dense_col[f.index_[j]] = j;
    for (int s = 0; s < f.dense_rank_; s++) role[dense_col[f.pivots_[s]]] = 2;
    nonempty = 0;
    for (int j = 0; j < m; j++) nonempty += role[j] != 0, free_count += role[j] == 1;
    free = take<int>(free_count);
    if (!free) return std::free(role), false;
    for (int j = 0, t = 0; j < m; j++)
      if (role[j] == 1) free[t++] = j;
    std::free(role);
    return true;
  }

  // The scaled cells modulo each check prime. False without storage.
  bool make_checks(double bits) {
    check_count = check_primes(bits, checks, kMostCheckPrimes);
    if (check_count == 0) return true;
    cells = take<std::uint64_t>(check_count * l.cells);
    if (!cells) return false;
    for (int t = 0; t < check_count; t++) {
      LargeField q((long long)checks[t]);
      CellValues<LargeField> values(in, l, q);
      if (!values.make()) return false;
      for (int i = 0; i < in.n; i++)
        for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++) cells[t * l.cells + c] = values.at(c, i);
    }
    return true;
  }

  // Block b of the free columns solved into x (m x kWidth): the dense remainder first,
  // through its own copy xd of its columns, then the sparse pivots from the last.
  void solve(int b, std::uint32_t* x, std::uint32_t* xd, int width) const {
    std::memset(x, 0, sizeof(std::uint32_t) * kWidth * m);
    for (int t = 0; t < width; t++) x[(long long)free[b * kWidth + t] * kWidth + t] = 1;
    const int dc = f.dense_cols_;
    const std::size_t bytes = sizeof(std::uint32_t) * kWidth;
    if (f.dense_rank_ > 0) {
      for (int j = 0; j < dc; j++) std::memcpy(xd + (long long)j * kWidth, x + (long long)dense_col[j] * kWidth, bytes);
      solve_echelon(f.dense_, dc, f.dense_rank_, f.pivots_, p, xd, width);
      for (int j = 0; j < dc; j++) std::memcpy(x + (long long)dense_col[j] * kWidth, xd + (long long)j * kWidth, bytes);
    }
    for (int k = f.rows_ - 1; k >= 0; k--) {
      const Factors::Entry* e = f.u_ + f.start_[k];
      long long len = f.start_[k + 1] - f.start_[k], pc_at = 0;
      while (e[pc_at].col != f.col_[k]) pc_at++;
      solve_row([e](long long t) { return e[t].val; }, [e](long long t) { return e[t].col; }, len, pc_at, p, x, width);
    }
  }

  // Column t of x lifted to integers into lifted (m x kWidth); false when it does not lift.
  bool lift(const std::uint32_t* x, int t, std::uint64_t* v, long long* whole, std::int32_t* lifted) const {
    for (int j = 0; j < m; j++) v[j] = x[(long long)j * kWidth + t];
    long long d;
    if (!lift_residues(v, m, p, whole, &d)) return false;
    for (int j = 0; j < m; j++) lifted[(long long)j * kWidth + t] = std::int32_t(whole[j]);
    return true;
  }

  // Whether every scaled row times each lifted vector (or with `left` each lifted vector
  // times the scaled rows, through sums acc of m x kWidth) vanishes modulo every check
  // prime: then it vanishes, the products being below half their product.
  bool check(const std::int32_t* lifted, int width, std::uint64_t* acc) const {
    if (left) return check_left(lifted, width, acc);
    for (int t = 0; t < check_count; t++) {
      Mont64 q(checks[t]);
      const std::uint64_t* cell = cells + t * l.cells;
      for (int i = 0; i < in.n; i++) {
        std::uint64_t acc[kWidth] = {};
        for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++) {
          const std::int32_t* xj = lifted + (long long)l.cell_col[c] * kWidth;
          for (int s = 0; s < width; s++) {
            if (xj[s] == 0) continue;
            std::uint64_t xq = xj[s] < 0 ? q.p - std::uint64_t(-(long long)xj[s]) : std::uint64_t(xj[s]);
            acc[s] = q.add(acc[s], q.mul(cell[c], xq));  // a Montgomery factor times a plain one: plain
          }
        }
        for (int s = 0; s < width; s++)
          if (acc[s] != 0) return false;
      }
    }
    return true;
  }

  bool check_left(const std::int32_t* lifted, int width, std::uint64_t* acc) const {
    for (int t = 0; t < check_count; t++) {
      Mont64 q(checks[t]);
      const std::uint64_t* cell = cells + t * l.cells;
      std::memset(acc, 0, sizeof(std::uint64_t) * kWidth * in.m);
      for (int i = 0; i < in.n; i++) {
        const std::int32_t* y = lifted + (long long)i * kWidth;
        for (int s = 0; s < width; s++) {
          if (y[s] == 0) continue;
          std::uint64_t yq = y[s] < 0 ? q.p - std::uint64_t(-(long long)y[s]) : std::uint64_t(y[s]);
          for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++) {
            std::uint64_t& a = acc[(long long)l.cell_col[c] * kWidth + s];
            a = q.add(a, q.mul(cell[c], yq));
          }
        }
      }
      for (long long j = 0; j < (long long)in.m * kWidth; j++)
        if (acc[j] != 0) return false;
    }
    return true;
  }

  // The blocks on a crew, each thread with its own workspace; a failed block stops the
  // others, whose outcome then no longer matters.
  void run_blocks() {
    const int blocks = (free_count + kWidth - 1) / kWidth;
    long long sums = left ? (long long)in.m * kWidth : 1;
    long long per_thread =
        (long long)m * (4 * kWidth + 8 + 8 + 4 * kWidth) + (long long)f.dense_cols_ * 4 * kWidth + 8 * sums;
    int threads =
        int(std::clamp<long long>(kCrewBytes / std::max(per_thread, 1ll), 1, std::min(blocks, threads_allowed())));
    run_crew(threads, [&](Crew& crew, int t) {
      std::uint32_t* x = take<std::uint32_t>((long long)m * kWidth);
      std::uint32_t* xd = take<std::uint32_t>((long long)f.dense_cols_ * kWidth);
      std::uint64_t* v = take<std::uint64_t>(m);
      long long* whole = take<long long>(m);
      std::int32_t* lifted = take<std::int32_t>((long long)m * kWidth);
      std::uint64_t* acc = take<std::uint64_t>(sums);
      if (!x || !xd || !v || !whole || !lifted || !acc) refused = true;
      for (int b = t; b < blocks && !refused && !failed; b += crew.size) {
        int width = std::min(kWidth, free_count - b * kWidth);
        solve(b, x, xd, width);
        bool ok = true;
        for (int s = 0; s < width && ok; s++) ok = lift(x, s, v, whole, lifted);
        for (int s = width; s < kWidth && ok; s++)
          for (int j = 0; j < m; j++) lifted[(long long)j * kWidth + s] = 0;
        if (!ok || !check(lifted, width, acc)) failed = true;
      }
      std::free(x), std::free(xd), std::free(v), std::free(whole), std::free(lifted), std::free(acc);
    });
  }
};

int certify_kernel(const SparseInput& in, const Layout& l, const Bound& b, const Factors& f, long long p, int rank,
                   bool left) {
  KernelSolve k(in, l, f, p, left);
  int nonempty = 0;
  if (!k.find_free(nonempty)) return -1;
  // Independent vectors, one per free column, must number the columns less the rank.
  if (k.free_count != nonempty - rank || k.free_count == 0) return 0;
  if (!k.make_checks(check_bits(left ? b.cols[1] : b.rows[1], nonempty, k.p))) return -1;
  if (k.check_count == 0) return 0;
  k.run_blocks();
  if (k.refused) return -1;
  return k.failed ? 0 : 1;
}

}  // namespace qv::sparse

double qv::sparse::kernel_cost(long long vectors, double entries, long long cells, double row_bits, long long columns) {
  int primes = primes_for(check_bits(row_bits, columns, kPrimeTop - 1));
  return double(vectors) * (kSolveCost * entries + kCheckCost * double(primes) * double(cells));
}
