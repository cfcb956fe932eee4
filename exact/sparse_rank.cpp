#include "sparse_rank.h"

#include <quorvel/sparse.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "crew.h"
#include "fp_env.h"
#include "heap.h"
#include "prime_draw.h"
#include "prime_pools.h"
#include "report.h"
#include "residue_source.h"
#include "written_number.h"

namespace {

using qv::SparseInput;
using V64 = std::uint64_t;

constexpr double kDenseShare = 0.25;          // the remainder goes dense at this share of non-zeros
constexpr long long kDenseCells = 1ll << 28;  // and only while it fits in this many cells
constexpr int kSearchCandidates = 4;          // rows and columns looked at per pivot
constexpr int kMostBuckets = 1 << 16;         // counts above this share the last bucket
constexpr int kTableSpan = 2200;              // powers of 2 and 5 kept in a table per prime
// Rough costs in nanoseconds, for the choice of pool: an entry merged with residues in
// 32-bit and in 64-bit words, a multiply-add of the vector kernel and of the scalar one.
constexpr double kMergeCostA = 2, kMergeCostB = 3, kDenseCostA = 0.1, kDenseCostB = 3;
constexpr int kMostBatch = 64;                // drawn primes worked on at once, at most
constexpr long long kBatchBytes = 1ll << 31;  // and only while their storage stays below this

template <class T>
T* take(long long count) {
  return static_cast<T*>(qv_zalloc(std::max(count, 1ll), sizeof(T)));
}

// ---- fields -----------------------------------------------------------------------------

// A prime of pool A: residues in 32-bit words, products below 2^46 reduced through the
// prime's reciprocal in doubles (the quotient is off by at most one).
struct SmallField {
  using Value = std::uint32_t;
  long long p;
  double inv;
  explicit SmallField(long long prime) : p(prime), inv(1.0 / double(prime)) {}
  Value mul(Value a, Value b) const {
    std::uint64_t x = std::uint64_t(a) * b;
    long long r = (long long)(x - std::uint64_t(double(x) * inv) * std::uint64_t(p));
    return Value(r < 0 ? r + p : r >= p ? r - p : r);
  }
  Value sub(Value a, Value b) const { return a >= b ? a - b : Value(a + p - b); }
  Value inverse(Value a) const {
    long long t = 0, next_t = 1, r = p, next_r = a;
    while (next_r != 0) {
      long long q = r / next_r, t2 = t - q * next_t, r2 = r - q * next_r;
      t = next_t, next_t = t2, r = next_r, next_r = r2;
    }
    return Value(t < 0 ? t + p : t);
  }
  Value from_plain(std::uint64_t x) const { return Value(x); }  // x < p
};

// A prime of pool B: Montgomery form on 64-bit words.
struct LargeField {
  using Value = std::uint64_t;
  qv::Mont64 f;
  explicit LargeField(long long prime) : f(std::uint64_t(prime)) {}
  Value mul(Value a, Value b) const { return f.mul(a, b); }
  Value sub(Value a, Value b) const { return f.sub(a, b); }
  Value inverse(Value a) const { return f.inverse(a); }
  Value from_plain(std::uint64_t x) const { return f.to(x); }
};

// ---- the layout: entries sorted by position, once per call --------------------------

// Positions that hold at least one non-zero entry ("cells"), row by row and sorted by
// column; each lists its entries in `order`.
struct Layout {
  long long cells = 0;
  long long* order = nullptr;       // entry indices, by (row, column)
  long long* cell_first = nullptr;  // cells + 1: the first of each cell's entries in order
  int* cell_col = nullptr;          // 0-based
  long long* row_first = nullptr;   // n + 1: the first cell of each row
  int* twos = nullptr;              // each row's scale
  int* fives = nullptr;
  ~Layout() {
    std::free(order), std::free(cell_first), std::free(cell_col), std::free(row_first);
    std::free(twos), std::free(fives);
  }
};

// Counting sorts, by column and then stably by row; zero entries are left out.
bool lay_out(const SparseInput& in, Layout& l) {
  long long* by_col = take<long long>(in.count);
  long long* at = take<long long>(std::max(in.n, in.m) + 1ll);
  l.order = take<long long>(in.count);
  l.row_first = take<long long>(in.n + 1ll);
  l.twos = take<int>(in.n);
  l.fives = take<int>(in.n);
  bool ok = by_col && at && l.order && l.row_first && l.twos && l.fives;
  long long kept = 0;
  if (ok) {
    for (int i = 0; i < in.n; i++) l.twos[i] = l.fives[i] = INT_MAX;
    for (long long k = 0; k < in.count; k++) {
      int twos, fives;
      double size;
      if (!in.values.split(in.values.data, k, &twos, &fives, &size)) continue;
      int i = in.rows[k] - 1;
      l.twos[i] = std::min(l.twos[i], twos), l.fives[i] = std::min(l.fives[i], fives);
      at[in.cols[k]]++;
      kept++;
    }
    for (int j = 1; j <= in.m; j++) at[j] += at[j - 1];
    for (long long k = in.count - 1; k >= 0; k--) {
      int twos, fives;
      double size;
      if (in.values.split(in.values.data, k, &twos, &fives, &size)) by_col[--at[in.cols[k]]] = k;
    }
    std::memset(at, 0, sizeof(long long) * (std::max(in.n, in.m) + 1));
    for (long long t = 0; t < kept; t++) at[in.rows[by_col[t]]]++;
    for (int i = 1; i <= in.n; i++) at[i] += at[i - 1];
    for (long long t = kept - 1; t >= 0; t--) l.order[--at[in.rows[by_col[t]]]] = by_col[t];
    for (int i = 0; i < in.n; i++)
      if (l.twos[i] == INT_MAX) l.twos[i] = l.fives[i] = 0;
  }
  std::free(by_col);
  if (ok) {
    long long cells = 0;
    for (long long t = 0; t < kept; t++)
      if (t == 0 || in.rows[l.order[t]] != in.rows[l.order[t - 1]] || in.cols[l.order[t]] != in.cols[l.order[t - 1]])
        cells++;
    l.cells = cells;
    l.cell_first = take<long long>(cells + 1);
    l.cell_col = take<int>(cells);
    ok = l.cell_first && l.cell_col;
  }
  if (ok) {
    long long c = 0;
    for (long long t = 0; t < kept; t++) {
      long long k = l.order[t];
      if (t == 0 || in.rows[k] != in.rows[l.order[t - 1]] || in.cols[k] != in.cols[l.order[t - 1]]) {
        l.cell_first[c] = t, l.cell_col[c] = in.cols[k] - 1;
        l.row_first[in.rows[k]]++;  // counted at row + 1, summed below
        c++;
      }
    }
    l.cell_first[c] = kept;
    for (int i = 0; i < in.n; i++) l.row_first[i + 1] += l.row_first[i];
  }
  std::free(at);
  return ok;
}

// ---- the bound ----------------------------------------------------------------------------

// log2 of the length of every scaled row and column, each sorted descending and summed
// from the largest, so that a prefix bounds every r x r minor (Hadamard, both ways).
struct Bound {
  double* rows = nullptr;  // n + 1 prefix sums
  double* cols = nullptr;  // m + 1
  ~Bound() { std::free(rows), std::free(cols); }
  double minor_bits(int r) const { return 1 + std::min(rows[r], cols[r]); }
};

const double kLog2Of5 = std::log2(5.0);

// Every cell's magnitude as log2, an upper bound: the largest of its entries plus the log2
// of their sum relative to it.
bool measure(const SparseInput& in, const Layout& l, Bound& b) {
  double* cell = take<double>(l.cells);
  double* col_top = take<double>(in.m);
  double* col_sum = take<double>(in.m);
  b.rows = take<double>(in.n + 1ll);
  b.cols = take<double>(in.m + 1ll);
  bool ok = cell && col_top && col_sum && b.rows && b.cols;
  if (ok) {
    auto scaled = [&](long long k, int i) {
      int twos, fives;
      double size;
      in.values.split(in.values.data, k, &twos, &fives, &size);
      return size + (twos - l.twos[i]) + (fives - l.fives[i]) * kLog2Of5;
    };
    for (int j = 0; j < in.m; j++) col_top[j] = -HUGE_VAL;
    for (int i = 0; i < in.n; i++) {
      double top = -HUGE_VAL;
      for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++) {
        double most = -HUGE_VAL, sum = 0;
        for (long long t = l.cell_first[c]; t < l.cell_first[c + 1]; t++) most = std::max(most, scaled(l.order[t], i));
        for (long long t = l.cell_first[c]; t < l.cell_first[c + 1]; t++)
          sum += std::exp2(scaled(l.order[t], i) - most);
        cell[c] = most + std::log2(sum) * (1 + 1e-12) + 1e-9;
        top = std::max(top, cell[c]);
        col_top[l.cell_col[c]] = std::max(col_top[l.cell_col[c]], cell[c]);
      }
      double sum = 0;
      for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++) sum += std::exp2(2 * (cell[c] - top));
      b.rows[i] = sum == 0 ? 0 : top + 0.5 * std::log2(sum) * (1 + 1e-12) + 1e-9;
    }
    for (long long c = 0; c < l.cells; c++) col_sum[l.cell_col[c]] += std::exp2(2 * (cell[c] - col_top[l.cell_col[c]]));
    for (int j = 0; j < in.m; j++)
      b.cols[j] = col_sum[j] == 0 ? 0 : col_top[j] + 0.5 * std::log2(col_sum[j]) * (1 + 1e-12) + 1e-9;
    for (double* v : {b.rows, b.cols}) {
      int count = v == b.rows ? in.n : in.m;
      std::sort(v, v + count, [](double x, double y) { return x > y; });
      // A zero row or column adds no length; in prefix sums each length is at least 0.
      double sum = 0;
      for (int i = 0; i < count; i++) {
        double x = std::max(v[i], 0.0);
        v[i] = sum;
        sum += x;
      }
      v[count] = sum;
    }
  }
  std::free(cell);
  std::free(col_top);
  std::free(col_sum);
  return ok;
}

