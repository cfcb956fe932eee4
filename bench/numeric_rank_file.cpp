// The numerical rank from a file, whole process, for numeric_rank_whole.sh:
//   numeric_rank_file FILE      reads FILE with the library and prints its numerical rank
//                               at the default tolerance
// (invert_file --make writes the random matrices it reads).
#include <cstdio>
#include <cstdlib>

#include <quorvel/matrix_io.h>
#include <quorvel/singular.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: numeric_rank_file FILE\n");
    return 2;
  }
  int n = 0, m = 0;
  double* a = input_matrix_from_file(&n, &m, argv[1]);
  if (!a) return 1;
  const int rank = matrix_rank_numeric(a, n, m, -1);
  std::free(a);
  if (rank < 0) return 1;
  std::printf("%d\n", rank);
  return 0;
}
