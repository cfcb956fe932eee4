#include "exact_det.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "crew.h"
#include "heap.h"
#include "modular.h"
#include "word_arith.h"

namespace {

using qv::u64;
using Mont = qv::Mont64;

// Residue of the integer determinant modulo f.p; w (n * n words) is overwritten.
u64 det_mod(const double* a, int n, const int* low, const Mont& f, u64* w) {
  qv::scaled_residues(a, n, low, f, w);
  u64 det = f.one();
  bool odd = false;
  for (int c = 0; c < n; c++) {
    int r = c;
    while (r < n && w[static_cast<long long>(n) * r + c] == 0) r++;
    if (r == n) return 0;
    u64* pivot_row = w + static_cast<long long>(n) * c;
    if (r != c) {
      std::swap_ranges(pivot_row + c, pivot_row + n, w + static_cast<long long>(n) * r + c);
      odd = !odd;
    }
    det = f.mul(det, pivot_row[c]);
    const u64 inv = f.inverse(pivot_row[c]);
    for (int i = c + 1; i < n; i++) {
      u64* row = w + static_cast<long long>(n) * i;
      if (row[c] == 0) continue;
      const u64 l = f.mul(row[c], inv);
      for (int j = c + 1; j < n; j++) row[j] = f.sub(row[j], f.mul(l, pivot_row[j]));
    }
  }
  det = f.from(det);
  return odd && det ? f.p - det : det;
}

// Storage of one run: the residues of each thread (n * n words apiece), then per prime
// the prime and the determinant's residue, the remaindering's words and the magnitude.
constexpr long long work_words(int n, int k, int threads) {
  return static_cast<long long>(n) * n * threads + 2ll * k + qv::Crt::words(k, false) + k + 1;
}

// Threads worth starting: one prime apiece at least, and some 2^21 steps each.
int threads_for(int k, double work) {
  return std::max(1, std::min({qv::threads_allowed(), k, static_cast<int>(work / (1 << 21))}));
}

// The primes' residues, spread over the threads, each prime's result in its own slot:
// the same for every count.
double solve(const double* a, int n, const int* low, long long scale, int k, int threads, u64* words) {
  u64* residues = words;
  u64* primes = words + static_cast<long long>(n) * n * threads;
  u64* rest = primes + k;
  u64* crt_words = rest + k;
  qv::PrimeRun run;
  for (int t = 0; t < k; t++) primes[t] = run.next();
  qv::run_crew(threads, [&](qv::Crew& crew, int t) {
    u64* w = residues + static_cast<long long>(n) * n * t;
    for (int i = t; i < k; i += crew.size) rest[i] = det_mod(a, n, low, Mont(primes[i]), w);
  });
  const qv::Crt crt(primes, k, false, crt_words);
  qv::Big magnitude{crt_words + qv::Crt::words(k, false), 1};
  const bool negative = crt.rebuild(rest, 1, magnitude);
  return qv::round_scaled(magnitude, scale, negative);
}

}  // namespace

qv::Exact qv::exact_det(const double* a, int n, double work_limit, double& det) {
  int low_stack[exact_det_stack_rows];
  int* low = n <= exact_det_stack_rows ? low_stack : static_cast<int*>(qv_zalloc(n, sizeof(int)));
  if (!low) return Exact::no_memory;
  const Scaled rows = scale_rows(a, n, low);
  Exact outcome = Exact::done;
  if (rows.zero_row) {
    det = 0.0;
  } else {
    const double primes = primes_for(rows.bound), work = primes * exact_det_prime_work(n);
    if (!(work <= work_limit) || primes > INT_MAX / 8) {
      outcome = Exact::too_costly;
    } else {
      const int k = static_cast<int>(primes);
      constexpr int stack_primes = 440;  // 12 rows of elements spanning 2^-1074..2^1023
      u64 stack[work_words(exact_det_stack_rows, stack_primes, 1)];
      const bool small = n <= exact_det_stack_rows && k <= stack_primes;
      const int threads = small ? 1 : threads_for(k, work);
      u64* words = small ? stack : static_cast<u64*>(qv_zalloc(work_words(n, k, threads), sizeof(u64)));
      if (!words) {
        outcome = Exact::no_memory;
      } else {
        det = solve(a, n, low, rows.scale, k, threads, words);
        if (!small) std::free(words);
      }
    }
  }
  if (low != low_stack) std::free(low);
  return outcome;
}
