#include "heap_walk.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture.h"
#include "failing_heap.h"

namespace qvtest {

namespace {
int open_fds() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir)) count++;
  closedir(dir);
  return count;
}
}  // namespace

Attempt run_failing(long long k, const std::function<void()>& act, bool from_then_on) {
  Attempt r;
  r.out = capture_stdout([&] {
    std::fflush(stdout);
    int fds = open_fds();
    std::size_t before = heap::bytes_in_use();
    heap::fail_at(k, from_then_on);
    act();
    r.fired = heap::fired();
    heap::disarm();
    r.leaked = static_cast<long long>(heap::bytes_in_use()) - static_cast<long long>(before);
    r.files_left = open_fds() - fds;
  });
  return r;
}

long long walk(const std::function<void()>& prepare, const std::function<void()>& act,
               const std::function<void(const Attempt&)>& check, bool from_then_on) {
  for (long long k = 1; k <= 1000; k++) {
    SCOPED_TRACE("request " + std::to_string(k) + (from_then_on ? " and all after it fail" : " fails"));
    prepare();
    Attempt r = run_failing(k, act, from_then_on);
    EXPECT_EQ(r.leaked, 0) << "heap bytes left in use";
    EXPECT_EQ(r.files_left, 0) << "files left open";
    check(r);
    if (!r.fired) return k - 1;
  }
  ADD_FAILURE() << "an operation still asked for memory after 1000 requests";
  return -1;
}

long long walk_outcomes(std::vector<double>& input, std::size_t result_size, const Act& act,
                        const std::set<std::string>& messages, bool input_kept) {
  const std::vector<double> original = input;
  std::vector<double> clean(result_size), got(result_size);
  bool clean_ok = false, ok = false;
  Attempt undisturbed = run_failing(0, [&] { clean_ok = act(clean); });
  EXPECT_TRUE(clean_ok) << undisturbed.out;
  std::set<std::string> seen;
  long long requests = 0;
  for (bool from_then_on : {false, true}) {
    long long made = walk([&] { input = original; }, [&] { ok = act(got); },
                          [&](const Attempt& r) {
                            if (input_kept) {
                              EXPECT_EQ(hex(input), hex(original)) << "the input was changed";
                            }
                            if (ok) {
                              EXPECT_EQ(r.out, undisturbed.out);
                              EXPECT_EQ(hex(got), hex(clean));
                            } else {
                              EXPECT_TRUE(r.fired) << "failed with nothing refused: " << r.out;
                              EXPECT_EQ(messages.count(r.out), 1u) << r.out;
                              seen.insert(r.out);
                            }
                          },
                          from_then_on);
    if (!from_then_on) requests = made;
  }
  EXPECT_EQ(seen, messages) << "not every request was reached";
  return requests;
}

void feed(const std::string& text) {
  feed_stdin(text);
  std::ungetc(std::getc(stdin), stdin);
}

}  // namespace qvtest

// glibc keeps freed small blocks in per-thread caches that it still counts as in use,
// which would hide the difference a leak makes; without them its count is exact.
int main(int argc, char** argv) {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (!tunables || !std::strstr(tunables, "glibc.malloc.tcache_count=0")) {
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
