/* The reduction's passes, for matrix_stup and the operations built on it. Internal. */
#ifndef QUORVEL_REDUCE_H
#define QUORVEL_REDUCE_H

namespace qv {

enum class Reduce {
  done,        // echelon form reached
  failed,      // a step failed and printed its message
  not_finite,  // a factor or a stored element was not finite; nothing printed
};

/* matrix_stup's passes on a matrix whose arguments have been tested. Keeps leading
   columns and row groups itself instead of sorting and rescanning, with the same
   results to the bit as reduce_literal; falls back to it when its O(n + m) workspace
   cannot be had. */
Reduce reduce(double* matr, int n, int m);

/* The same passes, each one sorting with matrix_sort, testing with is_matrix_stup and
   combining with the row operations, as literally as the algorithm is written. */
Reduce reduce_literal(double* matr, int n, int m);

}  // namespace qv

#endif