// ---- one prime ---------------------------------------------------------------------------

// The pivots of the first prime's sparse pass, replayed under the others.
struct Pivots {
  int* row = nullptr;
  int* col = nullptr;
  int count = 0;
  ~Pivots() { std::free(row), std::free(col); }
};

// Items (rows or columns) in doubly linked lists by count, for the pivot search; `live`
// counts those in a list.
struct Buckets {
  int *head = nullptr, *next = nullptr, *prev = nullptr, *bucket = nullptr;
  int live = 0;
  ~Buckets() { std::free(head), std::free(next), std::free(prev), std::free(bucket); }
  bool make(int items, int buckets) {
    head = take<int>(buckets + 1ll), next = take<int>(items), prev = take<int>(items), bucket = take<int>(items);
    if (!head || !next || !prev || !bucket) return false;
    for (int b = 0; b <= buckets; b++) head[b] = -1;
    for (int x = 0; x < items; x++) bucket[x] = -1;
    return true;
  }
  // Into list b, or out of every list for b < 0.
  void move(int x, int b) {
    if (b == bucket[x]) return;
    if (bucket[x] >= 0) {
      live--;
      if (prev[x] >= 0)
        next[prev[x]] = next[x];
      else
        head[bucket[x]] = next[x];
      if (next[x] >= 0) prev[next[x]] = prev[x];
    }
    bucket[x] = b;
    if (b < 0) return;
    live++;
    prev[x] = -1, next[x] = head[b];
    if (head[b] >= 0) prev[head[b]] = x;
    head[b] = x;
  }
};

