#include "crew.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <pthread.h>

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

namespace {

// A crew of threads started for this call alone: where the kept ones are taken.
void run_started(int wanted, Crew& crew, void (*job)(void*, Crew&, int), void* ctx) {
  qv::Barrier b;
  std::thread threads[kMostThreads];
  int started = 1;
  for (; started < wanted; started++) {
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

/* Threads kept from one crew to the next: starting one costs about 100 us here, so a
   crew of 15 took 1.3 ms to start, as much as a 2000-row determinant on every thread
   lost to its peers. One crew at a time has them; a crew started while they are taken
   (another caller's, or one started inside a job) starts threads of its own. */
struct Pool {
  // Each member is called on its own line and lock, so that none of them wakes in the
  // queue for another's.
  struct alignas(64) Slot {
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<long long> round{0};  // one a job, and one to stop
  };
  Slot slots[kMostThreads];
  std::thread threads[kMostThreads];  // members 1 .. kept
  std::mutex mu;                      // for taken and kept, and the wait for the end
  std::condition_variable done;
  int kept = 0;
  bool taken = false;
  std::atomic<bool> stopping{false};
  // The job, written before the members are called.
  void (*job)(void*, Crew&, int) = nullptr;
  void* ctx = nullptr;
  Crew* crew = nullptr;
  int size = 0;
  std::atomic<int> finished{0};

  int take(int wanted);
  void give_back();
  void serve(int member);
  void call(int member);
  void start_members(int wanted);
  void run(Crew& c, void (*j)(void*, Crew&, int), void* x);
  void stop();
};

// A member waits as a barrier does, spinning first: crews often follow one another.
void Pool::serve(int member) {
  Slot& s = slots[member];
  for (long long seen = 0;;) {
    auto called = [&] { return s.round.load(std::memory_order_acquire) != seen; };
    if (!spin_for(called)) {
      std::unique_lock<std::mutex> lock(s.mu);
      s.cv.wait(lock, called);
    }
    seen = s.round.load(std::memory_order_acquire);
    if (stopping.load(std::memory_order_acquire)) return;
    // The last to finish frees the caller to post the next job: nothing of this one may
    // be read after.
    const int others = size - 1;
    {
      DefaultFpEnv fp_env;  // the default environment, whatever the thread inherited
      job(ctx, *crew, member);
    }
    if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == others) {
      std::lock_guard<std::mutex> lock(mu);
      done.notify_one();
    }
  }
}

void Pool::call(int member) {
  Slot& s = slots[member];
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.round.fetch_add(1, std::memory_order_release);
  }
  s.cv.notify_one();
}

// Where no crew has the pool: it is taken, with members up to wanted - 1 (as many as can
// be had), and the crew's size returned; else 0.
int Pool::take(int wanted) {
  std::lock_guard<std::mutex> lock(mu);
  if (taken) return 0;
  taken = true;
  start_members(wanted);
  return std::min(wanted, kept + 1);
}

void Pool::give_back() {
  std::lock_guard<std::mutex> lock(mu);
  taken = false;
}

// With mu held: members up to wanted - 1, as many as can be had.
void Pool::start_members(int wanted) {
  for (; kept + 1 < wanted; kept++) {
    try {
      threads[kept + 1] = std::thread([this, member = kept + 1] { serve(member); });
    } catch (...) {
      return;
    }
  }
}

// The job on members 0 .. c.size - 1, the caller being 0, the pool taken.
void Pool::run(Crew& c, void (*j)(void*, Crew&, int), void* x) {
  qv::Barrier b;
  c.sync = c.size > 1 ? &b : nullptr;
  job = j, ctx = x, crew = &c, size = c.size;
  finished.store(0, std::memory_order_relaxed);
  for (int t = 1; t < size; t++) call(t);
  j(x, c, 0);
  auto ended = [&] { return finished.load(std::memory_order_acquire) == size - 1; };
  if (spin_for(ended)) return;
  std::unique_lock<std::mutex> lock(mu);
  done.wait(lock, ended);
}

void Pool::stop() {
  stopping.store(true, std::memory_order_release);
  for (int t = 1; t <= kept; t++) call(t);
  for (int t = 1; t <= kept; t++) threads[t].join();
}

Pool* pool = nullptr;

// A forked child has none of the parent's threads: it keeps a pool of its own (the
// parent's, its locks maybe held by threads that are not there, is left alone).
void pool_after_fork() { pool = new Pool; }

// At exit, or where the library is unloaded, the kept threads end before their code goes;
// unless a crew is at work (a job that ended the process), whose threads end with it.
// A crew started after has threads of its own.
struct PoolCloser {
  ~PoolCloser() {
    if (!pool || !pool->take(1)) return;
    pool->stop();
    delete pool;
    pool = nullptr;
  }
} closer;

Pool* the_pool() {
  static const bool made = [] {
    pool = new Pool;
    pthread_atfork(nullptr, nullptr, pool_after_fork);
    return true;
  }();
  (void)made;
  return pool;
}

}  // namespace

void run_crew(int wanted, Crew& crew, void (*job)(void*, Crew&, int), void* ctx) {
  wanted = std::min(wanted, kMostThreads);
  if (wanted <= 1) {
    job(ctx, crew, 0);
    return;
  }
  Pool* p = the_pool();
  crew.size = p ? p->take(wanted) : 0;
  if (crew.size == 0) {
    run_started(wanted, crew, job, ctx);
    return;
  }
  p->run(crew, job, ctx);
  p->give_back();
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
  if (spin_for(passed)) return;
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
