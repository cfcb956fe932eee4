// The value sources of the sparse rank: finite doubles, and numbers as written.
#include <cmath>
#include <cstdlib>

#include "sparse_rank.h"
#include "word_arith.h"
#include "written_number.h"

namespace {

// ---- doubles ------------------------------------------------------------------------------

bool split_double(const void* data, long long k, int* twos, int* fives, double* log2s) {
  long long s;
  int e;
  if (!qv::split_binary(static_cast<const double*>(data)[k], s, e)) return false;
  *twos = e, *fives = 0;
  *log2s = std::log2(double(std::llabs(s)));
  return true;
}

void double_residues(const void* data, long long from, long long to, std::uint64_t p, std::uint64_t* out) {
  for (long long k = from; k < to; k++) {
    long long s = 0;
    int e = 0;
    qv::split_binary(static_cast<const double*>(data)[k], s, e);
    long long r = s % (long long)p;
    out[k - from] = std::uint64_t(r < 0 ? r + (long long)p : r);
  }
}

void double_digest(const void* data, long long from, long long to, qv::Sha256& h) {
  h.add(static_cast<const double*>(data) + from, sizeof(double) * std::size_t(to - from));
}

// ---- numbers as written ------------------------------------------------------------

const qv::WrittenEntries& written(const void* data) { return *static_cast<const qv::WrittenEntries*>(data); }

bool split_written(const void* data, long long k, int* twos, int* fives, double* log2s) {
  const qv::WrittenNumber& x = written(data).numbers[k];
  if (x.is_zero()) return false;
  *twos = int(x.e2), *fives = int(x.e5);
  *log2s = qv::written_bits(x, written(data).store);  // N < 2^bits
  return true;
}

// The significand alone: the residue of x taken back by its own powers of 2 and 5.
void written_residues(const void* data, long long from, long long to, std::uint64_t p, std::uint64_t* out) {
  qv::WrittenModulus f(p);
  const qv::WrittenEntries& w = written(data);
  for (long long k = from; k < to; k++) {
    const qv::WrittenNumber& x = w.numbers[k];
    out[k - from] = x.is_zero() ? 0 : f.residue(x, w.store, int(x.e2), int(x.e5));
  }
}

// Sign, exponents and digits, so that equal numbers give equal bytes wherever a wide
// one's digits are kept.
void written_digest(const void* data, long long from, long long to, qv::Sha256& h) {
  const qv::WrittenEntries& w = written(data);
  for (long long k = from; k < to; k++) {
    const qv::WrittenNumber& x = w.numbers[k];
    long long head[5] = {(long long)x.negative, (long long)x.e2, (long long)x.e5, (long long)x.wide, (long long)x.hex};
    h.add(head, sizeof head);
    if (!x.wide) {
      h.add(&x.n, sizeof x.n);
      continue;
    }
    int count = 0;
    const unsigned char* digits = w.store->digits(x, count);
    h.add(&count, sizeof count);
    h.add(digits, std::size_t(count));
  }
}

}  // namespace

namespace qv {

SparseValues double_values(const double* values) { return {values, split_double, double_residues, double_digest}; }

SparseValues written_values(const WrittenEntries* entries) {
  return {entries, split_written, written_residues, written_digest};
}

}  // namespace qv
