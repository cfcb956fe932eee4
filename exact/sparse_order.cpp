#include "sparse_order.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using qv::sparse::Layout;
using qv::sparse::Pivots;
using qv::sparse::take;

constexpr double kMirroredShare = 0.9;  // off-diagonal cells whose mirror is a cell, at least
constexpr int kLeaf = 16;               // parts this small are taken as they stand
constexpr int kSweeps = 4;              // searches for a pseudo-peripheral node, at most
// A part of at least kJudged nodes whose separator is above kSeparator * size^(2/3) (a
// mesh in three dimensions has about size^(2/3), in two sqrt(size)) shows a graph
// without small separators, an expander, on which the order fills more than the search.
constexpr int kJudged = 256;
constexpr double kSeparator = 2;
// Below this mean degree the graph is mostly trees and paths, whose leaves the search
// takes first with no fill at all.
constexpr double kLeastDegree = 3;

// Whether (j, i) is a cell: row j's cells are sorted by column.
bool is_cell(const Layout& l, int j, int i) {
  const int* lo = l.cell_col + l.row_first[j];
  const int* hi = l.cell_col + l.row_first[j + 1];
  const int* at = std::lower_bound(lo, hi, i);
  return at != hi && *at == i;
}

bool nearly_symmetric(int n, const Layout& l) {
  long long off = 0, mirrored = 0;
  for (int i = 0; i < n; i++)
    for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++) {
      int j = l.cell_col[c];
      if (j == i) continue;
      off++;
      mirrored += is_cell(l, j, i);
    }
  return off > 0 && double(mirrored) >= kMirroredShare * double(off);
}

// The graph of A + A^T without loops: each node's neighbours, sorted and distinct.
struct Graph {
  long long* first = nullptr;  // n + 1
  int* degree = nullptr;
  int* adj = nullptr;
  ~Graph() { std::free(first), std::free(degree), std::free(adj); }

  bool make(int n, const Layout& l) {
    first = take<long long>(n + 1ll), degree = take<int>(n), adj = take<int>(2 * l.cells);
    if (!first || !degree || !adj) return false;
    for (int i = 0; i < n; i++)
      for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++)
        if (l.cell_col[c] != i) first[i + 1]++, first[l.cell_col[c] + 1]++;
    for (int i = 0; i < n; i++) first[i + 1] += first[i];
    for (int i = 0; i < n; i++)
      for (long long c = l.row_first[i]; c < l.row_first[i + 1]; c++) {
        int j = l.cell_col[c];
        if (j == i) continue;
        adj[first[i] + degree[i]++] = j;
        adj[first[j] + degree[j]++] = i;
      }
    for (int i = 0; i < n; i++) {
      int* a = adj + first[i];
      std::sort(a, a + degree[i]);
      degree[i] = int(std::unique(a, a + degree[i]) - a);
    }
    return true;
  }
};

// Nested dissection by level structures: a part's breadth-first levels from a
// pseudo-peripheral node, a middle level as the separator, ordered after the two sides,
// each side dissected in turn. Every part is a range of `node`, its final place.
class Dissection {
 public:
  Dissection(int n, const Graph& g) : n_(n), g_(g) {}
  ~Dissection() {
    std::free(owner_), std::free(seen_), std::free(level_), std::free(queue_), std::free(spare_);
    std::free(count_), std::free(stack_);
  }

  bool small_separators = true;

  // The order into node (n entries); false without storage.
  bool run(int* node) {
    node_ = node;
    owner_ = take<int>(n_), seen_ = take<int>(n_), level_ = take<int>(n_), queue_ = take<int>(n_);
    spare_ = take<int>(n_), count_ = take<int>(n_ + 1ll), stack_ = take<int>(2ll * n_);
    if (!owner_ || !seen_ || !level_ || !queue_ || !spare_ || !count_ || !stack_) return false;
    for (int v = 0; v < n_; v++) node_[v] = v, owner_[v] = 0;
    push(0, n_);
    while (top_ > 0 && small_separators) {
      top_ -= 2;
      split(stack_[top_], stack_[top_ + 1]);
    }
    return true;
  }

 private:
  int n_;
  const Graph& g_;
  int* node_ = nullptr;
  int* owner_ = nullptr;  // the start of a node's pending part, -1 once placed
  int *seen_ = nullptr, *level_ = nullptr, *queue_ = nullptr, *spare_ = nullptr, *count_ = nullptr;
  int* stack_ = nullptr;
  int top_ = 0, stamp_ = 0;

  void push(int lo, int hi) {
    for (int t = lo; t < hi; t++) owner_[node_[t]] = lo;
    stack_[top_++] = lo, stack_[top_++] = hi;
  }
  void place(int lo, int hi) {
    for (int t = lo; t < hi; t++) owner_[node_[t]] = -1;
  }

