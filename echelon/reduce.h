/* The reduction's passes, for matrix_stup and the operations built on it. Internal. */
#ifndef QUORVEL_REDUCE_H
#define QUORVEL_REDUCE_H

namespace qv {

enum class Reduce {
  done,        // echelon form reached
  failed,      // a step failed and printed its message
  not_finite,  // a factor or a stored element was not finite; nothing printed
  no_memory,   // the workspace could not be had; nothing printed, nothing changed
};

/* matrix_stup's passes on a matrix whose arguments have been tested (matr not null,
   n >= 1, m >= 1). Keeps leading columns and row groups itself instead of sorting and
   rescanning, with the same results to the bit as reduce_literal. Its O(n + m)
   workspace comes from the heap above about a hundred rows; without it the result is
   no_memory at once, never the literal passes, whose time grows with n^2 or worse. */
Reduce reduce(double* matr, int n, int m);

/* The same passes, each one sorting with matrix_sort, testing with is_matrix_stup and
   combining with the row operations, as literally as the algorithm is written; the
   reference for reduce. Same preconditions. */
Reduce reduce_literal(double* matr, int n, int m);

}  // namespace qv

#endif