// Right-looking elimination modulo one prime with the Markowitz cost (r - 1)(c - 1):
// rows as sorted (column, value) lists in one pool, each column with the rows that may
// hold it, and buckets of rows by length and of columns by count for the search. Once
// the rows left are dense enough, they go to the dense kernel.
template <class F>
class Elimination {
 public:
  using Value = typename F::Value;
  struct Entry {
    int col;
    Value val;
  };

  Elimination(const SparseInput& in, F f)
      : in_(in), f_(f), n_(in.n), m_(in.m), buckets_(std::min(kMostBuckets, std::max(in.n, in.m))) {}
  ~Elimination() {
    std::free(pool_), std::free(row_start_), std::free(row_len_), std::free(row_cap_), std::free(row_active_);
    std::free(lists_), std::free(list_start_), std::free(list_len_), std::free(list_cap_), std::free(col_count_);
    std::free(scratch_), std::free(column_rows_);
  }

  // The rank modulo the prime; -1 without storage. With `record`, the sparse pivots are
  // kept there; with `replay`, those are taken first while they hold.
  int run(const Layout& l, Pivots* record, const Pivots* replay, qv::SparseTrace* trace) {
    if (!load(l)) return -1;
    int rank = 0, step = 0;
    bool replaying = replay != nullptr;
    for (;;) {
      if (rows_.live == 0 || cols_.live == 0) break;
      long long cells = (long long)rows_.live * cols_.live;
      if (cells <= kDenseCells && double(entries_) >= kDenseShare * double(cells) &&
          (!replaying || step >= replay->count))
        break;
      int pr = -1, pc = -1;
      if (replaying && step < replay->count) {
        pr = replay->row[step], pc = replay->col[step];
        if (!row_active_[pr] || find(pr, pc) < 0) replaying = false;
      } else {
        replaying = false;
      }
      if (!replaying && !search(pr, pc)) break;
      step++;
      if (record) record->row[record->count] = pr, record->col[record->count++] = pc;
      if (!eliminate(pr, pc)) return -1;
      rank++;
    }
    if (trace) trace->peak_entries = std::max(trace->peak_entries, peak_);
    if (trace && record) trace->merged = work_;
    if (rows_.live == 0 || cols_.live == 0) return rank;
    if (trace && record) trace->dense_rows = rows_.live, trace->dense_cols = cols_.live;
    int dense = dense_rank();
    return dense < 0 ? -1 : rank + dense;
  }

 private:
  const SparseInput& in_;
  F f_;
  int n_, m_, buckets_;
  Entry* pool_ = nullptr;
  long long pool_cap_ = 0, pool_top_ = 0;
  long long* row_start_ = nullptr;
  int *row_len_ = nullptr, *row_cap_ = nullptr;
  unsigned char* row_active_ = nullptr;
  int* lists_ = nullptr;
  long long lists_cap_ = 0, lists_top_ = 0;
  long long* list_start_ = nullptr;
  int *list_len_ = nullptr, *list_cap_ = nullptr, *col_count_ = nullptr;
  Buckets rows_, cols_;  // live: active rows that hold an entry, columns held by one
  Entry* scratch_ = nullptr;
  int* column_rows_ = nullptr;
  long long entries_ = 0, peak_ = 0;  // entries of the active rows
  long long work_ = 0;                // entries merged

  // ---- loading ----

  Value power(Value* table, int span, Value base, int e) const {
    if (e < span) return table[e];
    Value r = from_plain(1), x = base;
    for (; e; e >>= 1, x = f_.mul(x, x))
      if (e & 1) r = f_.mul(r, x);
    return r;
  }
  Value from_plain(std::uint64_t x) const { return f_.from_plain(x); }

