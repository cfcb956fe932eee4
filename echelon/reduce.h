/* The reduction's passes, for matrix_stup and the operations built on it. Internal. */
#ifndef QUORVEL_REDUCE_H
#define QUORVEL_REDUCE_H

namespace qv {

enum class Reduce {
  done,        // echelon form reached
  failed,      // a step failed and printed its message
  not_finite,  // a factor or a stored element was not finite; nothing printed
};

/* matrix_stup's passes on a matrix whose arguments have been tested. */
Reduce reduce(double* matr, int n, int m);

}  // namespace qv

#endif
