/* The kernel certificate of the dense exact rank: small vectors of the left kernel under
   the first prime, lifted and checked exactly (kernel_lift.h), settle a rank below full
   without draws. Internal. */
#ifndef QUORVEL_DENSE_KERNEL_H
#define QUORVEL_DENSE_KERNEL_H

#include "residue_source.h"

namespace qv {

/* Whether the rank r < min(n, m) that the first prime p gave the source is certain by
   the left kernel: rows, cols and exchanged are what rank_mod_small left with w, its
   n x m floats, from which the multipliers L are put in order (multipliers_in_order).
   Each of the n - r kernel vectors, 1 at its own free row, comes from a triangular solve
   with the pivot rows' L (r^2 / 2 multiply-adds), is lifted and checked against every
   column of the scaled rows modulo primes below 2^50. 1 when all of them check, 0 when
   not (or when the certificate would cost more than a quarter of an elimination of the
   whole), -1 without storage. w is overwritten. The same answer for every thread
   count. */
int left_kernel_settles(ResidueSource& src, long long p, int r, const int* rows, const int* cols, const int* exchanged,
                        float* w);

}  // namespace qv

#endif