  bool load(const Layout& l) {
    std::uint64_t p = prime();
    row_start_ = take<long long>(n_), row_len_ = take<int>(n_), row_cap_ = take<int>(n_);
    row_active_ = take<unsigned char>(n_);
    list_start_ = take<long long>(m_), list_len_ = take<int>(m_), list_cap_ = take<int>(m_);
    col_count_ = take<int>(m_);
    scratch_ = take<Entry>(m_), column_rows_ = take<int>(n_);
    pool_cap_ = 2 * l.cells + 1024, lists_cap_ = 2 * l.cells + 1024;
    pool_ = take<Entry>(pool_cap_), lists_ = take<int>(lists_cap_);
    Value* table = take<Value>(2ll * kTableSpan);
    std::uint64_t* plain = take<std::uint64_t>(in_.count);
    bool ok = row_start_ && row_len_ && row_cap_ && row_active_ && list_start_ && list_len_ && list_cap_ &&
              col_count_ && scratch_ && column_rows_ && pool_ && lists_ && table && rows_.make(n_, buckets_) &&
              cols_.make(m_, buckets_) && plain;
    if (!ok) {
      std::free(table);
      std::free(plain);
      return false;
    }
    in_.values.residues(in_.values.data, 0, in_.count, p, plain);
    Value* pow2 = table;
    Value* pow5 = table + kTableSpan;
    pow2[0] = pow5[0] = from_plain(1);
    for (int d = 1; d < kTableSpan; d++) {
      pow2[d] = f_.mul(pow2[d - 1], from_plain(2));
      pow5[d] = f_.mul(pow5[d - 1], from_plain(5));
    }
    for (int i = 0; i < n_; i++) {
      row_start_[i] = pool_top_;
      int len = 0;
      for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++) {
        Value sum = 0;
        for (long long t = l.cell_first[c]; t < l.cell_first[c + 1]; t++) {
          long long k = l.order[t];
          int twos, fives;
          double size;
          in_.values.split(in_.values.data, k, &twos, &fives, &size);
          Value v = from_plain(plain[k]);
          if (twos != l.twos[i]) v = f_.mul(v, power(pow2, kTableSpan, from_plain(2), twos - l.twos[i]));
          if (fives != l.fives[i]) v = f_.mul(v, power(pow5, kTableSpan, from_plain(5), fives - l.fives[i]));
          sum = f_.sub(sum, f_.sub(0, v));
        }
        if (sum != 0) pool_[pool_top_++] = {l.cell_col[c], sum};
        if (sum != 0) len++;
      }
      row_len_[i] = row_cap_[i] = len;
      row_active_[i] = 1;
      entries_ += len;
      for (int t = 0; t < len; t++) col_count_[pool_[row_start_[i] + t].col]++;
    }
    std::free(table);
    std::free(plain);
    peak_ = entries_;
    for (int j = 0; j < m_; j++) {
      list_start_[j] = lists_top_, list_cap_[j] = col_count_[j];
      lists_top_ += col_count_[j];
    }
    for (int i = 0; i < n_; i++)
      for (int t = 0; t < row_len_[i]; t++) {
        int j = pool_[row_start_[i] + t].col;
        lists_[list_start_[j] + list_len_[j]++] = i;
      }
    for (int i = n_ - 1; i >= 0; i--) rebucket_row(i);
    for (int j = m_ - 1; j >= 0; j--) rebucket_col(j);
    return true;
  }

  std::uint64_t prime() const;

  // ---- buckets ----

  int bucket_of(int count) const { return std::min(count, buckets_); }

  void rebucket_row(int i) { rows_.move(i, row_active_[i] && row_len_[i] > 0 ? bucket_of(row_len_[i]) : -1); }
  void rebucket_col(int j) { cols_.move(j, col_count_[j] > 0 ? bucket_of(col_count_[j]) : -1); }

  // ---- storage ----

  // The place of column j in row i, or -1.
  int find(int i, int j) const {
    const Entry* e = pool_ + row_start_[i];
    int lo = 0, hi = row_len_[i];
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (e[mid].col < j)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo < row_len_[i] && e[lo].col == j ? lo : -1;
  }

  // Room for `need` entries at the top of the pool; live rows (and `keep`) are moved to a
  // new pool when the old one is full.
  bool room(long long need, int keep) {
    if (pool_top_ + need <= pool_cap_) return true;
    long long live = need;
    for (int i = 0; i < n_; i++)
      if (row_active_[i] || i == keep) live += row_len_[i];
    long long cap = 2 * live + 1024;
    Entry* pool = take<Entry>(cap);
    if (!pool) return false;
    long long top = 0;
    for (int i = 0; i < n_; i++) {
      if (!(row_active_[i] || i == keep)) continue;
      std::memcpy(pool + top, pool_ + row_start_[i], sizeof(Entry) * row_len_[i]);
      row_start_[i] = top, row_cap_[i] = row_len_[i];
      top += row_len_[i];
    }
    std::free(pool_);
    pool_ = pool, pool_cap_ = cap, pool_top_ = top;
    return true;
  }

  bool list_room(long long need) {
    if (lists_top_ + need <= lists_cap_) return true;
    long long live = need;
    for (int j = 0; j < m_; j++)
      if (col_count_[j] > 0) live += list_len_[j];
    long long cap = 2 * live + 1024;
    int* lists = take<int>(cap);
    if (!lists) return false;
    long long top = 0;
    for (int j = 0; j < m_; j++) {
      int len = col_count_[j] > 0 ? list_len_[j] : 0;
      std::memcpy(lists + top, lists_ + list_start_[j], sizeof(int) * len);
      list_start_[j] = top, list_len_[j] = list_cap_[j] = len;
      top += len;
    }
    std::free(lists_);
    lists_ = lists, lists_cap_ = cap, lists_top_ = top;
    return true;
  }

  bool add_to_list(int j, int i) {
    if (list_len_[j] == list_cap_[j]) {
      int cap = 2 * list_len_[j] + 4;
      if (!list_room(cap)) return false;
      std::memmove(lists_ + lists_top_, lists_ + list_start_[j], sizeof(int) * list_len_[j]);
      list_start_[j] = lists_top_, list_cap_[j] = cap;
      lists_top_ += cap;
    }
    lists_[list_start_[j] + list_len_[j]++] = i;
    return true;
  }

  // ---- the pivot search ----

  // The cheapest pivot among a few rows and columns of the lowest counts; false when no
  // entry is left. A pivot of cost at most k^2 found once every row and column of count
  // k has been looked at cannot be beaten.
  bool search(int& pr, int& pc) {
    long long best = LLONG_MAX;
    int looked = 0;
    for (int k = 1; k <= buckets_; k++) {
      for (int j = cols_.head[k]; j >= 0; j = cols_.next[j]) {
        int* list = lists_ + list_start_[j];
        int kept = 0;
        for (int t = 0; t < list_len_[j]; t++) {
          int i = list[t];
          if (!row_active_[i] || find(i, j) < 0) continue;
          list[kept++] = i;
          long long cost = (long long)(col_count_[j] - 1) * (row_len_[i] - 1);
          if (cost < best) best = cost, pr = i, pc = j;
        }
        list_len_[j] = kept;
        if (++looked >= kSearchCandidates || best <= (long long)(k - 1) * (k - 1)) return true;
      }
      for (int i = rows_.head[k]; i >= 0; i = rows_.next[i]) {
        const Entry* e = pool_ + row_start_[i];
        for (int t = 0; t < row_len_[i]; t++) {
          long long cost = (long long)(row_len_[i] - 1) * (col_count_[e[t].col] - 1);
          if (cost < best) best = cost, pr = i, pc = e[t].col;
        }
        if (++looked >= kSearchCandidates || best <= (long long)(k - 1) * (k - 1)) return true;
      }
      if (best <= (long long)k * k) return true;
    }
    return best < LLONG_MAX;
  }

  // ---- one pivot ----

  bool eliminate(int pr, int pc) {
    int at = find(pr, pc);
    assert(at >= 0);
    Value inv = f_.inverse(pool_[row_start_[pr] + at].val);
    // The pivot row leaves the active rows; its entries stay where they are until the
    // other rows of the column have been cleared.
    row_active_[pr] = 0;
    entries_ -= row_len_[pr];
    rebucket_row(pr);
    // Counts change only in the pivot row's columns; they are put in their buckets once,
    // after the whole column is cleared.
    for (int t = 0; t < row_len_[pr]; t++) col_count_[pool_[row_start_[pr] + t].col]--;
    int count = 0;
    for (int t = 0; t < list_len_[pc]; t++) column_rows_[count++] = lists_[list_start_[pc] + t];
    for (int t = 0; t < count; t++) {
      int i = column_rows_[t];
      if (!row_active_[i]) continue;
      int pos = find(i, pc);
      if (pos < 0) continue;
      if (!update(i, pr, pc, f_.mul(pool_[row_start_[i] + pos].val, inv))) return false;
    }
    for (int t = 0; t < row_len_[pr]; t++) rebucket_col(pool_[row_start_[pr] + t].col);
    assert(col_count_[pc] == 0);
    list_len_[pc] = 0;
    return true;
  }

  // Row i less l times the pivot row, without the pivot column, through the scratch row.
  bool update(int i, int pr, int pc, Value l) {
    int len = 0, a = 0, b = 0, la = row_len_[i], lb = row_len_[pr];
    work_ += la + lb;
    for (;;) {
      const Entry* ea = pool_ + row_start_[i];
      const Entry* eb = pool_ + row_start_[pr];
      int ca = a < la ? ea[a].col : INT_MAX, cb = b < lb ? eb[b].col : INT_MAX;
      if (ca == INT_MAX && cb == INT_MAX) break;
      if (ca < cb) {
        scratch_[len++] = ea[a++];
      } else if (cb < ca) {
        Value v = f_.sub(0, f_.mul(l, eb[b].val));
        int j = eb[b++].col;
        if (j == pc) continue;
        scratch_[len++] = {j, v};
        col_count_[j]++;
        if (!add_to_list(j, i)) return false;
      } else {
        Value v = f_.sub(ea[a].val, f_.mul(l, eb[b].val));
        int j = ea[a].col;
        a++, b++;
        if (j == pc || v == 0) {
          col_count_[j]--;
          continue;
        }
        scratch_[len++] = {j, v};
      }
    }
    entries_ += len - row_len_[i];
    peak_ = std::max(peak_, entries_);
    if (len > row_cap_[i]) {
      row_len_[i] = 0;  // its old entries are in the scratch row
      int cap = len + len / 2 + 2;
      if (!room(cap, pr)) return false;
      row_start_[i] = pool_top_, row_cap_[i] = cap;
      pool_top_ += cap;
    }
    std::memcpy(pool_ + row_start_[i], scratch_, sizeof(Entry) * len);
    row_len_[i] = len;
    rebucket_row(i);
    return true;
  }

  // ---- the dense remainder ----

  int dense_rank();
};

