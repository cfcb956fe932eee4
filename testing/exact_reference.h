// Exact values from FLINT (rounded once through MPFR) and LAPACK's answers on the same
// matrix, which the determinant's and the inverse's accuracy is judged beside; and the
// test matrices named after their authors. For the tests and the accuracy report.
#ifndef QUORVEL_TESTING_EXACT_REFERENCE_H
#define QUORVEL_TESTING_EXACT_REFERENCE_H

#include <functional>
#include <vector>

namespace qvtest {

using M = std::vector<double>;
using ext = long double;

// The exact determinant rounded, and with_inverse the exact inverse rounded element by
// element (ties to even, with subnormals and overflow as IEEE rounds).
struct Exact {
  double det;
  bool singular;
  M inverse;  // when regular
};
Exact exact(const M& a, int n, bool with_inverse);

// LAPACK on the same matrix (copied into its column order), on one OpenBLAS thread: the
// product of dgetrf's pivots with the exponent kept apart (a running product in double
// could only be worse); the inverse by dpotrf and dpotri where the matrix is symmetric
// with a positive diagonal and dpotrf goes through, else by dgetrf and dgetri, as
// Octave's inv chooses.
struct Lapack {
  bool ok;
  double det;
  M inverse;
  bool cholesky;
};
Lapack lapack(const M& a, int n);

// Relative errors: of a number, and of a matrix as max |x - exact| / max |exact|.
ext relative(double x, double exact);
ext relative(const M& x, const M& exact);

// Element (i, j), 1-based, of an n x n matrix.
M from(int n, const std::function<double(int i, int j)>& at);
double binomial(int a, int b);
// Partial pivoting's worst case: 1 on the diagonal, -1 below it, 1 in the last column;
// its last column doubles at every step, to 2^(n-1).
M growth_matrix(int n);
M fiedler(int n);    // |i - j|
M redheffer(int n);  // 1 where i divides j or j = 1

}  // namespace qvtest

#endif
