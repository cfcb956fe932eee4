#include "sparse_elimination.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <utility>

#include "prime_pools.h"
#include "residue_source.h"
#include "sparse_fields.h"
#include "sparse_kernel.h"
#include "word_arith.h"

namespace {

using qv::SparseInput;
using qv::sparse::LargeField;
using qv::sparse::Layout;
using qv::sparse::Pivots;
using qv::sparse::SmallField;
using qv::sparse::take;

constexpr double kDenseShare = 0.25;          // the remainder goes dense at this share of non-zeros
constexpr long long kDenseCells = 1ll << 28;  // and only while it fits in this many cells
constexpr int kSearchCandidates = 4;          // rows and columns looked at per pivot
constexpr int kMostBuckets = 1 << 16;         // counts above this share the last bucket
constexpr int kFrontWidth = 16;               // a pivot row this long may start a dense front
constexpr int kFrontLeast = 4;                // of at least this many pivots
constexpr long long kFrontCells = 1ll << 20;  // and at most this many cells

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
    std::free(scratch_), std::free(column_rows_), std::free(in_pivot_), std::free(pivot_val_), std::free(hit_);
    std::free(front_rows_), std::free(front_cols_), std::free(row_at_), std::free(col_at_), std::free(scratch_minus_);
    std::free(col_of_);
    std::free(block_), std::free(held_);
  }

  // The rank modulo the prime; -1 without storage. With `record`, the sparse pivots are
  // kept there; with `replay`, those are taken first, each that still holds.
  int run(const Layout& l, Pivots* record, const Pivots* replay, qv::SparseTrace* trace, qv::sparse::Factors* keep,
          qv::sparse::Factors* keep_left) {
    keep_ = keep, keep_left_ = keep_left;
    if (!load(l)) return -1;
    int rank = 0, next = 0;  // the next of replay's pivots to try
    for (;;) {
      if (rows_.live == 0 || cols_.live == 0) break;
      long long cells = (long long)rows_.live * cols_.live;
      if (cells <= kDenseCells && double(entries_) >= kDenseShare * double(cells)) break;
      int pr = -1, pc = -1;
      // A pivot that vanishes modulo this prime is passed over: any other one is as exact.
      while (replay && next < replay->count && pr < 0) {
        int i = replay->row[next], j = replay->col[next++];
        if (row_active_[i] && find(i, j) >= 0) pr = i, pc = j;
      }
      bool ordered = pr >= 0;
      if (pr < 0 && !search(pr, pc)) break;
      if (ordered && row_len_[pr] >= kFrontWidth) {
        int taken = front(pr, pc, *replay, next, record);
        if (taken < 0) return -1;
        rank += taken;
        if (taken > 0) continue;
      }
      if (record) record->row[record->count] = pr, record->col[record->count++] = pc;
      if (keep && !keep_row(pr, pc)) return -1;
      if (!eliminate(pr, pc)) return -1;
      rank++;
    }
    if (trace) trace->peak_entries = std::max(trace->peak_entries, peak_);
    if (trace && record) trace->merged = work_, trace->front_pivots = front_pivots_;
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
  // The pivot row by column: in_pivot_[j] is the pivot's serial where it holds column j
  // (value pivot_val_[j]); hit_[j] the serial of the last update that found j in its row.
  int* in_pivot_ = nullptr;
  Value* pivot_val_ = nullptr;
  long long* hit_ = nullptr;
  int pivot_serial_ = 0;
  long long serial_ = 0;
  // A dense front's rows and columns, and each one's place in it (-1 outside).
  int *front_rows_ = nullptr, *front_cols_ = nullptr, *row_at_ = nullptr, *col_at_ = nullptr;
  int* col_of_ = nullptr;  // the column at each place of the block
  int front_width_ = 0;
  std::uint32_t* scratch_minus_ = nullptr;  // the negated pivot row of a front
  std::uint64_t* block_ = nullptr;          // the front's cells, and whether its rows held them
  unsigned char* held_ = nullptr;
  long long block_cap_ = 0;
  int front_pivots_ = 0;
  long long entries_ = 0, peak_ = 0;  // entries of the active rows
  long long work_ = 0;                // entries merged
  qv::sparse::Factors *keep_ = nullptr, *keep_left_ = nullptr;

  // The pivot row as it stands into the kept factors.
  bool keep_row(int pr, int pc) {
    qv::sparse::Factors::Entry* to = keep_->add_row(pc, row_len_[pr]);
    if (!to) return false;
    const Entry* e = pool_ + row_start_[pr];
    for (int t = 0; t < row_len_[pr]; t++) to[t] = {e[t].col, std::uint32_t(e[t].val)};
    return true;
  }

  // ---- loading ----

  bool load(const Layout& l) {
    row_start_ = take<long long>(n_), row_len_ = take<int>(n_), row_cap_ = take<int>(n_);
    row_active_ = take<unsigned char>(n_);
    list_start_ = take<long long>(m_), list_len_ = take<int>(m_), list_cap_ = take<int>(m_);
    col_count_ = take<int>(m_);
    scratch_ = take<Entry>(m_), column_rows_ = take<int>(n_);
    in_pivot_ = take<int>(m_), pivot_val_ = take<Value>(m_), hit_ = take<long long>(m_);
    front_rows_ = take<int>(n_), front_cols_ = take<int>(m_), row_at_ = take<int>(n_), col_at_ = take<int>(m_);
    scratch_minus_ = take<std::uint32_t>(m_), col_of_ = take<int>(m_);
    pool_cap_ = 2 * l.cells + 1024, lists_cap_ = 2 * l.cells + 1024;
    pool_ = take<Entry>(pool_cap_), lists_ = take<int>(lists_cap_);
    qv::sparse::CellValues<F> cells(in_, l, f_);
    bool ok = row_start_ && row_len_ && row_cap_ && row_active_ && list_start_ && list_len_ && list_cap_ &&
              col_count_ && scratch_ && column_rows_ && in_pivot_ && pivot_val_ && hit_ && front_rows_ && front_cols_ &&
              row_at_ && col_at_ && scratch_minus_ && col_of_ && pool_ && lists_ && rows_.make(n_, buckets_) &&
              cols_.make(m_, buckets_) && cells.make();
    if (!ok) return false;
    std::fill(row_at_, row_at_ + n_, -1), std::fill(col_at_, col_at_ + m_, -1);
    for (int i = 0; i < n_; i++) {
      row_start_[i] = pool_top_;
      int len = 0;
      for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++) {
        Value sum = cells.at(c, i);
        if (sum != 0) pool_[pool_top_++] = {l.cell_col[c], sum};
        if (sum != 0) len++;
      }
      row_len_[i] = row_cap_[i] = len;
      row_active_[i] = 1;
      entries_ += len;
      for (int t = 0; t < len; t++) col_count_[pool_[row_start_[i] + t].col]++;
    }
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
    ++pivot_serial_;
    for (int t = 0; t < row_len_[pr]; t++) {
      const Entry& e = pool_[row_start_[pr] + t];
      col_count_[e.col]--;
      in_pivot_[e.col] = pivot_serial_, pivot_val_[e.col] = e.val;
    }
    in_pivot_[pc] = 0;
    int count = 0;
    for (int t = 0; t < list_len_[pc]; t++) column_rows_[count++] = lists_[list_start_[pc] + t];
    // For the left kernel, the pivot column as it stands is a row of the transpose's U.
    qv::sparse::Factors::Entry* column = keep_left_ ? keep_left_->add_row(pr, count + 1) : nullptr;
    if (keep_left_ && !column) return false;
    int kept = 0;
    if (column) column[kept++] = {pr, std::uint32_t(pool_[row_start_[pr] + at].val)};
    for (int t = 0; t < count; t++) {
      int i = column_rows_[t];
      if (!row_active_[i]) continue;
      int pos = find(i, pc);
      if (pos < 0) continue;
      if (column) column[kept++] = {i, std::uint32_t(pool_[row_start_[i] + pos].val)};
      if (!update(i, pr, pc, f_.mul(pool_[row_start_[i] + pos].val, inv))) return false;
    }
    if (column) keep_left_->end_row(kept);
    for (int t = 0; t < row_len_[pr]; t++) rebucket_col(pool_[row_start_[pr] + t].col);
    assert(col_count_[pc] == 0);
    list_len_[pc] = 0;
    return true;
  }

  // Row i less l times the pivot row, without the pivot column. The pivot row is
  // scattered by column (in_pivot_), so row i is updated in place in one pass; the
  // columns it lacks (the fill, sorted as the pivot row is) are then merged in from the
  // back, which moves only the entries past the first of them.
  bool update(int i, int pr, int pc, Value l) {
    int la = row_len_[i], lb = row_len_[pr];
    work_ += la + lb;
    ++serial_;
    Entry* ea = pool_ + row_start_[i];
    int kept = 0, hits = 0;
    for (int t = 0; t < la; t++) {
      Entry e = ea[t];
      if (e.col == pc) {
        col_count_[pc]--;
        continue;
      }
      if (in_pivot_[e.col] == pivot_serial_) {
        hits++;
        hit_[e.col] = serial_;
        e.val = f_.sub(e.val, f_.mul(l, pivot_val_[e.col]));
        if (e.val == 0) {
          col_count_[e.col]--;
          continue;
        }
      }
      ea[kept++] = e;
    }
    int fill = lb - 1 - hits;
    if (fill > 0 && !merge_fill(i, pr, pc, l, kept, fill)) return false;
    int len = kept + fill;
    entries_ += len - la;
    peak_ = std::max(peak_, entries_);
    row_len_[i] = len;
    rebucket_row(i);
    return true;
  }

  // The pivot row's columns that row i (its first `kept` entries) lacks, as new entries
  // of row i in their sorted places.
  bool merge_fill(int i, int pr, int pc, Value l, int kept, int fill) {
    int len = kept + fill;
    if (len > row_cap_[i]) {
      int cap = len + len / 2 + 2;
      row_len_[i] = kept;
      if (!room(cap, pr)) return false;
      std::memcpy(pool_ + pool_top_, pool_ + row_start_[i], sizeof(Entry) * kept);
      row_start_[i] = pool_top_, row_cap_[i] = cap;
      pool_top_ += cap;
    }
    const Entry* eb = pool_ + row_start_[pr];
    int f = 0;
    for (int t = 0; t < row_len_[pr]; t++) {
      int j = eb[t].col;
      if (j == pc || hit_[j] == serial_) continue;
      scratch_[f++] = {j, f_.sub(0, f_.mul(l, eb[t].val))};
      col_count_[j]++;
      if (!add_to_list(j, i)) return false;
    }
    assert(f == fill);
    Entry* ea = pool_ + row_start_[i];
    for (int a = kept - 1, out = len - 1, b = fill - 1; b >= 0; out--)
      ea[out] = a >= 0 && ea[a].col > scratch_[b].col ? ea[a--] : scratch_[b--];
    return true;
  }

  // ---- dense fronts ----

  // The replay's pivots from next - 1 (the pivot pr, pc) on, while each lies in the front:
  // the rows R that hold column pc by the columns C of row pr, with its row's pattern
  // within C and its column's rows within R. Fill from them stays within the front, so
  // they are eliminated on a dense block, free of the merges. The count taken (0 when too
  // few are), -1 without storage.
  int front(int pr, int pc, const Pivots& replay, int& next, Pivots* record) {
    int rows = 0, width = row_len_[pr];
    for (int t = 0; t < list_len_[pc]; t++) {
      int i = lists_[list_start_[pc] + t];
      if (row_active_[i] && row_at_[i] < 0 && find(i, pc) >= 0) row_at_[i] = rows, front_rows_[rows++] = i;
    }
    const Entry* eb = pool_ + row_start_[pr];
    for (int t = 0; t < width; t++) col_at_[eb[t].col] = t, front_cols_[t] = eb[t].col;
    front_width_ = width;
    int start = next - 1, count = 0;
    if ((long long)rows * width <= kFrontCells)
      while (start + count < replay.count && fits(replay.row[start + count], replay.col[start + count])) count++;
    int taken = 0;
    if (count >= kFrontLeast) {
      // The pivots' rows and columns first, in the order taken: the block is then
      // eliminated as a leading square.
      for (int t = 0; t < count; t++) {
        int i = replay.row[start + t], a = row_at_[i], j = replay.col[start + t];
        int other = front_rows_[t];
        std::swap(front_rows_[t], front_rows_[a]);
        row_at_[other] = a, row_at_[i] = t;
        col_at_[j] = -3 - t;  // placed below
      }
      for (int t = 0, y = count; t < width; t++) {
        int& at = col_at_[front_cols_[t]];
        at = at <= -3 ? -3 - at : y++;
        col_of_[at] = front_cols_[t];
      }
      taken = dense_front(rows, width, replay, start, count, record);
    }
    for (int t = 0; t < rows; t++) row_at_[front_rows_[t]] = -1;
    for (int t = 0; t < width; t++) col_at_[front_cols_[t]] = -1;
    if (taken > 0) next = start + taken;
    return taken;
  }

  bool fits(int i, int j) {
    if (!row_active_[i] || row_at_[i] < 0 || col_at_[j] < 0) return false;
    const Entry* e = pool_ + row_start_[i];
    for (int t = 0; t < row_len_[i]; t++)
      if (col_at_[e[t].col] < 0) return false;
    for (int t = 0; t < list_len_[j]; t++) {
      int k = lists_[list_start_[j] + t];
      if (row_at_[k] < 0 && row_active_[k] && find(k, j) >= 0) return false;
    }
    return true;
  }

  int dense_front(int rows, int width, const Pivots& replay, int start, int count, Pivots* record) {
    long long cells = (long long)rows * width;
    if (cells > block_cap_) {
      std::free(block_), std::free(held_);
      block_ = take<std::uint64_t>(cells), held_ = take<unsigned char>(cells), block_cap_ = cells;
      if (!block_ || !held_) return -1;
    } else {
      std::memset(block_, 0, sizeof(std::uint64_t) * cells), std::memset(held_, 0, cells);
    }
    std::uint64_t* block = block_;
    unsigned char* held = held_;
    // Each row's entries in C into the block; those outside stay, sorted, in the row.
    for (int a = 0; a < rows; a++) {
      int i = front_rows_[a], kept = 0;
      Entry* e = pool_ + row_start_[i];
      for (int t = 0; t < row_len_[i]; t++) {
        int at = col_at_[e[t].col];
        if (at < 0) {
          e[kept++] = e[t];
          continue;
        }
        block[(long long)a * width + at] = e[t].val, held[(long long)a * width + at] = 1;
        col_count_[e[t].col]--;
      }
      entries_ -= row_len_[i] - kept;
      row_len_[i] = kept;
      work_ += width;
    }
    int taken = eliminate_block(block, rows, width, count);
    if (taken < 0) return -1;
    front_pivots_ += taken;
    for (int t = 0; t < taken; t++) {
      int i = replay.row[start + t];
      if (record) record->row[record->count] = i, record->col[record->count++] = replay.col[start + t];
      row_active_[i] = 0;
    }
    bool ok = true;
    for (int a = 0; a < rows && ok; a++)
      ok = scatter(front_rows_[a], block + (long long)a * width, held + (long long)a * width, taken);
    if (!ok) return -1;
    for (int t = 0; t < taken; t++) list_len_[replay.col[start + t]] = 0;
    for (int a = 0; a < rows; a++) rebucket_row(front_rows_[a]);
    for (int t = 0; t < width; t++) rebucket_col(front_cols_[t]);
    peak_ = std::max(peak_, entries_);
    return taken;
  }

  // The front's pivots, the leading diagonal of the block, in turn up to the first that
  // vanishes: the count taken, -1 without storage. The rows below are left reduced.
  int eliminate_block(std::uint64_t* block, int rows, int width, int count);

  // Pivot t's block row u, from its pivot on, into the kept factors.
  bool keep_block_row(const std::uint64_t* u, int t, int width) {
    qv::sparse::Factors::Entry* to = keep_->add_row(col_of_[t], width - t);
    if (!to) return false;
    int len = 0;
    for (int y = t; y < width; y++)
      if (u[y] != 0) to[len++] = {col_of_[y], std::uint32_t(u[y])};
    keep_->end_row(len);
    return true;
  }

  // Row i back from its block row: its entries outside C merged with the non-zero ones in
  // C past the `taken` pivot columns; a pivot row leaves the active rows.
  bool scatter(int i, const std::uint64_t* w, const unsigned char* held, int taken) {
    if (!row_active_[i]) {
      entries_ -= row_len_[i];
      row_len_[i] = 0;
      return true;
    }
    const Entry* e = pool_ + row_start_[i];
    int len = 0, a = 0, outside = row_len_[i];
    for (int t = 0; t < front_width_; t++) {
      int j = front_cols_[t], y = col_at_[j];
      if (y < taken || w[y] == 0) continue;
      while (a < outside && e[a].col < j) scratch_[len++] = e[a++];
      scratch_[len++] = {j, Value(w[y])};
      col_count_[j]++;
      if (!held[y] && !add_to_list(j, i)) return false;
    }
    while (a < outside) scratch_[len++] = e[a++];
    if (len > row_cap_[i]) {
      row_len_[i] = 0;  // its old entries are in the scratch row
      int cap = len + len / 2 + 2;
      if (!room(cap, -1)) return false;
      row_start_[i] = pool_top_, row_cap_[i] = cap;
      pool_top_ += cap;
    }
    std::memcpy(pool_ + row_start_[i], scratch_, sizeof(Entry) * len);
    entries_ += len - outside;
    row_len_[i] = len;
    return true;
  }

  // ---- the dense remainder ----

  int dense_rank();
  bool keep_copy(const float* w);
};

