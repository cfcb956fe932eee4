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

Attempt run_failing(long long k, const std::function<void()>& act, bool from_then_on, long long also) {
  Attempt r;
  r.out = capture_stdout([&] {
    std::fflush(stdout);
    int fds = open_fds();
    std::size_t before = heap::bytes_in_use();
    heap::fail_at(k, from_then_on, also);
    act();
    r.refused = heap::refusals();
    r.fired = r.refused > 0;
    heap::disarm();
    r.leaked = static_cast<long long>(heap::bytes_in_use()) - static_cast<long long>(before);
    r.files_left = open_fds() - fds;
  });
  return r;
}

long long walk(const std::function<void()>& prepare, const std::function<void()>& act,
               const std::function<void(const Attempt&)>& check, Refusal mode) {
  auto one_run = [&](long long k, long long also) {
    SCOPED_TRACE(mode == Refusal::from_then_on ? "requests from " + std::to_string(k) + " on fail"
                 : also ? "requests " + std::to_string(k) + " and " + std::to_string(also) + " fail"
                        : "request " + std::to_string(k) + " fails");
    prepare();
    Attempt r = run_failing(k, act, mode == Refusal::from_then_on, also);
    EXPECT_EQ(r.leaked, 0) << "heap bytes left in use";
    EXPECT_EQ(r.files_left, 0) << "files left open";
    check(r);
    return r.refused;
  };
  const long long most = 1000;
  for (long long k = 1; k <= most; k++) {
    if (one_run(k, 0) == 0) return k - 1;
    if (mode != Refusal::pairs) continue;
    // With k refused, each later request too; a run that no longer reaches the second
    // refusal ends the row.
    for (long long also = k + 1; also <= most && one_run(k, also) == 2; also++) {
    }
  }
  ADD_FAILURE() << "an operation still asked for memory after " << most << " requests";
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
  for (Refusal mode : kEveryRefusal) {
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
                          mode);
    requests = made;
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
