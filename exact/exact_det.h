/* The determinant over the rationals of a block of finite doubles, rounded once to a
   double. Internal to the library.

   Every finite double is an integer times a power of two, so each row, scaled by the
   power of its lowest element, is a row of integers, and the determinant is theirs
   times 2^(sum of the scales). That integer determinant is taken modulo primes just
   below 2^62 until their product exceeds twice the Hadamard bound of the scaled rows,
   then rebuilt by Chinese remaindering: the value is certain, not probable. It is then
   rounded to the nearest double, ties to even, overflow to an infinity and underflow
   through the subnormals to a signed zero as IEEE arithmetic rounds. */
#ifndef QUORVEL_EXACT_DET_H
#define QUORVEL_EXACT_DET_H

namespace qv {

enum class Exact { done, too_costly, no_memory };

/* Up to this many rows the work fits on the stack: no heap request is made. */
constexpr int exact_det_stack_rows = 12;

/* The exact rounded determinant of the n x n row-major block a (every element finite,
   only read) into det; an exactly singular block gives +0.0. too_costly, with nothing
   computed, when the modular work (primes times the n^3 of each elimination) would
   exceed work_limit multiply steps; no_memory when its storage is refused (only above
   exact_det_stack_rows rows). */
Exact exact_det(const double* a, int n, double work_limit, double& det);

/* The multiply steps of one prime's elimination on n rows: a work_limit below it is
   too_costly for any block, which callers may tell without reading one. */
constexpr double exact_det_prime_work(int n) {
  const double nn = n;
  return nn * nn * nn / 3 + 3 * nn * nn;
}

}  // namespace qv

#endif
