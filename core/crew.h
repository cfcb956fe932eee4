/* A crew of threads that share one piece of work and meet at a barrier, and the thread
   count the library may use (quorvel_set_threads). Every layer that splits its work
   over threads starts its crew here. Internal. */
#ifndef QUORVEL_CREW_H
#define QUORVEL_CREW_H

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace qv {

constexpr int kMostThreads = 64;

/* A barrier's state; how many meet there is the crew's size. */
struct Barrier {
  std::mutex mu;  // for the start, and for a wait that has spun long enough
  std::condition_variable cv;
  bool started = false;
  // Apart, so that arrivals do not disturb the threads that watch for the release.
  alignas(64) std::atomic<int> waiting{0};
  alignas(64) std::atomic<int> sleeping{0};
  alignas(64) std::atomic<long long> generation{0};
};

/* Threads that meet at a barrier. Work that shares more (what the first thread found)
   derives its own crew from this one. */
struct Crew {
  int size = 1;
  Barrier* sync = nullptr;  // none with one thread
  void wait();              // every thread of the crew calls it, in the same order

  /* The first `count` threads (1 to size) as a crew of their own that meets at `b`, for
     steps too small to be worth the whole crew's barrier. Each of them takes it with the
     same count; between two teams of different counts on one b the whole crew meets. */
  Crew team(int count, Barrier& b) const { return Crew{count, count > 1 ? &b : nullptr}; }
};

/* Waits until ready() holds, as a barrier's wait does: spinning, and now and then
   yielding so that a thread that another process pushed off its core gets it back;
   past the spin time it looks again after short sleeps, giving its core up. For threads
   that watch each other's posts instead of meeting. spin_for is the spinning part, false
   where ready() did not come to hold within the spin time. */
bool spin_for(bool (*ready)(const void* ctx), const void* ctx);
void await(bool (*ready)(const void* ctx), const void* ctx);
template <class Ready>
bool spin_for(const Ready& ready) {
  return spin_for([](const void* ctx) { return (*static_cast<const Ready*>(ctx))(); }, &ready);
}
template <class Ready>
void await(const Ready& ready) {
  await([](const void* ctx) { return (*static_cast<const Ready*>(ctx))(); }, &ready);
}

/* The thread-count setting behind quorvel_set_threads: count >= 1 threads, 0 the
   default. Returns the count then in effect. */
int set_threads(int count);
/* The count in effect: the setting; with none, the environment variable QUORVEL_THREADS
   when it holds a positive decimal integer (digits alone: no sign, no blanks; above
   kMostThreads means kMostThreads), read at each call; else the machine's cores. Any
   other value of the variable is ignored, as a default should not fail the call that
   meets it. */
int threads_from_environment();  // 0 when the variable gives no count
int threads_allowed();

/* Threads worth starting for about `work` multiply-adds over n rows. */
int crew_size(double work, int n);

/* Rows [lo, hi) of the n rows that thread t of `size` takes: multiples of four, the
   same split for a given count whatever the thread. */
void crew_rows(int lo, int n, int t, int size, int& from, int& to);

/* [from, to) of count items, in one block per thread. */
void crew_span(long long count, int t, int size, long long& from, long long& to);

/* Runs job(ctx, crew, t) on t = 0 .. crew.size-1, the caller being thread 0, with as
   many threads as can be started up to `wanted` (a thread that cannot be had only makes
   the crew smaller). Each started thread computes in the library's floating-point
   environment. */
void run_crew(int wanted, Crew& crew, void (*job)(void* ctx, Crew& crew, int t), void* ctx);

/* The same for a callable job(C& crew, int t), on a fresh crew of type C. */
template <class C, class Job>
void run_crew(int wanted, const Job& job) {
  C crew;
  run_crew(
      wanted, crew, [](void* ctx, Crew& c, int t) { (*static_cast<const Job*>(ctx))(static_cast<C&>(c), t); },
      const_cast<void*>(static_cast<const void*>(&job)));
}

template <class Job>
void run_crew(int wanted, const Job& job) {
  run_crew<Crew>(wanted, job);
}

}  // namespace qv

#endif
