// The inverse from a file, whole process, for the side-by-side timings (inverse_whole.sh):
//   invert_file FILE            reads FILE with the library, inverts it and prints the sum
//                               of the inverse's elements (so that nothing can be skipped)
//   invert_file --make N SEED   writes a random N x N matrix of reals in [-1, 1) on stdout
#include <cstdio>
#include <cstdlib>
#include <string>

#include <quorvel/inverse.h>
#include <quorvel/matrix_io.h>
#include "random.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--make") {
    const int n = std::atoi(argv[2]);
    qvtest::Random g{std::strtoull(argv[3], nullptr, 10)};
    std::printf("%d %d\n", n, n);
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++) std::printf("%.17g ", g.unit());
      std::printf("\n");
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: invert_file FILE | invert_file --make N SEED\n");
    return 2;
  }
  int n = 0, m = 0;
  double* a = input_matrix_from_file(&n, &m, argv[1]);
  if (!a) return 1;
  double* x = matrix_obr(a, n, m);
  if (!x) return 1;
  double sum = 0;
  for (long long k = 0; k < static_cast<long long>(n) * n; k++) sum += x[k];
  std::printf("%.17g\n", sum);
  if (x != a) std::free(x);
  std::free(a);
  return 0;
}
