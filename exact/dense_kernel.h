/* The kernel certificate of the dense exact rank: kernel vectors under the first prime,
   on the right (from its echelon rows U) and on the left (from its multipliers L), lifted
   to integers and checked exactly (kernel_lift.h), settle a rank below full without
   draws. Where the scaled rows are narrow, the lift goes on p-adically (Dixon): the
   first prime's LU of the pivot minor solves the integer system for further digits, so
   that kernel vectors taller than one prime's reconstruction bound are found too.
   Internal. */
#ifndef QUORVEL_DENSE_KERNEL_H
#define QUORVEL_DENSE_KERNEL_H

#include "residue_source.h"

namespace qv {

/* Scaled rows up to this many bits are taken as exact integers, from their residues
   modulo one prime below 2^50, for the p-adic lift; wider ones lift modulo p alone. */
constexpr int kLiftRowBits = 47;
/* The most p-adic digits a lift takes: p^5 < 2^115 keeps it in 128-bit words. */
constexpr int kMostDigits = 5;

/* Whether the rank r < min(n, m) that the first prime p gave the source is certain by
   a kernel: rows, cols and exchanged are what rank_mod_small left with w, its n x m
   floats, from which the multipliers L are put in order (multipliers_in_order) and U
   read. On each side, each kernel vector (1 at its own free column or row, 0 at the
   others) is solved modulo p with the pivot minor's factors, lifted by rational
   reconstruction modulo p^K, K = 1 and, where the source's integers are within
   kLiftRowBits (ResidueSource::value_bits), more digits while a budget of a twentieth of
   the draws' estimated cost lasts, and checked against every row (right) or every
   column (left) of the scaled rows: over the integers where they are in hand and the
   sums fit 64 bits, else modulo primes below 2^50. The side with fewer vectors goes
   first at each K. 1 when the right kernel settled it, 2 the left (with
   *digits the K it took), 0 when neither did (or would cost more than a quarter of an
   elimination), -1 without storage. w's multipliers are put in order; block (n x m,
   the draws' own, which the attempt's residues or integers then already occupy) is
   workspace. The same answer for every thread count. */
int kernel_settles(ResidueSource& src, long long p, int r, const int* rows, const int* cols, const int* exchanged,
                   float* w, WideBlock block, int* digits);

}  // namespace qv

#endif
