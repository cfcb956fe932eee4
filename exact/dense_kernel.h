/* The kernel certificate of the dense exact rank: small vectors of the left kernel under
   the first prime, lifted and checked exactly (kernel_lift.h), settle a rank below full
   without draws. Internal. */
#ifndef QUORVEL_DENSE_KERNEL_H
#define QUORVEL_DENSE_KERNEL_H

#include "residue_source.h"

namespace qv {

/* Whether the rank r < min(n, m) that the first prime p gave the source (its pivot
   columns in pivot_cols) is certain by the left kernel: the source's rows at those
   columns, transposed, are eliminated modulo p (one more elimination of r rows), each of
   the n - r kernel vectors found there is lifted and checked against every column of the
   scaled rows modulo primes below 2^50. 1 when all of them check, 0 when not (or when
   the certificate would cost more than a quarter of an elimination of the whole), -1
   without storage. w: the n x m floats of the first prime's elimination, for reuse. The
   same answer for every thread count. */
int left_kernel_settles(ResidueSource& src, long long p, int r, const int* pivot_cols, float* w);

}  // namespace qv

#endif
