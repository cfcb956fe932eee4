#include "crew.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <quorvel/threads.h>
#include "char_class.h"
#include "fp_env.h"
#include "report.h"

namespace {

std::atomic<int> thread_setting{0};  // 0: the default

}  // namespace

namespace qv {

int set_threads(int count) {
  assert(count >= 0);
  thread_setting.store(count, std::memory_order_relaxed);
  return threads_allowed();
}

int threads_from_environment() {
  const char* text = std::getenv("QUORVEL_THREADS");
  if (!text || !*text) return 0;
  int count = 0;
  for (const char* c = text; *c; c++) {
    if (!is_digit(*c)) return 0;
    count = std::min(kMostThreads, count * 10 + (*c - '0'));  // saturates: no digit string overflows
  }
  return count;
}

int threads_allowed() {
  int t = thread_setting.load(std::memory_order_relaxed);
  if (t == 0) t = threads_from_environment();
  if (t == 0) t = int(std::thread::hardware_concurrency());
  return std::clamp(t, 1, kMostThreads);
}

int crew_size(double work, int n) {
  double useful = std::min(work / double(1 << 21), n / 16.0);
  return std::max(1, std::min(threads_allowed(), int(useful)));
}

void crew_rows(int lo, int n, int t, int size, int& from, int& to) {
  assert(lo <= n && size >= 1 && t >= 0 && t < size);
  long long per = ((n - lo + size - 1) / size + 3) / 4 * 4;
  from = int(std::min<long long>(n, lo + per * t));
  to = int(std::min<long long>(n, from + per));
}

void crew_span(long long count, int t, int size, long long& from, long long& to) {
  long long per = (count + size - 1) / size;
  from = std::min(count, per * t), to = std::min(count, from + per);
}

void run_crew(int wanted, Crew& crew, void (*job)(void*, Crew&, int), void* ctx) {
  if (wanted <= 1) {
    job(ctx, crew, 0);
    return;
  }
  qv::Barrier b;
  std::thread threads[kMostThreads];
  int started = 1;
  for (; started < std::min(wanted, kMostThreads); started++) {
    try {
      threads[started] = std::thread([&b, &crew, job, ctx, started] {
        DefaultFpEnv fp_env;  // the default environment, whatever the thread inherited
        {
          std::unique_lock<std::mutex> lock(b.mu);
          b.cv.wait(lock, [&] { return b.started; });
        }
        job(ctx, crew, started);
      });
    } catch (...) {
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(b.mu);
    crew.size = started;
    crew.sync = started > 1 ? &b : nullptr;
    b.started = true;
  }
  b.cv.notify_all();
  job(ctx, crew, 0);
  for (int t = 1; t < started; t++) threads[t].join();
}

// The elimination meets three times per panel, the LU's narrow panels watch each other
// once a column: a wait spins through the usual gaps (a sleep and a wake cost about as
// much again), yielding as it goes, so that a thread of the crew that another process pushed
// off its core gets one back (without, a busy machine made the 2000-row determinant ten
// times slower), then sleeps. Timed, not counted, since a pause takes from 10 to 150
// cycles by processor.
constexpr auto spin_time = std::chrono::microseconds(200);

bool spin_for(bool (*ready)(const void* ctx), const void* ctx) {
  const auto until = std::chrono::steady_clock::now() + spin_time;
  do {
    for (int spins = 0; spins < 64; spins++) {
      if (ready(ctx)) return true;
      __builtin_ia32_pause();
    }
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

void await(bool (*ready)(const void*), const void* ctx) {
  if (spin_for(ready, ctx)) return;
  while (!ready(ctx)) std::this_thread::sleep_for(std::chrono::microseconds(20));
}

void Crew::wait() {
  if (!sync) return;
  Barrier& b = *sync;
  long long generation = b.generation.load(std::memory_order_acquire);
  if (b.waiting.fetch_add(1, std::memory_order_acq_rel) + 1 == size) {
    b.waiting.store(0, std::memory_order_relaxed);
    // The lock and the wake only where a thread sleeps: they were on every column's path.
    // Both sides' order is sequential, so that either the sleeper sees the new generation
    // or the releaser sees the sleeper.
    b.generation.fetch_add(1, std::memory_order_seq_cst);
    if (b.sleeping.load(std::memory_order_seq_cst) > 0) {
      { std::lock_guard<std::mutex> lock(b.mu); }
      b.cv.notify_all();
    }
    return;
  }
  auto passed = [&] { return b.generation.load(std::memory_order_acquire) != generation; };
  auto call = [](const void* ctx) { return (*static_cast<const decltype(passed)*>(ctx))(); };
  if (spin_for(call, &passed)) return;
  std::unique_lock<std::mutex> lock(b.mu);
  b.sleeping.fetch_add(1, std::memory_order_seq_cst);
  b.cv.wait(lock, [&] { return b.generation.load(std::memory_order_seq_cst) != generation; });
  b.sleeping.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace qv

extern "C" int quorvel_set_threads(int count) {
  if (count < 0) return qv::fail(-1, QV_MSG_BOUND("quorvel_set_threads"));
  return qv::set_threads(count);
}