template <>
std::uint64_t Elimination<SmallField>::prime() const {
  return std::uint64_t(f_.p);
}
template <>
std::uint64_t Elimination<LargeField>::prime() const {
  return f_.f.p;
}

// The dense remainder as a residue source whose residues are already in the block the
// kernel works on: forming them is nothing more.
class Remainder : public qv::ResidueSource {
 public:
  Remainder(int rows, int cols) : ResidueSource(rows, cols) {}
  int* row_bits() override { return nullptr; }  // the sparse search keeps its own bound
  bool begin_small(qv::Field) override { return true; }
  void residues_small(int, int, qv::Field, float*) const override {}
  bool begin_wide(qv::Field) override { return true; }
  void residues_wide(int, int, qv::Field, qv::WideBlock) const override {}
  void digest(long long, long long, qv::Sha256&) const override {}
};

template <>
int Elimination<SmallField>::dense_rank() {
  int* index = take<int>(m_);
  float* w = take<float>((long long)rows_.live * cols_.live);
  double* panel = cols_.live >= qv::kPanelCopyColumns ? take<double>((long long)rows_.live * qv::kPanel) : nullptr;
  int rank = -1;
  if (index && w && (panel || cols_.live < qv::kPanelCopyColumns)) {
    int cols = 0;
    for (int j = 0; j < m_; j++) index[j] = col_count_[j] > 0 ? cols++ : -1;
    long long r = 0, half = f_.p / 2;
    for (int i = 0; i < n_; i++) {
      if (!row_active_[i] || row_len_[i] == 0) continue;
      const Entry* e = pool_ + row_start_[i];
      for (int t = 0; t < row_len_[i]; t++)
        w[r * cols + index[e[t].col]] = float(e[t].val > half ? (long long)e[t].val - f_.p : (long long)e[t].val);
      r++;
    }
    Remainder src(rows_.live, cols_.live);
    int* pivot_rows = take<int>(rows_.live);
    int* pivot_cols = take<int>(std::min(rows_.live, cols_.live));
    if (pivot_rows && pivot_cols) rank = qv::rank_mod_small(src, f_.p, w, panel, pivot_rows, pivot_cols);
    std::free(pivot_rows);
    std::free(pivot_cols);
  }
  std::free(index);
  std::free(w);
  std::free(panel);
  return rank;
}

