#include "crew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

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
// Whether every member of a crew of up to `wanted` sees every other arrive at its
// barrier; the crew's size into size.
bool meets_in_full(int wanted, int* size = nullptr) {
  int arrived[qv::kMostThreads] = {}, seen[qv::kMostThreads] = {};
  int count = 0;
  qv::run_crew(wanted, [&](qv::Crew& crew, int t) {
    __atomic_store_n(&arrived[t], 1, __ATOMIC_RELEASE);
    crew.wait();
    int all = 0;
    for (int k = 0; k < crew.size; k++) all += __atomic_load_n(&arrived[k], __ATOMIC_ACQUIRE);
    seen[t] = all;
    if (t == 0) count = crew.size;
  });
  if (size) *size = count;
  bool full = count >= 1 && count <= wanted;
  for (int t = 0; t < count; t++) full = full && seen[t] == count;
  return full;
}

TEST(Crew, EveryThreadMeetsAtTheBarrier) {
  quorvel_set_threads(0);
  for (int wanted : {1, 2, 5, 3, 5}) {
    int size = 0;
    EXPECT_TRUE(meets_in_full(wanted, &size)) << wanted << " wanted, " << size << " met";
    EXPECT_GT(size, wanted > 1 ? 1 : 0);
  }
}

// The kept threads serve one crew at a time: a crew started inside a job, or by another
// caller meanwhile, has threads of its own, and each meets in full.
TEST(Crew, CrewsAtOnceEachMeetInFull) {
  bool inner[4] = {}, outer = false, other = false;
  qv::run_crew(4, [&](qv::Crew& crew, int t) {
    inner[t] = meets_in_full(3);
    crew.wait();
  });
  std::thread caller([&] { other = meets_in_full(4); });
  outer = meets_in_full(6);
  caller.join();
  EXPECT_TRUE(outer && other);
  for (bool met : inner) EXPECT_TRUE(met);
}

// A forked child has none of its parent's threads; its crews must not wait for them.
TEST(Crew, AForkedChildHasACrewOfItsOwn) {
  ASSERT_TRUE(meets_in_full(4));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);  // a crew waiting for threads that are not there ends the child
    _exit(meets_in_full(4) && meets_in_full(3) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
