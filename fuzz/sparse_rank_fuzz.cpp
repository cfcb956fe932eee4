// Any bytes as the entries of a small sparse matrix (now and then square and of symmetric
// pattern): indices (now and then out of range) and values in quarters, so that the dense form's sums are exact. The
// sparse rank must refuse exactly the bad indices, agree with the dense exact rank everywhere else, and, with one of
// its heap requests refused, give the same rank or its failure value.
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "harness.h"
#include <quorvel/echelon.h>
#include <quorvel/sparse.h>
#include <quorvel/threads.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (qvfuzz::set_up(), quorvel_set_threads(1), true);
  (void)ready;
  if (size < 2) return 0;
  // Now and then square with every entry mirrored, larger: the pattern takes the
  // fill-reducing order.
  bool mirrored = data[1] >= 240;
  int n = 1 + data[0] % (mirrored ? 64 : 24), m = mirrored ? n : 1 + data[1] % 24;
  std::vector<int> rows, cols;
  std::vector<double> values, dense(std::size_t(n) * m, 0.0);
  bool in_range = true;
  for (size_t k = 2; k + 2 < size; k += 3) {
    int i = 1 + data[k] % (n + 1), j = 1 + data[k + 1] % (m + 1);
    double v = double(int8_t(data[k + 2])) / 4;
    for (int copy = 0; copy <= int(mirrored && i != j); copy++) {
      if (copy) std::swap(i, j), v = -v;
      rows.push_back(i), cols.push_back(j), values.push_back(v);
      if (i > n || j > m)
        in_range = false;
      else
        dense[std::size_t(i - 1) * m + j - 1] += v;
    }
  }
  long long count = (long long)values.size();
  int rank = matrix_rank_sparse(n, m, count, rows.data(), cols.data(), values.data());
  if (!in_range) {
    if (rank != -1) __builtin_trap();
    return 0;
  }
  int expected = matrix_rank_exact(dense.data(), n, m);
  if (rank != expected || rank < 0) __builtin_trap();
  qvtest::heap::fail_at(0);
  matrix_rank_sparse(n, m, count, rows.data(), cols.data(), values.data());
  long long requests = qvtest::heap::requests();
  if (requests > 0) {
    qvtest::heap::fail_at(qvfuzz::request_to_refuse(data, size, requests));
    int refused = matrix_rank_sparse(n, m, count, rows.data(), cols.data(), values.data());
    qvtest::heap::disarm();
    if (refused != rank && refused != -1) __builtin_trap();
  }
  return 0;
}
