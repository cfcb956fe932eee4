#include "crew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <quorvel/threads.h>

namespace {

// The environment gives the default count: a positive decimal integer, nothing else.
TEST(ThreadsFromEnvironment, PositiveIntegersAloneSetTheDefault) {
  const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, qv::kMostThreads);
  const struct {
    const char* value;
    int count;
  } cases[] = {{"3", 3},      {"1", 1},       {"007", 7},    {"64", 64},    {"65", 64},    {"99999999999999999999", 64},
               {"", cores},   {"0", cores},   {"-2", cores}, {"+3", cores}, {" 3", cores}, {"3 ", cores},
               {"3x", cores}, {"abc", cores}, {"2.5", cores}};
  quorvel_set_threads(0);
  for (const auto& c : cases) {
    ASSERT_EQ(setenv("QUORVEL_THREADS", c.value, 1), 0);
    EXPECT_EQ(qv::threads_allowed(), c.count) << '"' << c.value << '"';
  }
  // A count set by the caller wins; 0 goes back to the environment's.
  ASSERT_EQ(setenv("QUORVEL_THREADS", "5", 1), 0);
  EXPECT_EQ(quorvel_set_threads(2), 2);
  EXPECT_EQ(qv::threads_allowed(), 2);
  EXPECT_EQ(quorvel_set_threads(0), 5);
  unsetenv("QUORVEL_THREADS");
  EXPECT_EQ(qv::threads_allowed(), cores);
}

// Every thread of a crew takes part, and the barrier holds each back until all arrive.
TEST(Crew, EveryThreadMeetsAtTheBarrier) {
  quorvel_set_threads(0);
  for (int wanted : {1, 2, 5}) {
    int arrived[qv::kMostThreads] = {}, seen[qv::kMostThreads] = {};
    int size = 0;
    qv::run_crew(wanted, [&](qv::Crew& crew, int t) {
      __atomic_store_n(&arrived[t], 1, __ATOMIC_RELEASE);
      crew.wait();
      int all = 0;
      for (int k = 0; k < crew.size; k++) all += __atomic_load_n(&arrived[k], __ATOMIC_ACQUIRE);
      seen[t] = all;
      if (t == 0) size = crew.size;
    });
    EXPECT_GE(size, 1);
    EXPECT_LE(size, wanted);
    for (int t = 0; t < size; t++) EXPECT_EQ(seen[t], size) << "thread " << t << " of " << size;
  }
}

}  // namespace
