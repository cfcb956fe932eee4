// Reads a matrix text file and prints its rank and, for a square matrix, its determinant
// and inverse, through the installed library.   Usage: rank_det_inv FILE
//
// The headers are included one by one, each as <quorvel/name.h> (<prefix>/include is on
// the include path).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <quorvel/determinant.h>
#include <quorvel/echelon.h>
#include <quorvel/inverse.h>
#include <quorvel/matrix.h>
#include <quorvel/matrix_io.h>
#include <quorvel/row_ops.h>

namespace {

// The library's matrices are heap blocks that their owner releases with free().
struct Free {
  void operator()(double* p) const { std::free(p); }
};
using Matrix = std::unique_ptr<double, Free>;

void print_rows(const double* matr, int n, int m) {
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= m; j++) std::printf(j < m ? "%.17g " : "%.17g\n", get_matr(matr, n, m, i, j));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  int n = 0, m = 0;
  // An unreadable element gives the partly filled matrix, after the library's message.
  Matrix matr(input_matrix_from_file(&n, &m, argv[1]));
  // On failure the library has printed why, without a line end.
  if (!matr) {
    std::printf("\n");
    return 1;
  }

  // The rank reduces its matrix in place, so it gets a copy.
  Matrix work(get_sub_matrix(matr.get(), n, m, 1, 1, n, m));
  if (!work) {
    std::printf("\n");
    return 1;
  }
  std::printf("rank %d\n", matrix_quorvel(work.get(), n, m));

  if (n == m) {
    std::printf("determinant %.17g\n", matrix_det(matr.get(), n, m));
    double* inverse = matrix_obr(matr.get(), n, m);
    if (!inverse) {
      std::printf("\nno inverse\n");
      return 0;
    }
    std::printf("inverse\n");
    print_rows(inverse, n, n);
    // A 1 x 1 matrix is inverted in place: the result is then the input block itself.
    if (inverse != matr.get()) std::free(inverse);
  }
  return 0;
}
