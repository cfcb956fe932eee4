#include "exact_inverse.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "heap.h"
#include "modular.h"
#include "word_arith.h"

namespace {

using qv::u64;
using Mont = qv::Mont64;

/* The adjugate of the scaled rows modulo f.p into adj (n * n, plain residues) and their
   determinant into det, by Gauss-Jordan elimination on [B | I] in w (n x 2n words);
   false when B is singular modulo p. */
bool adjugate_mod(const double* a, int n, const int* low, const Mont& f, u64* w, u64* adj, u64& det) {
  const long long wide = 2ll * n;
  qv::scaled_residues(a, n, low, f, adj);
  for (int i = 0; i < n; i++) {
    u64* row = w + wide * i;
    std::copy(adj + static_cast<long long>(n) * i, adj + static_cast<long long>(n) * (i + 1), row);
    std::fill(row + n, row + wide, 0);
    row[n + i] = f.one();
  }
  u64 d = f.one();
  for (int c = 0; c < n; c++) {
    int r = c;
    while (r < n && w[wide * r + c] == 0) r++;
    if (r == n) return false;
    u64* pivot_row = w + wide * c;
    if (r != c) {
      std::swap_ranges(pivot_row, pivot_row + wide, w + wide * r);
      d = f.sub(0, d);
    }
    d = f.mul(d, pivot_row[c]);
    const u64 inv = f.inverse(pivot_row[c]);
    for (long long j = c; j < wide; j++) pivot_row[j] = f.mul(pivot_row[j], inv);
    for (int i = 0; i < n; i++) {
      u64* row = w + wide * i;
      const u64 l = row[c];
      if (i == c || l == 0) continue;
      for (long long j = c; j < wide; j++) row[j] = f.sub(row[j], f.mul(l, pivot_row[j]));
    }
  }
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) adj[static_cast<long long>(n) * i + j] = f.from(f.mul(d, w[wide * i + n + j]));
  det = f.from(d);
  return true;
}

// Multiply steps of a run over k primes: the eliminations, and per element the
// remaindering (about 3 k^2 / 2) and the division (some 20 k).
double work(int n, int k) {
  const double nn = n, kk = k;
  return kk * (2 * nn * nn * nn + 3 * nn * nn) + nn * nn * (1.5 * kk * kk + 20 * kk);
}

// Storage: per lucky prime the prime, the determinant's residue and the adjugate's;
// the elimination's block; the remaindering's words; two magnitudes and the division's
// scratch.
long long work_words(int n, int k) {
  const long long nn = static_cast<long long>(n) * n;
  return k * (2 + nn) + 2 * nn + qv::Crt::words(k, true) + 2ll * (k + 1) + qv::quotient_scratch(k + 1, k + 1);
}

struct Residues {
  u64 *primes, *det, *adj;
};

/* The residues modulo k primes that do not divide the determinant; false when the
   first k all do, which makes it zero. */
bool gather(const double* a, int n, const int* low, int k, Residues r, u64* w) {
  const long long nn = static_cast<long long>(n) * n;
  qv::PrimeRun run;
  for (int lucky = 0, tried = 0; lucky < k; tried++) {
    if (tried == k && lucky == 0) return false;
    const u64 p = run.next();
    if (adjugate_mod(a, n, low, Mont(p), w, r.adj + nn * lucky, r.det[lucky])) r.primes[lucky++] = p;
  }
  return true;
}

}  // namespace

qv::Exact qv::exact_inverse(const double* a, int n, double work_limit, double* x, bool& singular) {
  singular = false;
  Block<int> low = zalloc_block<int>(n);
  if (!low) return Exact::no_memory;
  const Scaled rows = scale_rows(a, n, low.get());
  if (rows.zero_row) {
    singular = true;
    return Exact::done;
  }
  const int k = primes_for(rows.bound);
  if (!(work(n, k) <= work_limit)) return Exact::too_costly;
  Block<u64> words = zalloc_block<u64>(work_words(n, k));
  if (!words) return Exact::no_memory;
  const long long nn = static_cast<long long>(n) * n;
  Residues r{words.get(), words.get() + k, words.get() + 2 * k};
  u64* w = r.adj + nn * k;
  if (!gather(a, n, low.get(), k, r, w)) {
    singular = true;
    return Exact::done;
  }
  u64* crt_words = w + 2 * nn;
  const Crt crt(r.primes, k, true, crt_words);
  Big det{crt_words + Crt::words(k, true), 1}, element{det.w + k + 1, 1};
  u64* scratch = element.w + k + 1;
  const bool det_negative = crt.rebuild(r.det, 1, det);
  for (long long e = 0; e < nn; e++) {
    const bool negative = crt.rebuild(r.adj + e, nn, element) != det_negative;
    x[e] = round_quotient(element, det, -low[e % n], negative, scratch);
  }
  return Exact::done;
}