  // Breadth-first from root within part `part`: the nodes reached into queue_, their
  // levels in level_; the count reached.
  int levels(int root, int part) {
    ++stamp_;
    int reached = 0;
    queue_[reached++] = root, seen_[root] = stamp_, level_[root] = 0;
    for (int h = 0; h < reached; h++) {
      int v = queue_[h];
      for (long long e = g_.first[v]; e < g_.first[v] + g_.degree[v]; e++) {
        int w = g_.adj[e];
        if (owner_[w] != part || seen_[w] == stamp_) continue;
        seen_[w] = stamp_, level_[w] = level_[v] + 1;
        queue_[reached++] = w;
      }
    }
    return reached;
  }

  // The part [lo, hi) laid out anew from spare_: its sides become parts, its separator
  // (the tail from `placed`) takes its place.
  void lay(int lo, int hi, int side, int placed) {
    std::copy(spare_, spare_ + (hi - lo), node_ + lo);
    if (side > 0) push(lo, lo + side);
    if (placed > side) push(lo + side, lo + placed);
    place(lo + placed, hi);
  }

  void split(int lo, int hi) {
    int size = hi - lo;
    if (size <= kLeaf) return place(lo, hi);
    if (levels(node_[lo], lo) < size) return components(lo, hi);
    // A pseudo-peripheral root: the least-degree node of the last level, while the
    // depth grows.
    int depth = level_[queue_[size - 1]];
    for (int sweep = 1; sweep < kSweeps; sweep++) {
      int root = queue_[size - 1];
      for (int t = size - 1; t >= 0 && level_[queue_[t]] == depth; t--)
        if (g_.degree[queue_[t]] <= g_.degree[root]) root = queue_[t];
      levels(root, lo);
      int d = level_[queue_[size - 1]];
      if (d <= depth) break;
      depth = d;
    }
    depth = level_[queue_[size - 1]];     // the levels of the last sweep
    if (depth < 2) return place(lo, hi);  // no level parts it
    for (int d = 0; d <= depth; d++) count_[d] = 0;
    for (int t = 0; t < size; t++) count_[level_[queue_[t]]]++;
    int mid = 1, below = count_[0];
    while (mid < depth - 1 && 2 * (below + count_[mid]) < size) below += count_[mid++];
    // The middle level's nodes with no neighbour above it join the side below.
    int k = 0;
    for (int t = 0; t < size; t++) {
      int v = queue_[t];
      if (level_[v] < mid || (level_[v] == mid && !touches_above(v, lo, mid))) spare_[k++] = v;
    }
    int side = k;
    for (int t = 0; t < size; t++)
      if (level_[queue_[t]] > mid) spare_[k++] = queue_[t];
    int placed = k;
    for (int t = 0; t < size; t++) {
      int v = queue_[t];
      if (level_[v] == mid && touches_above(v, lo, mid)) spare_[k++] = v;
    }
    if (size >= kJudged && size - placed > kSeparator * std::cbrt(double(size) * size)) small_separators = false;
    lay(lo, hi, side, placed);
  }

  // A part of several components: each becomes a part of its own, in one pass.
  void components(int lo, int hi) {
    int k = 0, parts = 0;
    for (int t = lo; t < hi; t++) {
      if (owner_[node_[t]] != lo) continue;
      int reached = levels(node_[t], lo);
      for (int q = 0; q < reached; q++) owner_[queue_[q]] = -2;  // taken
      std::copy(queue_, queue_ + reached, spare_ + k);
      count_[parts++] = k;
      k += reached;
    }
    std::copy(spare_, spare_ + (hi - lo), node_ + lo);
    for (int c = 0; c < parts; c++) {
      int from = lo + count_[c], to = c + 1 < parts ? lo + count_[c + 1] : hi;
      if (to - from <= kLeaf)
        place(from, to);
      else
        push(from, to);
    }
  }

  bool touches_above(int v, int part, int mid) const {
    for (long long e = g_.first[v]; e < g_.first[v] + g_.degree[v]; e++) {
      int w = g_.adj[e];
      if (owner_[w] == part && seen_[w] == stamp_ && level_[w] > mid) return true;
    }
    return false;
  }
};

}  // namespace

bool qv::sparse::symmetric_order(int n, int m, const Layout& l, Pivots& order) {
  order.count = 0;
  if (n != m || !nearly_symmetric(n, l)) return true;
  Graph g;
  if (!g.make(n, l)) return false;
  long long degrees = 0;
  for (int i = 0; i < n; i++) degrees += g.degree[i];
  if (double(degrees) < kLeastDegree * n) return true;
  order.row = take<int>(n), order.col = take<int>(n);
  if (!order.row || !order.col) return false;
  Dissection d(n, g);
  if (!d.run(order.row)) return false;
  if (!d.small_separators) return true;  // the search does better
  std::copy(order.row, order.row + n, order.col);
  order.count = n;
  return true;
}