// Gaussian elimination of n x m residues in Montgomery form modulo a prime of pool B, on
// one thread: the rank.
int rank_mod_words(std::uint64_t* w, int n, int m, const qv::Mont64& f) {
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

template <>
int Elimination<LargeField>::dense_rank() {
  int* index = take<int>(m_);
  std::uint64_t* w = take<std::uint64_t>((long long)rows_.live * cols_.live);
  int rank = -1;
  if (index && w) {
    int cols = 0;
    for (int j = 0; j < m_; j++) index[j] = col_count_[j] > 0 ? cols++ : -1;
    long long r = 0;
    for (int i = 0; i < n_; i++) {
      if (!row_active_[i] || row_len_[i] == 0) continue;
      const Entry* e = pool_ + row_start_[i];
      for (int t = 0; t < row_len_[i]; t++) w[r * cols + index[e[t].col]] = e[t].val;
      r++;
    }
    rank = rank_mod_words(w, rows_.live, cols_.live, f_.f);
  }
  std::free(index);
  std::free(w);
  return rank;
}

// ---- the pools ----------------------------------------------------------------------------

// Pool A: the 268,216 primes between 2^22 and 2^23, with the vector kernel for the dense
// remainder; pool B: those between 2^61 and 2^62, at least 3.8e16 of them, on 64-bit
// words. A draw misses the true rank only by dividing a fixed non-zero minor below 2^b,
// which at most b/22 (b/61) primes of the pool do: q = (b/22)/268216 (or (b/61)/3.8e16),
// and t draws all miss with probability at most q^t.
constexpr double kPoolA = 268216, kPoolB = 3.8e16;
constexpr int kMostDrawsA = 24;  // beyond this pool B is the cheaper way

long long draw_small_prime(qv::Draws& d) {
  for (;;) {
    long long x = qv::kPrimeFloor + static_cast<long long>(d.next() & (qv::kPrimeFloor - 1));
    if (qv::is_small_prime(x)) return x;
  }
}

long long draw_large_prime(qv::Draws& d) {
  const std::uint64_t floor = 1ull << 61;
  for (;;) {
    std::uint64_t x = floor + (d.next() & (floor - 1));
    if (qv::is_prime64(x)) return (long long)x;
  }
}

// The least t with q^t < 2^-64, for minors below 2^bound_bits and a pool of `pool`
// primes above 2^floor_bits; 0 when no count does.
int pool_draws(double bound_bits, int floor_bits, double pool) {
  double dividing = std::floor(bound_bits / floor_bits);
  if (dividing < 1) return 1;
  double q = dividing / pool;
  if (q >= 0.5) return 0;
  return int(std::ceil(64 / -std::log2(q) + 1e-9));
}

// ---- the search over primes ------------------------------------------------------------

struct Primes {
  int full;
  const Bound& bound;
  qv_exact_trace* trace;
  int rank = 0, distinct = 0;
  long long seen[34] = {};
  double seen_bits = 0;  // log2 of the product of the distinct primes tried

  void count(long long p, int r) {
    rank = std::max(rank, r);
    if (trace && trace->count < 33) trace->primes[trace->count++] = p;
    if (std::find(seen, seen + distinct, p) != seen + distinct) return;
    assert(distinct < 34);
    seen[distinct++] = p;
    seen_bits += std::log2(double(p));
  }
  // The rank found is certain: full, or no (rank+1)-minor can be a multiple of the primes.
  bool certain() const { return rank == full || seen_bits > bound.minor_bits(rank + 1); }
};

bool entries_digest(const SparseInput& in, unsigned char out[32]) {
  qv::Sha256 h;
  const char tag[] = "sparse rank draws";
  long long counts[3] = {in.n, in.m, in.count};
  h.add(tag, sizeof tag);
  h.add(counts, sizeof counts);
  h.add(in.rows, sizeof(int) * std::size_t(in.count));
  h.add(in.cols, sizeof(int) * std::size_t(in.count));
  in.values.digest(in.values.data, 0, in.count, h);
  h.finish(out);
  return true;
}

int rank_under(long long p, bool small, const SparseInput& in, const Layout& l, Pivots* record, const Pivots* replay,
               qv::SparseTrace* trace) {
  if (small) return Elimination<SmallField>(in, SmallField(p)).run(l, record, replay, trace);
  return Elimination<LargeField>(in, LargeField(p)).run(l, record, replay, trace);
}

// ---- doubles ------------------------------------------------------------------------------

bool split_double(const void* data, long long k, int* twos, int* fives, double* log2s) {
  long long s;
  int e;
  if (!qv::split_binary(static_cast<const double*>(data)[k], s, e)) return false;
  *twos = e, *fives = 0;
  *log2s = std::log2(double(std::llabs(s)));
  return true;
}

void double_residues(const void* data, long long from, long long to, std::uint64_t p, std::uint64_t* out) {
  for (long long k = from; k < to; k++) {
    long long s = 0;
    int e = 0;
    qv::split_binary(static_cast<const double*>(data)[k], s, e);
    long long r = s % (long long)p;
    out[k - from] = std::uint64_t(r < 0 ? r + (long long)p : r);
  }
}

void double_digest(const void* data, long long from, long long to, qv::Sha256& h) {
  h.add(static_cast<const double*>(data) + from, sizeof(double) * std::size_t(to - from));
}

// ---- numbers as written ------------------------------------------------------------

const qv::WrittenEntries& written(const void* data) { return *static_cast<const qv::WrittenEntries*>(data); }

bool split_written(const void* data, long long k, int* twos, int* fives, double* log2s) {
  const qv::WrittenNumber& x = written(data).numbers[k];
  if (x.is_zero()) return false;
  *twos = int(x.e2), *fives = int(x.e5);
  *log2s = qv::written_bits(x, written(data).store);  // N < 2^bits
  return true;
}

// The significand alone: the residue of x taken back by its own powers of 2 and 5.
void written_residues(const void* data, long long from, long long to, std::uint64_t p, std::uint64_t* out) {
  qv::WrittenModulus f(p);
  const qv::WrittenEntries& w = written(data);
  for (long long k = from; k < to; k++) {
    const qv::WrittenNumber& x = w.numbers[k];
    out[k - from] = x.is_zero() ? 0 : f.residue(x, w.store, int(x.e2), int(x.e5));
  }
}

// Sign, exponents and digits, so that equal numbers give equal bytes wherever a wide
// one's digits are kept.
void written_digest(const void* data, long long from, long long to, qv::Sha256& h) {
  const qv::WrittenEntries& w = written(data);
  for (long long k = from; k < to; k++) {
    const qv::WrittenNumber& x = w.numbers[k];
    long long head[5] = {(long long)x.negative, (long long)x.e2, (long long)x.e5, (long long)x.wide, (long long)x.hex};
    h.add(head, sizeof head);
    if (!x.wide) {
      h.add(&x.n, sizeof x.n);
      continue;
    }
    int count = 0;
    const unsigned char* digits = w.store->digits(x, count);
    h.add(&count, sizeof count);
    h.add(digits, std::size_t(count));
  }
}

}  // namespace