// Modulo a prime of pool A the rows below accumulate l times the negated pivot row in
// 64-bit words, each product below 2^46, and are reduced only where read: the pivot row
// and multipliers at each step, every cell at the end. At most 2^12 pivots (the block's
// bound) keep the sums below 2^62.
// With factors to keep, each pivot's row and column go there as they stand when taken,
// as eliminate() keeps them.
template <>
int Elimination<SmallField>::eliminate_block(std::uint64_t* block, int rows, int width, int count) {
  static_assert(kFrontCells <= 1ll << 24, "the sums' bound");
  std::uint32_t* minus = scratch_minus_;
  int taken = count;
  for (int t = 0; t < count; t++) {
    std::uint64_t* u = block + (long long)t * width;
    for (int y = t; y < width; y++) u[y] = f_.reduce(u[y]);
    if (u[t] == 0) {
      taken = t;
      break;
    }
    if (keep_ && !keep_block_row(u, t, width)) return -1;
    qv::sparse::Factors::Entry* column = keep_left_ ? keep_left_->add_row(front_rows_[t], rows - t) : nullptr;
    if (keep_left_ && !column) return -1;
    int kept = 0;
    if (column) column[kept++] = {front_rows_[t], std::uint32_t(u[t])};
    Value inv = f_.inverse(Value(u[t]));
    for (int y = t + 1; y < width; y++) minus[y] = u[y] == 0 ? 0 : std::uint32_t(f_.p - (long long)u[y]);
    for (int x = t + 1; x < rows; x++) {
      std::uint64_t* w = block + (long long)x * width;
      Value c = f_.reduce(w[t]);
      if (c == 0) continue;
      if (column) column[kept++] = {front_rows_[x], c};
      std::uint64_t l = f_.mul(c, inv);
      for (int y = t + 1; y < width; y++) w[y] += l * minus[y];
    }
    if (column) keep_left_->end_row(kept);
  }
  for (long long k = (long long)taken * width; k < (long long)rows * width; k++) block[k] = f_.reduce(block[k]);
  return taken;
}

