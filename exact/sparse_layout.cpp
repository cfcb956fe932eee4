/*
 * Turns a list of matrix entries into cells sorted by row and column, then bounds the size of the
 * matrix's minors in log2. lay_out must succeed first: it fills the Layout with the entry order,
 * the cell and row boundaries and the row scales, and measure reads these to size cells, then rows
 * and columns. Both return false when storage is refused, leaving what the structs already hold to
 * their destructors.
 */
#include "sparse_layout.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace qv::sparse {

// Expects a fresh l, since its pointers are overwritten without being freed.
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
    // INT_MAX marks a row in which no non-zero entry has been seen.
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
    // Walking backwards while decrementing each column's end keeps equal columns in input order;
    // the row pass below relies on the same stability to keep columns sorted within a row.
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
        // Rows holding 2, 0 and 1 cells give 0, 2, 0, 1 here and 0, 2, 2, 3 once summed.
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

const double kLog2Of5 = std::log2(5.0);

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
      // With a row scale of 2^-2, an entry 3 * 2^1 becomes log2(3) + 3, the log2 of 24.
      return size + (twos - l.twos[i]) + (fives - l.fives[i]) * kLog2Of5;
    };
    for (int j = 0; j < in.m; j++) col_top[j] = -HUGE_VAL;
    for (int i = 0; i < in.n; i++) {
      double top = -HUGE_VAL;
      for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++) {
        double most = -HUGE_VAL, sum = 0;
        // Taking terms relative to the largest keeps exp2 at or below 1, so huge entries cannot
        // overflow. Two entries of log2 size 3 give sum 2 and a cell of 4.
        for (long long t = l.cell_first[c]; t < l.cell_first[c + 1]; t++) most = std::max(most, scaled(l.order[t], i));
        for (long long t = l.cell_first[c]; t < l.cell_first[c + 1]; t++)
          sum += std::exp2(scaled(l.order[t], i) - most);
        // The sum is at least 1, so its log2 is not negative and both margins push the bound
        // upwards, against rounding.
        cell[c] = most + std::log2(sum) * (1 + 1e-12) + 1e-9;
        top = std::max(top, cell[c]);
        col_top[l.cell_col[c]] = std::max(col_top[l.cell_col[c]], cell[c]);
      }
      double sum = 0;
      for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++) sum += std::exp2(2 * (cell[c] - top));
      // Halving the log2 of the summed squares gives the Euclidean length: cells 3 and 4 yield
      // log2(5). An empty row has sum 0 and would otherwise give minus infinity.
      b.rows[i] = sum == 0 ? 0 : top + 0.5 * std::log2(sum) * (1 + 1e-12) + 1e-9;
    }
    // Needs a second pass, as a column's largest cell is known only after the last row.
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
        // Stores the sum before adding x, so v[r] covers the r largest: 5, 3, 2 become 0, 5, 8,
        // 10.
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

}  // namespace qv::sparse