namespace qv {

SparseValues double_values(const double* values) { return {values, split_double, double_residues, double_digest}; }

SparseValues written_values(const WrittenEntries* entries) {
  return {entries, split_written, written_residues, written_digest};
}

int sparse_rank(const SparseInput& given_in, SparseTrace* given) {
  assert(given_in.n >= 1 && given_in.m >= 1 && given_in.count >= 0);
  // Rows are what the updates merge, columns only lists to append to: the matrix is taken
  // with the shorter rows, transposed when it has fewer rows than columns (the rank is
  // the same). The digest is of the entries as given.
  SparseInput in = given_in;
  if (in.n < in.m) std::swap(in.n, in.m), std::swap(in.rows, in.cols);
  SparseTrace local;
  SparseTrace* trace = given ? given : &local;
  *trace = SparseTrace{};
  if (in.count == 0) return 0;  // whatever the shape, with no storage at all
  Layout l;
  Bound b;
  if (!lay_out(in, l) || !measure(in, l, b)) return -1;
  int rows = 0, cols = 0;
  for (int i = 0; i < in.n; i++) rows += l.row_first[i + 1] > l.row_first[i];
  {
    unsigned char* seen = take<unsigned char>(in.m);
    if (!seen) return -1;
    for (long long c = 0; c < l.cells; c++) cols += !seen[l.cell_col[c]], seen[l.cell_col[c]] = 1;
    std::free(seen);
  }
  Primes s{std::min(rows, cols), b, &trace->primes};
  if (s.full == 0) return 0;
  Pivots pivots;
  pivots.row = take<int>(s.full), pivots.col = take<int>(s.full);
  if (!pivots.row || !pivots.col) return -1;
  long long first = kPrimeTop - 1;  // the dense rank's fixed first prime
  while (!is_small_prime(first)) first--;
  int r = rank_under(first, true, in, l, &pivots, nullptr, trace);
  if (r < 0) return -1;
  trace->sparse_pivots = pivots.count;
  s.count(first, r);
  if (s.certain()) return s.rank;
  // The pool whose draws cost less, judged by the first prime's work: where the dense
  // remainder is small, two or three large primes beat eight or more small ones.
  double bound = b.minor_bits(s.full);
  int draws_a = pool_draws(bound, 22, kPoolA), draws_b = pool_draws(bound, 61, kPoolB);
  double dense = double(trace->dense_rows) * trace->dense_cols * std::min(trace->dense_rows, trace->dense_cols);
  double cost_a = draws_a * (kMergeCostA * double(trace->merged) + kDenseCostA * dense);
  double cost_b = draws_b * (kMergeCostB * double(trace->merged) + kDenseCostB * dense);
  bool small = draws_a != 0 && draws_a <= kMostDrawsA && cost_a <= cost_b;
  int draws = small ? draws_a : draws_b;
  assert(draws >= 1);
  Draws d;
  if (!entries_digest(given_in, d.seed)) return -1;
  // The drawn primes in batches, one thread each, counted in the order drawn and only
  // up to the first that makes the rank certain: the same primes and rank for every
  // thread count. A batch takes about the first prime's storage once per prime: rows and
  // column lists with room to grow, the remainder and the residues of the entries.
  long long word = small ? 4 : 8, entry = 4 + word + 4;  // an entry's column and value, its place in a list
  long long per_prime = trace->peak_entries * 2 * entry + (long long)trace->dense_rows * trace->dense_cols * word +
                        s.full * 8ll + in.count * 8;
  int batch = int(std::clamp<long long>(kBatchBytes / std::max(per_prime, 1ll), 1, threads_allowed()));
  long long primes[kMostBatch];
  int ranks[kMostBatch];
  for (int k = 0; k < draws && !s.certain();) {
    int size = std::min({batch, draws - k, kMostBatch});
    for (int t = 0; t < size; t++) primes[t] = small ? draw_small_prime(d) : draw_large_prime(d);
    // One prime a thread; a crew smaller than asked for takes the rest in turn.
    run_crew(size, [&](Crew& crew, int t) {
      for (int k = t; k < size; k += crew.size)
        ranks[k] = rank_under(primes[k], small, in, l, nullptr, &pivots, nullptr);
    });
    for (int t = 0; t < size && k < draws && !s.certain(); t++, k++) {
      if (ranks[t] < 0) return -1;
      s.count(primes[t], ranks[t]);
    }
  }
  return s.rank;
}

}  // namespace qv

