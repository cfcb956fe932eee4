// Sparse matrices of the shapes that need exact ranks, in coordinate form with 1-based
// indices, generated from fixed seeds: for the tests, the benchmark and the fuzz seeds.
#ifndef QUORVEL_TESTING_SPARSE_FAMILIES_H
#define QUORVEL_TESTING_SPARSE_FAMILIES_H

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "random.h"

namespace qvtest {

struct Triplets {
  int n = 0, m = 0;
  std::vector<int> rows, cols;
  std::vector<double> values;
  void add(int i, int j, double v) { rows.push_back(i), cols.push_back(j), values.push_back(v); }
  long long count() const { return (long long)values.size(); }
  // The dense row-major form (repeated positions summed in doubles).
  std::vector<double> dense() const {
    std::vector<double> a((std::size_t)n * m, 0.0);
    for (std::size_t k = 0; k < values.size(); k++) a[(std::size_t)(rows[k] - 1) * m + cols[k] - 1] += values[k];
    return a;
  }
};

// Distinct random edges u < v on `nodes` nodes.
inline std::vector<std::pair<int, int>> random_edges(int nodes, long long edges, uint64_t seed) {
  Random r{seed};
  std::unordered_set<uint64_t> seen;
  std::vector<std::pair<int, int>> out;
  while ((long long)out.size() < edges) {
    int u = r.in(1, nodes), v = r.in(1, nodes);
    if (u == v) continue;
    if (u > v) std::swap(u, v);
    if (seen.insert((uint64_t)u << 32 | (uint64_t)v).second) out.push_back({u, v});
  }
  return out;
}

// Node-edge incidence of a random graph: its rank is nodes less components.
inline Triplets incidence(int nodes, long long edges, uint64_t seed) {
  Triplets t;
  t.n = nodes, t.m = (int)edges;
  auto e = random_edges(nodes, edges, seed);
  for (std::size_t k = 0; k < e.size(); k++) t.add(e[k].first, (int)k + 1, 1), t.add(e[k].second, (int)k + 1, -1);
  return t;
}

// Components of that graph, by union-find.
inline int components(int nodes, const std::vector<std::pair<int, int>>& edges) {
  std::vector<int> up(nodes + 1);
  for (int i = 0; i <= nodes; i++) up[i] = i;
  auto root = [&](int x) {
    while (up[x] != x) x = up[x] = up[up[x]];
    return x;
  };
  int count = nodes;
  for (auto& e : edges) {
    int a = root(e.first), b = root(e.second);
    if (a != b) up[a] = b, count--;
  }
  return count;
}

// The Laplacian of the k x k grid graph: rank k^2 - 1.
inline Triplets grid_laplacian(int k) {
  Triplets t;
  t.n = t.m = k * k;
  auto id = [k](int x, int y) { return y * k + x + 1; };
  for (int y = 0; y < k; y++)
    for (int x = 0; x < k; x++) {
      int degree = 0;
      for (auto d : {std::pair<int, int>{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        int u = x + d.first, v = y + d.second;
        if (u < 0 || v < 0 || u >= k || v >= k) continue;
        t.add(id(x, y), id(u, v), -1);
        degree++;
      }
      t.add(id(x, y), id(x, y), degree);
    }
  return t;
}

// The boundary from triangles to edges of the clique complex of a random graph G(v, p):
// [a, b, c] -> [b, c] - [a, c] + [a, b]; rows are the edges, columns the triangles.
inline Triplets clique_boundary(int vertices, double p, uint64_t seed) {
  Random r{seed};
  std::vector<std::vector<int>> edge_id(vertices, std::vector<int>(vertices, 0));
  Triplets t;
  int edges = 0;
  for (int a = 0; a < vertices; a++)
    for (int b = a + 1; b < vertices; b++)
      if (r.chance(p)) edge_id[a][b] = ++edges;
  int triangles = 0;
  for (int a = 0; a < vertices; a++)
    for (int b = a + 1; b < vertices; b++) {
      if (!edge_id[a][b]) continue;
      for (int c = b + 1; c < vertices; c++)
        if (edge_id[a][c] && edge_id[b][c]) {
          triangles++;
          t.add(edge_id[b][c], triangles, 1), t.add(edge_id[a][c], triangles, -1), t.add(edge_id[a][b], triangles, 1);
        }
    }
  t.n = std::max(edges, 1), t.m = std::max(triangles, 1);
  return t;
}

// n x n with `per_row` entries a row, small non-zero integers; the last `deficient` rows
// are sums of two earlier rows, so the rank is at most n - deficient. With a weight w > 1
// they are w times one row plus (w + 2) times the other, so that the vectors of the left
// kernel have a height near w.
inline Triplets random_sparse(int n, int per_row, int deficient, uint64_t seed, int weight = 1) {
  Random r{seed};
  Triplets t;
  t.n = t.m = n;
  int free_rows = n - deficient;
  std::vector<std::vector<std::pair<int, double>>> row(free_rows);
  for (int i = 0; i < free_rows; i++)
    for (int k = 0; k < per_row; k++) {
      int v = r.in(1, 9) * (r.chance(0.5) ? 1 : -1);
      row[i].push_back({r.in(1, n), double(v)});
    }
  for (int i = 0; i < free_rows; i++)
    for (auto& e : row[i]) t.add(i + 1, e.first, e.second);
  for (int i = free_rows; i < n; i++) {
    int a = r.in(0, free_rows - 1), b = r.in(0, free_rows - 1);
    for (int s : {a, b})
      for (auto& e : row[s]) t.add(i + 1, e.first, e.second * (weight == 1 ? 1 : s == a ? weight : weight + 2));
  }
  return t;
}

// The benchmark's families by name, the same for quorvel's timings and LinBox's.
struct SparseFamily {
  const char* name;
  Triplets (*make)();
};

inline const std::vector<SparseFamily>& sparse_families() {
  static const std::vector<SparseFamily> families = {
      {"incidence_1e4", [] { return incidence(10000, 50000, 1); }},
      {"incidence_1e5", [] { return incidence(100000, 500000, 1); }},
      {"grid_60", [] { return grid_laplacian(60); }},
      {"grid_300", [] { return grid_laplacian(300); }},
      {"clique_400", [] { return clique_boundary(400, 0.1, 1); }},
      {"clique_1000", [] { return clique_boundary(1000, 0.05, 1); }},
      {"clique_3000", [] { return clique_boundary(3000, 0.03, 1); }},
      {"random_1e4_full", [] { return random_sparse(10000, 7, 0, 1); }},
      {"random_1e4_deficient", [] { return random_sparse(10000, 7, 100, 1); }},
      {"random_3e4_deficient", [] { return random_sparse(30000, 7, 300, 1); }},
      {"incidence_1e6", [] { return incidence(1000000, 5000000, 1); }},
  };
  return families;
}

}  // namespace qvtest

#endif