template <>
int Elimination<LargeField>::eliminate_block(std::uint64_t* block, int rows, int width, int count) {
  assert(!keep_ && !keep_left_);
  for (int t = 0; t < count; t++) {
    std::uint64_t* u = block + (long long)t * width;
    if (u[t] == 0) return t;
    Value inv = f_.inverse(u[t]);
    for (int x = t + 1; x < rows; x++) {
      std::uint64_t* w = block + (long long)x * width;
      if (w[t] == 0) continue;
      Value l = f_.mul(w[t], inv);
      for (int y = t + 1; y < width; y++) w[y] = f_.sub(w[y], f_.mul(l, u[y]));
    }
  }
  return count;
}

template <>
int Elimination<SmallField>::dense_rank() {
  int* index = take<int>(m_);
  float* w = take<float>((long long)rows_.live * cols_.live);
  int* pivot_cols = take<int>(std::min(rows_.live, cols_.live));
  int rank = -1;
  if (index && w && pivot_cols) {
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
    if (!keep_left_ || keep_copy(w)) rank = qv::echelon_mod_small(f_.p, w, rows_.live, cols_.live, pivot_cols);
    if (keep_ && rank >= 0) {
      keep_->keep_dense(w, rows_.live, cols_.live, index, pivot_cols, rank);
      w = nullptr, index = nullptr, pivot_cols = nullptr;
    }
  }
  std::free(index);
  std::free(w);
  std::free(pivot_cols);
  return rank;
}

