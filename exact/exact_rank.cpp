#include "exact_rank.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <quorvel/threads.h>
#include "fp_env.h"
#include "heap.h"
#include "rank_mod.h"
#include "report.h"
#include "word_arith.h"

namespace {

using qv::Field;
using qv::kPrimeFloor;
using qv::kPrimeTop;

constexpr int kExpSpan = 1074 + 1023 + 1;  // exponents of odd significands: 2^-1074 .. 2^1023
constexpr double kPoolA = 268216;          // primes between 2^22 and 2^23
constexpr double kPoolB = 3.8e16;          // a lower bound on those between 2^61 and 2^62
constexpr int kMostDrawsA = 24;            // beyond this pool B is the cheaper way
constexpr int kMostThreads = 64;
constexpr int kPanelCopyColumns = 128;     // the panel copy is then at most half the matrix
constexpr long long kHashChunk = 1 << 15;  // elements hashed apart, then their digests

// ---- threads --------------------------------------------------------------------------

std::atomic<int> thread_setting{0};  // 0: the machine's cores

int threads_allowed() {
  int t = thread_setting.load(std::memory_order_relaxed);
  if (t == 0) t = int(std::thread::hardware_concurrency());
  return std::clamp(t, 1, kMostThreads);
}

struct Barrier {
  std::mutex mu;  // for the start, and for a wait that has spun long enough
  std::condition_variable cv;
  bool started = false;
  int size = 0;
  std::atomic<int> waiting{0};
  std::atomic<long long> generation{0};
};

// Runs job(crew, t) on t = 0 .. size-1 threads of one crew, the caller being thread 0.
// As many threads as can be started, up to `wanted`; a thread that cannot be had only
// makes the crew smaller.
template <class Job>
void run_crew(int wanted, const Job& job) {
  qv::Crew crew;
  if (wanted <= 1) {
    job(crew, 0);
    return;
  }
  Barrier b;
  std::thread threads[kMostThreads];
  int started = 1;
  for (; started < wanted; started++) {
    try {
      threads[started] = std::thread([&b, &crew, &job, started] {
        qv::DefaultFpEnv fp_env;  // the default environment, whatever the thread inherited
        {
          std::unique_lock<std::mutex> lock(b.mu);
          b.cv.wait(lock, [&] { return b.started; });
        }
        job(crew, started);
      });
    } catch (...) {
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(b.mu);
    b.size = crew.size = started;
    crew.sync = started > 1 ? &b : nullptr;
    b.started = true;
  }
  b.cv.notify_all();
  job(crew, 0);
  for (int t = 1; t < started; t++) threads[t].join();
}

// Threads worth starting for about `work` multiply-adds over n rows.
int crew_size(double work, int n) {
  double useful = std::min(work / double(1 << 21), n / 16.0);
  return std::max(1, std::min(threads_allowed(), int(useful)));
}

// ---- the elements ---------------------------------------------------------------------

struct Source {
  const void* a;
  int width;
};

template <class F>
void with_elements(Source src, const F& f) {
  switch (src.width) {
    case 1: f(static_cast<const std::int8_t*>(src.a)); break;
    case 2: f(static_cast<const std::int16_t*>(src.a)); break;
    case 4: f(static_cast<const std::int32_t*>(src.a)); break;
    default: f(static_cast<const double*>(src.a)); break;
  }
}

int bit_length(long long x) { return x == 0 ? 0 : 64 - __builtin_clzll(std::uint64_t(std::llabs(x))); }

// Each row's scale (the lowest exponent among its elements; 0 for integers) and a bound
// on the bits of its largest element once scaled.
void row_scales(const double* a, int n, int m, int* low, int* bits) {
  for (int i = 0; i < n; i++) {
    const double* row = a + (long long)i * m;
    long long s;
    int e, lowest = INT_MAX;
    for (int j = 0; j < m; j++)
      if (qv::split_binary(row[j], s, e)) lowest = std::min(lowest, e);
    low[i] = lowest == INT_MAX ? 0 : lowest;
    bits[i] = 0;
    for (int j = 0; j < m; j++)
      if (qv::split_binary(row[j], s, e)) bits[i] = std::max(bits[i], bit_length(s) + e - low[i]);
  }
}

// Integers keep their scale (a power of two changes no rank modulo an odd prime); the
// bound is that of the scaled rows all the same, as for doubles.
template <class T>
void row_scales(const T* a, int n, int m, int* low, int* bits) {
  for (int i = 0; i < n; i++) {
    const T* row = a + (long long)i * m;
    int lowest = 63, most = 0;
    for (int j = 0; j < m; j++)
      if (row[j] != 0)
        lowest = std::min(lowest, __builtin_ctzll(std::uint64_t(std::llabs(row[j])))),
        most = std::max(most, bit_length(row[j]));
    low[i] = 0;
    bits[i] = most == 0 ? 0 : most - lowest;
  }
}

// log2 of a bound on every r x r minor of the scaled rows (Hadamard: the product of the
// row lengths, each at most sqrt(r) times its largest element); bits sorted descending.
double minor_bound_bits(const int* bits, int r) {
  double sum = 1 + 0.5 * r * std::log2(double(std::max(r, 1)));
  for (int i = 0; i < r; i++) sum += bits[i];
  return sum;
}

// ---- SHA-256 ---------------------------------------------------------------------------

struct Sha256 {
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  unsigned char block[64];
  std::uint64_t length = 0;  // bytes

  static std::uint32_t rotr(std::uint32_t x, int k) { return (x >> k) | (x << (32 - k)); }

  void compress(const unsigned char* p) {
    static const std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t w[64];
    for (int i = 0; i < 16; i++)
      w[i] = std::uint32_t(p[4 * i]) << 24 | std::uint32_t(p[4 * i + 1]) << 16 | std::uint32_t(p[4 * i + 2]) << 8 |
             p[4 * i + 3];
    for (int i = 16; i < 64; i++) {
      std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; i++) {
      std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }

  void add(const void* data, std::size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
      std::size_t at = length % 64, take = std::min<std::size_t>(64 - at, size);
      if (at == 0 && size >= 64) {
        compress(p);
        take = 64;
      } else {
        std::memcpy(block + at, p, take);
        if (at + take == 64) compress(block);
      }
      length += take, p += take, size -= take;
    }
  }

  void finish(unsigned char out[32]) {
    std::uint64_t bits = length * 8;
    unsigned char pad = 0x80, zero = 0, be[8];
    add(&pad, 1);
    while (length % 64 != 56) add(&zero, 1);
    for (int i = 0; i < 8; i++) be[i] = (unsigned char)(bits >> (56 - 8 * i));
    add(be, 8);
    for (int i = 0; i < 32; i++) out[i] = (unsigned char)(h[i / 4] >> (24 - 8 * (i % 4)));
  }
};

// The digest of the counts and of every element's bits as a double, chunk by chunk (the
// chunks by the crew, each thread its own), so that it costs one pass at every core.
bool input_digest(Source src, int n, int m, unsigned char out[32]) {
  long long count = (long long)n * m, chunks = (count + kHashChunk - 1) / kHashChunk;
  unsigned char* digests = static_cast<unsigned char*>(qv_zalloc(chunks, 32));
  if (!digests) return false;
  run_crew(std::min<long long>(chunks, crew_size(double(count) * 64, n)), [&](qv::Crew& crew, int t) {
    for (long long c = t; c < chunks; c += crew.size) {
      Sha256 h;
      long long from = c * kHashChunk, to = std::min(count, from + kHashChunk);
      with_elements(src, [&](auto* a) {
        double buffer[64];
        for (long long k = from; k < to; k += 64) {
          int len = int(std::min<long long>(64, to - k));
          for (int i = 0; i < len; i++) buffer[i] = double(a[k + i]);
          h.add(buffer, len * sizeof(double));
        }
      });
      h.finish(digests + 32 * c);
    }
  });
  Sha256 h;
  const char tag[] = "exact rank draws";
  long long counts[2] = {n, m};
  h.add(tag, sizeof tag);
  h.add(counts, sizeof counts);
  h.add(digests, std::size_t(chunks) * 32);
  h.finish(out);
  std::free(digests);
  return true;
}

// 64-bit words drawn from the digest, one SHA-256 block per four of them.
struct Draws {
  unsigned char seed[32];
  std::uint64_t counter = 0, words[4];
  int left = 0;

  std::uint64_t next() {
    if (left == 0) {
      Sha256 h;
      h.add(seed, 32);
      h.add(&counter, sizeof counter);
      counter++;
      unsigned char out[32];
      h.finish(out);
      std::memcpy(words, out, sizeof words);
      left = 4;
    }
    return words[--left];
  }
};

// ---- primes ----------------------------------------------------------------------------

bool is_small_prime(long long x) {
  if (x % 2 == 0) return x == 2;
  for (long long d = 3; d * d <= x; d += 2)
    if (x % d == 0) return false;
  return true;
}

long long draw_small_prime(Draws& d) {
  for (;;) {
    long long x = kPrimeFloor + static_cast<long long>(d.next() & (kPrimeFloor - 1));
    if (is_small_prime(x)) return x;
  }
}

long long draw_large_prime(Draws& d) {
  const std::uint64_t floor = 1ull << 61;
  for (;;) {
    std::uint64_t x = floor + (d.next() & (floor - 1));
    if (qv::is_prime64(x)) return (long long)x;
  }
}

// Draws from a pool of `pool` primes above 2^floor_bits that make a wrong rank less
// likely than 2^-64, for minors below 2^bound_bits; 0 when no count does.
int draws_needed(double bound_bits, int floor_bits, double pool) {
  double dividing = std::floor(bound_bits / floor_bits);
  if (dividing < 1) return 1;
  double q = dividing / pool;
  if (q >= 0.5) return 0;
  return int(std::ceil(64 / -std::log2(q) + 1e-9));
}

// ---- pool A: primes below 2^23, residues in floats -----------------------------------

Field field(long long p) { return {double(p), 1.0 / double(p)}; }

double mod_p(double x, Field f) {
  const double round = 6755399441055744.0;
  double q = (x * f.inv + round) - round;
  return x - q * f.p;
}

// Rows [from, to) of the scaled rows modulo p, as floats.
void residues(const double* a, int m, int from, int to, const int* low, const double* pow2, Field f, float* w) {
  long long p = (long long)f.p;
  assert(p > kPrimeFloor && p < kPrimeTop && from <= to);
  for (int i = from; i < to; i++)
    for (long long k = (long long)i * m; k < (long long)(i + 1) * m; k++) {
      long long s;
      int e;
      if (!qv::split_binary(a[k], s, e)) {
        w[k] = 0;
        continue;
      }
      // Within 2^52 for mod_p: p * 2^30 lies between 2^52 and 2^53.
      if (s > 1ll << 52) s -= p << 30;
      if (s < -(1ll << 52)) s += p << 30;
      w[k] = float(mod_p(mod_p(double(s), f) * pow2[e - low[i]], f));
    }
}

template <class T>
void residues(const T* a, int m, int from, int to, const int*, const double*, Field f, float* w) {
  for (long long k = (long long)from * m; k < (long long)to * m; k++) w[k] = float(mod_p(double(a[k]), f));
}

int rank_mod_small(Source src, int n, int m, const int* low, double* pow2, long long p, float* w, double* panel) {
  Field f = field(p);
  pow2[0] = 1;
  for (int d = 1; d < kExpSpan; d++) pow2[d] = mod_p(2 * pow2[d - 1], f);
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  int rank = 0;
  // Forming a residue costs about as much as 16 multiply-adds of the elimination.
  double work = double(n) * m * (std::min(n, m) + 16);
  run_crew(crew_size(work, n), [&](qv::Crew& crew, int t) {
    int from, to;
    qv::crew_rows(0, n, t, crew.size, from, to);
    with_elements(src, [&](auto* a) { residues(a, m, from, to, low, pow2, f, w); });
    crew.wait();
    int r = avx2 ? qv::rank_mod_avx2(w, n, m, f, panel, crew, t) : qv::rank_mod_generic(w, n, m, f, panel, crew, t);
    if (t == 0) rank = r;
  });
  return rank;
}

// ---- pool B: primes between 2^61 and 2^62, Montgomery arithmetic on 64-bit words ----

using Mont = qv::Mont64;

std::uint64_t signed_mod(long long s, const Mont& f) {
  long long x = s % (long long)f.p;
  return f.to(std::uint64_t(x < 0 ? x + (long long)f.p : x));
}

void residues_large(const double* a, long long count, int m, const int* low, const std::uint64_t* pow2, const Mont& f,
                    std::uint64_t* w) {
  for (long long k = 0; k < count; k++) {
    long long s;
    int e;
    w[k] = qv::split_binary(a[k], s, e) ? f.mul(signed_mod(s, f), pow2[e - low[k / m]]) : 0;
  }
}

template <class T>
void residues_large(const T* a, long long count, int, const int*, const std::uint64_t*, const Mont& f,
                    std::uint64_t* w) {
  for (long long k = 0; k < count; k++) w[k] = signed_mod(a[k], f);
}

int rank_mod_large(Source src, int n, int m, const int* low, long long prime, std::uint64_t* w, std::uint64_t* pow2) {
  assert(prime > 1ll << 61 && prime < 1ll << 62 && prime % 2 == 1);
  Mont f{std::uint64_t(prime)};
  pow2[0] = f.to(1);
  for (int d = 1; d < kExpSpan; d++) pow2[d] = f.add(pow2[d - 1], pow2[d - 1]);
  with_elements(src, [&](auto* a) { residues_large(a, (long long)n * m, m, low, pow2, f, w); });
  int r = 0;
  for (int c = 0; c < m && r < n; c++) {
    int i = r;
    while (i < n && w[(long long)i * m + c] == 0) i++;
    if (i == n) continue;
    std::uint64_t* u = w + (long long)r * m;
    if (i != r) std::swap_ranges(u, u + m, w + (long long)i * m);
    std::uint64_t inv = f.inverse(u[c]);
    for (i = r + 1; i < n; i++) {
      std::uint64_t* row = w + (long long)i * m;
      if (row[c] == 0) continue;
      std::uint64_t l = f.mul(row[c], inv);
      for (int j = c + 1; j < m; j++) row[j] = f.sub(row[j], f.mul(l, u[j]));
    }
    r++;
  }
  return r;
}

// ---- the search -------------------------------------------------------------------------

struct Search {
  Source src;
  int n, m, full;
  int* low;
  int* bits;  // sorted descending
  qv_exact_trace* trace;
  int rank = 0;
  int distinct = 0;
  long long seen[34] = {};
  double seen_bits = 0;  // log2 of the product of the distinct primes tried

  void count(long long p, int r) {
    rank = std::max(rank, r);
    if (trace && trace->count < 33) trace->primes[trace->count++] = p;
    if (std::find(seen, seen + distinct, p) != seen + distinct) return;
    assert(distinct < 34);
    seen[distinct++] = p;
    seen_bits += std::log2(double(p));
  }
  bool sorted = false;

  // The rank found is certain: full, or no (rank+1)-minor can be a multiple of the primes.
  bool certain() {
    if (rank == full) return true;
    if (!sorted) sort_bits();
    return seen_bits > minor_bound_bits(bits, rank + 1);
  }
  // The bits of the scaled rows, largest first; integers have them measured only now.
  void sort_bits() {
    if (src.width != 8) scale_rows();
    std::sort(bits, bits + n, [](int x, int y) { return x > y; });
    sorted = true;
  }
  void scale_rows() {
    run_crew(crew_size(double(n) * m * 16, n), [&](qv::Crew& crew, int t) {
      int from, to;
      qv::crew_rows(0, n, t, crew.size, from, to);
      with_elements(src, [&](auto* e) { row_scales(e + (long long)from * m, to - from, m, low + from, bits + from); });
    });
  }
};

int search(Search& s) {
  long long cells = (long long)s.n * s.m;
  float* w = static_cast<float*>(qv_zalloc(cells, sizeof(float)));
  double* pow2 = static_cast<double*>(qv_zalloc(kExpSpan, sizeof(double)));
  // Where the panels are a small part of the matrix, they are eliminated in doubles.
  double* panel =
      s.m >= kPanelCopyColumns ? static_cast<double*>(qv_zalloc((long long)s.n * qv::kPanel, sizeof(double))) : nullptr;
  int result = -1;
  if (w && pow2 && (panel || s.m < kPanelCopyColumns)) {
    long long first = kPrimeTop - 1;
    while (!is_small_prime(first)) first--;
    s.count(first, rank_mod_small(s.src, s.n, s.m, s.low, pow2, first, w, panel));
    result = s.rank;
  }
  if (result < 0 || s.certain()) {
    std::free(w);
    std::free(pow2);
    std::free(panel);
    return result;
  }
  if (!s.sorted) s.sort_bits();
  double bound = minor_bound_bits(s.bits, s.full);
  int draws = draws_needed(bound, 22, kPoolA);
  bool small = draws != 0 && draws <= kMostDrawsA;
  Draws d;
  if (!small) {
    std::free(w);
    std::free(panel);
    w = nullptr;
    panel = nullptr;
    draws = draws_needed(bound, 61, kPoolB);
    assert(draws >= 1 && draws <= 8);
  }
  std::uint64_t* large = small ? nullptr : static_cast<std::uint64_t*>(qv_zalloc(cells, sizeof(std::uint64_t)));
  std::uint64_t* pow2_large = small ? nullptr : static_cast<std::uint64_t*>(qv_zalloc(kExpSpan, sizeof(std::uint64_t)));
  if ((small || (large && pow2_large)) && input_digest(s.src, s.n, s.m, d.seed)) {
    for (int k = 0; k < draws && !s.certain(); k++) {
      long long p = small ? draw_small_prime(d) : draw_large_prime(d);
      s.count(p, small ? rank_mod_small(s.src, s.n, s.m, s.low, pow2, p, w, panel)
                       : rank_mod_large(s.src, s.n, s.m, s.low, p, large, pow2_large));
    }
    result = s.rank;
  } else {
    result = -1;
  }
  std::free(w);
  std::free(pow2);
  std::free(panel);
  std::free(large);
  std::free(pow2_large);
  return result;
}

}  // namespace

namespace qv {

// The elimination meets three times per panel: a wait spins a little, then sleeps.
void Crew::wait() {
  if (!sync) return;
  Barrier& b = *static_cast<Barrier*>(sync);
  long long generation = b.generation.load(std::memory_order_acquire);
  if (b.waiting.fetch_add(1, std::memory_order_acq_rel) + 1 == b.size) {
    b.waiting.store(0, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(b.mu);
      b.generation.fetch_add(1, std::memory_order_release);
    }
    b.cv.notify_all();
    return;
  }
  auto passed = [&] { return b.generation.load(std::memory_order_acquire) != generation; };
  for (int spins = 0; spins < 2000; spins++) {
    if (passed()) return;
    __builtin_ia32_pause();
  }
  std::unique_lock<std::mutex> lock(b.mu);
  b.cv.wait(lock, passed);
}

void crew_rows(int lo, int n, int t, int size, int& from, int& to) {
  assert(lo <= n && size >= 1 && t >= 0 && t < size);
  long long per = ((n - lo + size - 1) / size + 3) / 4 * 4;
  from = int(std::min<long long>(n, lo + per * t));
  to = int(std::min<long long>(n, from + per));
}

}  // namespace qv

extern "C" int qv_exact_rank_of(const void* a, int width, int n, int m, qv_exact_trace* trace) {
  assert(a && n >= 1 && m >= 1);
  assert(width == 1 || width == 2 || width == 4 || width == 8);
  if (trace) trace->count = 0;
  int* low = static_cast<int*>(qv_zalloc(2ll * n, sizeof(int)));
  if (!low) return -1;
  Search s{{a, width}, n, m, std::min(n, m), low, low + n, trace};
  if (width == 8) s.scale_rows();  // the residues of doubles need the scales; integers keep theirs
  int rank = search(s);
  std::free(low);
  return rank;
}

extern "C" int qv_exact_rank(const double* a, int n, int m) { return qv_exact_rank_of(a, 8, n, m, nullptr); }

namespace {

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

// Blocks of a split by the crew: [from, to) of thread t.
void crew_span(long long count, int t, int size, long long& from, long long& to) {
  long long per = (count + size - 1) / size;
  from = std::min(count, per * t), to = std::min(count, from + per);
}

}  // namespace

extern "C" int qv_exact_width(const double* a, long long count) {
  std::atomic<bool> stop{false};
  double most[kMostThreads] = {};
  run_crew(crew_size(double(count) * 8, int(std::min<long long>(INT_MAX, count / 256))), [&](qv::Crew& crew, int t) {
    long long from, to;
    crew_span(count, t, crew.size, from, to);
    most[t] = integer_bound(a, from, to, stop);
    if (most[t] < 0) stop.store(true, std::memory_order_relaxed);
  });
  if (stop.load()) return 8;
  double top = *std::max_element(most, most + kMostThreads);
  return top <= 127 ? 1 : top <= 32767 ? 2 : 4;
}

extern "C" void qv_exact_narrow(const double* a, long long count, int width, void* out) {
  assert(width == 1 || width == 2 || width == 4);
  run_crew(crew_size(double(count) * 4, int(std::min<long long>(INT_MAX, count / 256))), [&](qv::Crew& crew, int t) {
    long long from, to;
    crew_span(count, t, crew.size, from, to);
    for (long long k = from; k < to; k++) {
      if (width == 1) static_cast<std::int8_t*>(out)[k] = std::int8_t(a[k]);
      if (width == 2) static_cast<std::int16_t*>(out)[k] = std::int16_t(a[k]);
      if (width == 4) static_cast<std::int32_t*>(out)[k] = std::int32_t(a[k]);
    }
  });
}

extern "C" int quorvel_set_threads(int count) {
  if (count < 0) return qv::fail(-1, QV_MSG_BOUND("quorvel_set_threads"));
  thread_setting.store(count, std::memory_order_relaxed);
  return threads_allowed();
}
