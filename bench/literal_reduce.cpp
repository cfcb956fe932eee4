// For quorvel_literal: the program with the literal passes in place of the fast ones, the
// reference that whole-program timings set beside quorvel.
#include "reduce.h"

qv::Reduce qv::reduce(double* matr, int n, int m) { return reduce_literal(matr, n, m); }