extern "C" int matrix_rank_sparse(int n, int m, long long count, const int* rows, const int* cols,
                                  const double* values) {
  qv::DefaultFpEnv fp_env;
  if (n < 1 || m < 1 || count < 0) return qv::fail(-1, QV_MSG_BOUND("matrix_rank_sparse"));
  if (count > 0 && !rows) return qv::fail(-1, QV_MSG_PTR("matrix_rank_sparse", "rows"));
  if (count > 0 && !cols) return qv::fail(-1, QV_MSG_PTR("matrix_rank_sparse", "cols"));
  if (count > 0 && !values) return qv::fail(-1, QV_MSG_PTR("matrix_rank_sparse", "values"));
  for (long long k = 0; k < count; k++)
    if (rows[k] < 1 || rows[k] > n || cols[k] < 1 || cols[k] > m)
      return qv::fail(-1,
                      "\nError in matrix_rank_sparse: incorrect bound (rows[k]<1||rows[k]>n||cols[k]<1||cols[k]>m)");
  for (long long k = 0; k < count; k++)
    if (!std::isfinite(values[k])) return qv::fail(-1, "\nError in matrix_rank_sparse: value is not finite");
  int rank = qv::sparse_rank({n, m, count, rows, cols, qv::double_values(values)}, nullptr);
  if (rank < 0) return qv::fail(-1, "\nError in matrix_rank_sparse: not enough memory.");
  return rank;
}
