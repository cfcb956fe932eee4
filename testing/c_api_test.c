/* The public headers compile as C, and a C program links the library and calls it. */
#include <stdio.h>
#include <stdlib.h>

#include "console_io.h"
#include "echelon.h"
#include "matrix.h"
#include "matrix_io.h"
#include "row_ops.h"

int main(void) {
  double* a = create_matrix(2, 3);
  const double values[6] = {1, 3, 4, -1, 3, 2};
  int failures = 0;
  for (int k = 0; k < 6; k++) failures += !set_matr(a, 2, 3, k / 3 + 1, k % 3 + 1, values[k]);
  int rank = matrix_quorvel(a, 2, 3);
  failures += rank != 2;
  failures += get_matr(a, 2, 3, 2, 2) != 6.0;
  free(a);
  if (failures) fprintf(stderr, "C caller: %d failures (rank %d)\n", failures, rank);
  return failures != 0;
}
