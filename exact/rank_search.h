/* The search of the exact rank over primes, for any source of residues: the fixed first
   prime, then draws from the wide pool, each testing the rank in hand on its pivot block
   (certificate.h), until the rank is certain or the draws make a wrong one less likely
   than 2^-64 (the guarantee and its cost: exact_rank.h). */
#ifndef QUORVEL_RANK_SEARCH_H
#define QUORVEL_RANK_SEARCH_H

#include "exact_rank.h"
#include "residue_source.h"

namespace qv {

/* The rank of the source's matrix over the rationals; -1 when working storage is
   refused. trace may be null. */
int rank_search(ResidueSource& src, qv_exact_trace* trace);

}  // namespace qv

#endif
