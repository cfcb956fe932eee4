/* The inverse over the rationals of a block of finite doubles, each element rounded
   once to a double. Internal to the library.

   With the rows scaled to integers (B = D A, D a diagonal of powers of two), the
   inverse is adj(B) / det(B) D. The adjugate and the determinant are taken modulo
   primes below 2^62 (Gauss-Jordan elimination modulo each, adj = det B^-1) until the
   product of the primes exceeds twice the Hadamard bound that holds every cofactor, and
   rebuilt by Chinese remaindering; each quotient is then rounded once to the nearest
   double, overflow to an infinity and underflow through the subnormals as IEEE
   arithmetic rounds. A prime that divides the determinant is passed over; if every one
   of the first that many does, the determinant is zero. */
#ifndef QUORVEL_EXACT_INVERSE_H
#define QUORVEL_EXACT_INVERSE_H

#include "exact_det.h"

namespace qv {

/* The exactly rounded inverse of the n x n row-major block a (n >= 1, every element
   finite, only read) into x (n * n), an exact zero as +0.0; singular is set, and x left
   alone, when a is exactly singular. too_costly, with nothing computed, when the work
   (in multiply steps) would exceed work_limit; no_memory when its storage is refused. */
Exact exact_inverse(const double* a, int n, double work_limit, double* x, bool& singular);

}  // namespace qv

#endif
