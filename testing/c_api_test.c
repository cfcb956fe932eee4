/* The public headers compile as strict C11, and a C program links the library and calls
   it. */
#include <stdio.h>
#include <stdlib.h>

#include <quorvel/quorvel.h>
/* Twice, to show the guards hold. */
#include <quorvel/quorvel.h>

/* Adding row 1 3 4 to row -1 3 2 gives 0 6 6, hence rank 2 and a 6 at (2, 2). */
static int rank_of_a_c_matrix(void) {
  double* a = create_matrix(2, 3);
  const double values[6] = {1, 3, 4, -1, 3, 2};
  int failures = !a;
  /* Rows and columns are passed 1-based: k = 4 becomes row 2, column 2. A null matrix skips the
     loop and already counts as one failure. */
  for (int k = 0; a && k < 6; k++) failures += !set_matr(a, 2, 3, k / 3 + 1, k % 3 + 1, values[k]);
  int rank = a ? matrix_quorvel(a, 2, 3) : -1;
  failures += rank != 2;
  failures += a && get_matr(a, 2, 3, 2, 2) != 6.0;
  free(a);
  if (failures) fprintf(stderr, "C caller of the echelon form: %d failures (rank %d)\n", failures, rank);
  return failures;
}

/* The determinant is 2 * 3 - 4 * 1 = 2, and every expected element is exact in binary, so the
   comparisons need no tolerance. */
static int algebra_of_a_c_matrix(void) {
  double a[4] = {2, 4, 1, 3};
  int failures = 0;
  failures += matrix_det(a, 2, 2) != 2.0;
  double* inverse = matrix_obr(a, 2, 2);
  failures += !inverse || inverse[0] != 1.5 || inverse[1] != -2 || inverse[2] != -0.5 || inverse[3] != 1;
  double* product = inverse ? matrix_x_matrix(a, 2, 2, inverse, 2, 2) : NULL;
  failures += !product || product[0] != 1 || product[1] != 0 || product[2] != 0 || product[3] != 1;
  free(product);
  free(inverse);
  if (failures) fprintf(stderr, "C caller of the algebra: %d failures\n", failures);
  return failures;
}

/* The sum is taken before the comparison, so the exit status is 0 or 1 whatever the count. */
int main(void) { return rank_of_a_c_matrix() + algebra_of_a_c_matrix() != 0; }
