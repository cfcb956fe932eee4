// LinBox's sparse elimination rank, modulo one prime below 2^23 (no certificate), on the
// benchmark's families, beside bench/sparse_rank_bench.cpp:
//   linbox_sparse_rank NAME...    prints "NAME rank seconds" for each
// Built only where LinBox and the libraries under it are installed; never a dependency
// of the product.
#include <givaro/modular.h>
#include <linbox/matrix/sparse-matrix.h>
#include <linbox/solutions/rank.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "sparse_families.h"

int main(int argc, char** argv) {
  using Field = Givaro::Modular<double>;
  Field field(8388593);
  for (int a = 1; a < argc; a++) {
    const qvtest::SparseFamily* family = nullptr;
    for (const auto& f : qvtest::sparse_families())
      if (std::strcmp(f.name, argv[a]) == 0) family = &f;
    if (!family) {
      std::fprintf(stderr, "linbox_sparse_rank: no family %s\n", argv[a]);
      return 2;
    }
    qvtest::Triplets t = family->make();
    LinBox::SparseMatrix<Field, LinBox::SparseMatrixFormat::SparseSeq> m(field, t.n, t.m);
    for (std::size_t k = 0; k < t.values.size(); k++) {
      Field::Element e, sum;
      field.init(e, t.values[k]);
      m.getEntry(sum, t.rows[k] - 1, t.cols[k] - 1);
      field.addin(sum, e);
      m.setEntry(t.rows[k] - 1, t.cols[k] - 1, sum);
    }
    auto start = std::chrono::steady_clock::now();
    std::size_t rank = 0;
    LinBox::rank(rank, m, LinBox::Method::SparseElimination());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %zu %.3f\n", argv[a], rank, seconds);
  }
  return 0;
}
