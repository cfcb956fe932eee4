/* The exact rank of a sparse matrix given entry by entry, for matrix_rank_sparse and any
   other form of the entries. Internal to the library.

   The entries come from a value source: entry k is s * 2^twos * 5^fives with s an
   integer, so doubles (fives 0) and decimals as written alike are exact rationals. Each
   row is scaled by the least powers of 2 and 5 among its entries, which makes it a row of
   integers of the same rank; repeated positions add as exact rationals (their residues
   add). The largest rank modulo the primes tried is the result: a fixed first prime,
   then draws from pool A or B (sparse_rank.cpp) seeded by SHA-256 of the entries, the
   Hadamard bound taken as the smaller of the row and the column form over the scaled
   entries. The first prime follows a fill-reducing order where the pattern gives one
   (sparse_order.h), the others replay the pivots it took (sparse_elimination.h).

   A rank r below full under the first prime is first put to the kernel certificate
   (sparse_kernel.h, kernel_lift.h), where its cost estimate is below the draws': the
   kernel vectors modulo that prime on the right (from the pivot rows kept as taken and
   the dense remainder's echelon form), then on the left (from the pivot columns kept as
   taken and the remainder's transpose, which costs one more dense elimination), each
   lifted by rational reconstruction and checked exactly against the scaled rows by
   residues modulo primes below 2^62. When every vector of one side lifts and checks, r
   is the rank for certain and no prime is drawn; otherwise the draws run as they would
   without it (the same primes, the same result). Small kernel vectors are those of
   graph Laplacians (all ones), incidence matrices (a component's indicator), rows that
   are small combinations of others; the kernel of a generic rank-deficient matrix is
   tall and leaves the draws to it. The factors take about 8 bytes per entry of the
   pivot rows and of the pivot columns, and a second copy of the dense remainder, held
   from the first prime until the certificate is done. */
#ifndef QUORVEL_SPARSE_RANK_H
#define QUORVEL_SPARSE_RANK_H

#include <cstdint>

#include "exact_rank.h"
#include "sha256.h"

namespace qv {

struct SparseValues {
  const void* data;
  // Entry k as s * 2^twos * 5^fives with log2s >= log2 |s| (within a few ulps); false
  // for a zero entry, which then counts for nothing.
  bool (*split)(const void* data, long long k, int* twos, int* fives, double* log2s);
  // s mod p in [0, p) for each non-zero entry of [from, to) into out[k - from], p an
  // odd prime below 2^62 (anything for a zero entry).
  void (*residues)(const void* data, long long from, long long to, std::uint64_t p, std::uint64_t* out);
  // Entries [from, to) into the digest that seeds the draws, as the source identifies them.
  void (*digest)(const void* data, long long from, long long to, Sha256& h);
};

struct SparseInput {
  int n, m;
  long long count;
  const int* rows;  // 1-based, each within 1..n
  const int* cols;  // 1-based, each within 1..m
  SparseValues values;
};

/* What one call did, for tests and benchmarks. */
struct SparseTrace {
  qv_exact_trace primes;
  int sparse_pivots;           // pivots taken by sparse elimination under the first prime
  int ordered;                 // 1 where the first prime was given the fill-reducing order
  int front_pivots;            // of its pivots, the ones taken on dense fronts
  int dense_rows, dense_cols;  // the remainder handed to the dense kernel under it, 0 for none
  long long peak_entries;      // the most row entries held at once under the first prime
  long long merged;            // the row entries its updates merged
  int kernel;                  // 1 or 2 when small kernel vectors on the right or the left
                               // (of the matrix as taken, with its shorter rows) settled a
                               // rank below full (sparse_kernel.h), else 0
};

/* The rank over the rationals, or -1 when its working storage cannot be had; trace may
   be null. */
int sparse_rank(const SparseInput& in, SparseTrace* trace);

/* The value source of an array of finite doubles. */
SparseValues double_values(const double* values);

/* The value source of numbers as written (written_number.h); store may be null when
   none is wide. Both stay the caller's. */
struct WrittenNumber;
class WrittenDigits;
struct WrittenEntries {
  const WrittenNumber* numbers;
  const WrittenDigits* store;
};
SparseValues written_values(const WrittenEntries* entries);

}  // namespace qv

#endif
