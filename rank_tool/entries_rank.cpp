/*
 * Ranks a sparse matrix from its entries' written numbers when given, otherwise from their plain
 * values.
 */
#include <quorvel/sparse.h>

#include "fp_env.h"
#include "rank_input.h"
#include "sparse_rank.h"
#include "written_number.h"

namespace qv {

int entries_rank(int n, int m, const InputEntries& e) {
  if (!e.numbers) return matrix_rank_sparse(n, m, e.count, e.rows, e.cols, e.values);
  DefaultFpEnv fp_env;
  // A named local, since written_values takes its address.
  const WrittenEntries written{e.numbers, e.digits};
  return sparse_rank({n, m, e.count, e.rows, e.cols, written_values(&written)}, nullptr);
}

}  // namespace qv
