#include "kept_input.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "crew.h"
#include "exact_rank.h"
#include "ext.h"

namespace {

// Elements above which input that needs a copy in doubles has its exact rank taken
// before the passes instead (8 MB of copy).
constexpr long long kCopyLimit = 1 << 20;

// In blocks, so that reals give up soon and the loop over a block vectorises: an
// element is an integer that fits when it is within 2^31 - 1 of zero and rounding it to
// an integer (by adding and taking away 1.5 * 2^52) leaves it as it is. Largest
// magnitude of a[from, to), or -1 when an element does not fit; stops at *stop.
double integer_bound(const double* a, long long from, long long to, const std::atomic<bool>& stop) {
  double most = 0;
  for (long long k0 = from; k0 < to && !stop.load(std::memory_order_relaxed); k0 += 4096) {
    long long k1 = std::min(to, k0 + 4096);
    std::uint64_t bad = 0;
    for (long long k = k0; k < k1; k++) {
      double x = a[k], magnitude = std::fabs(x);
      std::uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      bad |= !(magnitude <= 2147483647.0) | ((x + 6755399441055744.0) - 6755399441055744.0 != x) |
             (bits == 0x8000000000000000ull);
      most = magnitude > most ? magnitude : most;
    }
    if (bad) return -1;
  }
  return most;
}

// The exact rank gives -1 only for want of storage.
int without_storage(int rank) { return rank < 0 ? -2 : rank; }

}  // namespace

extern "C" int qv_exact_width(const double* a, long long count) {
  std::atomic<bool> stop{false};
  double most[qv::kMostThreads] = {};
  qv::run_crew(qv::crew_size(double(count) * 8, int(std::min<long long>(INT_MAX, count / 256))),
               [&](qv::Crew& crew, int t) {
                 long long from, to;
                 qv::crew_span(count, t, crew.size, from, to);
                 most[t] = integer_bound(a, from, to, stop);
                 if (most[t] < 0) stop.store(true, std::memory_order_relaxed);
               });
  if (stop.load()) return 8;
  double top = *std::max_element(most, most + qv::kMostThreads);
  return top <= 127 ? 1 : top <= 32767 ? 2 : 4;
}

extern "C" void qv_exact_narrow(const double* a, long long count, int width, void* out) {
  assert(width == 1 || width == 2 || width == 4);
  qv::run_crew(qv::crew_size(double(count) * 4, int(std::min<long long>(INT_MAX, count / 256))),
               [&](qv::Crew& crew, int t) {
                 long long from, to;
                 qv::crew_span(count, t, crew.size, from, to);
                 for (long long k = from; k < to; k++) {
                   if (width == 1) static_cast<std::int8_t*>(out)[k] = std::int8_t(a[k]);
                   if (width == 2) static_cast<std::int16_t*>(out)[k] = std::int16_t(a[k]);
                   if (width == 4) static_cast<std::int32_t*>(out)[k] = std::int32_t(a[k]);
                 }
               });
}

qv::KeptInput::KeptInput(const double* matr, int n, int m) : n_(n), m_(m) {
  const long long count = (long long)n * m;
  // A count past the largest block cannot be that of a matrix: nothing is read.
  const int width = count > (long long)(QV_BLOCK_LIMIT / sizeof(double)) ? 0 : qv_exact_width(matr, count);
  if (width == 8 && count > kCopyLimit) {
    if (all_finite(matr, count)) rank_ = without_storage(qv_exact_rank(matr, n, m));
  } else if (width != 0) {
    copy_ = zalloc_block<unsigned char>(count * width);
    if (!copy_) {
      refused_ = all_finite(matr, count);
      return;
    }
    width_ = width;
    if (width == 8)
      std::memcpy(copy_.get(), matr, count * sizeof(double));
    else
      qv_exact_narrow(matr, count, width, copy_.get());
  }
}

int qv::KeptInput::exact_rank() const {
  if (rank_ != -1 || !copy_) return refused_ ? -2 : rank_;
  const long long count = (long long)n_ * m_;
  // Narrowed copies hold integers only; a copy in doubles may hold what is not finite.
  if (width_ == 8 && !all_finite(reinterpret_cast<const double*>(copy_.get()), count)) return -1;
  return without_storage(qv_exact_rank_of(copy_.get(), width_, n_, m_, nullptr));
}