// A copy of the remainder, not yet eliminated, into the left factors (whose dense part is
// its transpose, formed only if it is needed), with each row's place in it. False
// without storage.
template <class F>
bool Elimination<F>::keep_copy(const float* w) {
  const int rows = rows_.live, cols = cols_.live;
  float* copy = take<float>((long long)rows * cols);
  int* place = take<int>(n_);
  if (!copy || !place) return std::free(copy), std::free(place), false;
  for (int i = 0, r = 0; i < n_; i++) place[i] = row_active_[i] && row_len_[i] > 0 ? r++ : -1;
  std::memcpy(copy, w, sizeof(float) * rows * cols);
  keep_left_->keep_dense(copy, rows, cols, place, nullptr, -1);
  return true;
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
  assert(!keep_ && !keep_left_);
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

}  // namespace

int qv::sparse::rank_under(long long p, bool small, const SparseInput& in, const Layout& l, Pivots* record,
                           const Pivots* replay, qv::SparseTrace* trace, Factors* keep, Factors* keep_left) {
  assert(small || (!keep && !keep_left));
  if (small) return Elimination<SmallField>(in, SmallField(p)).run(l, record, replay, trace, keep, keep_left);
  return Elimination<LargeField>(in, LargeField(p)).run(l, record, replay, trace, keep, keep_left);
}

int qv::sparse::echelon_left(Factors& f, long long p) {
  if (!f.raw()) return 0;
  const long long rows = f.dense_rows(), cols = f.dense_cols();
  int* pivots = take<int>(std::min(rows, cols));
  float* t = take<float>(rows * cols);
  if (!pivots || !t) return std::free(pivots), std::free(t), -1;
  const float* w = f.dense_block();
  for (long long i = 0; i < rows; i++)
    for (long long j = 0; j < cols; j++) t[j * rows + i] = w[i * cols + j];
  f.replace_dense(t, int(cols), int(rows));
  int rank = qv::echelon_mod_small(p, f.dense_block(), f.dense_rows(), f.dense_cols(), pivots);
  if (rank < 0) return std::free(pivots), -1;
  f.set_pivots(pivots, rank);
  return rank;
}
