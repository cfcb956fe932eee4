/* Reads a matrix text file and prints its rank and, for a square matrix, its determinant
   and inverse, through the installed library.   Usage: rank_det_inv FILE */
#include <stdio.h>
#include <stdlib.h>

#include <quorvel/quorvel.h>

static void print_rows(const double* matr, int n, int m) {
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= m; j++) printf(j < m ? "%.17g " : "%.17g\n", get_matr(matr, n, m, i, j));
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  int n = 0, m = 0;
  /* An unreadable element gives the partly filled matrix, after the library's message. */
  double* matr = input_matrix_from_file(&n, &m, argv[1]);
  if (!matr) {
    printf("\n"); /* the library has printed why, without a line end */
    return 1;
  }

  /* The rank reduces its matrix in place, so it gets a copy. */
  double* work = get_sub_matrix(matr, n, m, 1, 1, n, m);
  if (!work) {
    free(matr);
    printf("\n");
    return 1;
  }
  printf("rank %d\n", matrix_quorvel(work, n, m));
  free(work);

  if (n == m) {
    printf("determinant %.17g\n", matrix_det(matr, n, m));
    /* A 1 x 1 matrix is inverted in place: the result is then matr itself. */
    double* inverse = matrix_obr(matr, n, m);
    if (inverse) {
      printf("inverse\n");
      print_rows(inverse, n, n);
      if (inverse != matr) free(inverse);
    } else {
      printf("\nno inverse\n");
    }
  }
  free(matr);
  return 0;
}
