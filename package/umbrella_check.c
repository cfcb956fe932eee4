/* The umbrella header as a strict C11 caller sees it; twice, to show the guards hold. */
#include <quorvel/quorvel.h>

#include <quorvel/quorvel.h>

double* (*const umbrella_create)(int, int) = create_matrix;
int (*const umbrella_rank)(double*, int, int) = matrix_quorvel;
double (*const umbrella_det)(const double*, int, int) = matrix_det;
double* (*const umbrella_inverse)(double*, int, int) = matrix_obr;
