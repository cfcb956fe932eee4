/* The algebra headers compile as C, and a C program links and calls them. */
#include <stdio.h>
#include <stdlib.h>

#include "arithmetic.h"
#include "determinant.h"
#include "inverse.h"

int main(void) {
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
  return failures != 0;
}
