/*
 * Runs an operation again and again while the heap refuses its first request, then its second, and
 * so on, until a run gets through with nothing refused. Every run is measured for heap bytes and
 * file descriptors left behind, and its output is captured for the caller's check. On top of that,
 * walk_outcomes demands that each run either gives the undisturbed result or fails with an
 * expected message. Optionally the messages go through a handler and are merged back into the
 * output, so the same checks serve both routes. The file also holds the test program's main.
 */
#include "heap_walk.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture.h"
#include "failing_heap.h"
#include <quorvel/messages.h>

namespace qvtest {

namespace {
// The count includes the dot entries and the descriptor opendir itself uses. They are in every
// count alike, so only differences between two counts mean anything.
int open_fds() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir)) count++;
  closedir(dir);
  return count;
}

// The messages of one run, kept in fixed storage so that recording them takes no heap.
bool through_handler = false;
struct Handed {
  off_t at;  // bytes on stdout before the message
  std::size_t begin, length;
};
// These limits are checked in record; a run that exceeds them sets handed_overflow, which put_back
// reports as a test failure.
Handed handed[256];
char handed_text[1 << 16];
int handed_count = 0;
std::size_t handed_used = 0;
bool handed_overflow = false;

// The message handler. It flushes first so that the file offset of descriptor 1 covers all text
// printed so far; that works because stdout is a regular file during a capture.
void record(const char* text, void*) {
  std::fflush(stdout);
  std::size_t length = std::strlen(text);
  if (handed_count == 256 || handed_used + length > sizeof handed_text) {
    handed_overflow = true;
    return;
  }
  std::memcpy(handed_text + handed_used, text, length);
  handed[handed_count++] = {lseek(1, 0, SEEK_CUR), handed_used, length};
  handed_used += length;
}

// Rebuilds the output as if the messages had been printed in place: direct text "ab" with a
// message recorded at offset 1 gives "a", the message, then "b". It also checks that error texts
// went to the handler and nothing else did.
std::string put_back(const std::string& direct) {
  EXPECT_FALSE(handed_overflow) << "more messages than the record holds";
  EXPECT_EQ(direct.find("Error"), std::string::npos) << "a message went to stdout: " << direct;
  std::string out;
  std::size_t from = 0;
  for (int k = 0; k < handed_count; k++) {
    std::string text(handed_text + handed[k].begin, handed[k].length);
    EXPECT_NE(text.find("Error"), std::string::npos) << "the handler got what is not a message: " << text;
    std::size_t at = std::min(static_cast<std::size_t>(handed[k].at), direct.size());
    out += direct.substr(from, at - from) + text;
    from = at;
  }
  return out + direct.substr(from);
}
}  // namespace

// The order matters: the counts are taken inside the capture, so its own file is in both, and the
// refusals are armed last, right before act. Any memory act keeps on purpose shows up as leaked,
// so its buffers must exist beforehand.
Attempt run_failing(long long k, const std::function<void()>& act, bool from_then_on, long long also) {
  Attempt r;
  handed_count = 0;
  handed_used = 0;
  handed_overflow = false;
  r.out = capture_stdout([&] {
    std::fflush(stdout);
    int fds = open_fds();
    std::size_t before = heap::bytes_in_use();
    if (through_handler) quorvel_set_message_handler(record, nullptr);
    heap::fail_at(k, from_then_on, also);
    act();
    // Read before anything resets the counts; disarm only stops further refusals.
    r.refused = heap::refusals();
    r.fired = r.refused > 0;
    heap::disarm();
    if (through_handler) quorvel_set_message_handler(nullptr, nullptr);
    r.leaked = static_cast<long long>(heap::bytes_in_use()) - static_cast<long long>(before);
    r.files_left = open_fds() - fds;
  });
  if (through_handler) r.out = put_back(r.out);
  return r;
}

// Returns how many requests an undisturbed run makes. With three requests, runs 1 to 3 each meet a
// refusal and run 4 meets none, so the result is 3. That last run is checked like the others.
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
  // A bound for operations that never stop asking; reaching it is a test failure and returns -1.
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

// act returns whether it succeeded and writes its result into the vector it is given. Both vectors
// get their size here, outside the measured runs.
long long walk_outcomes(std::vector<double>& input, std::size_t result_size, const Act& act,
                        const std::set<std::string>& messages, bool input_kept) {
  const std::vector<double> original = input;
  std::vector<double> clean(result_size), got(result_size);
  bool clean_ok = false, ok = false;
  // Request number 0 never comes, so nothing is refused and this run sets the standard for output
  // and result.
  Attempt undisturbed = run_failing(0, [&] { clean_ok = act(clean); });
  EXPECT_TRUE(clean_ok) << undisturbed.out;
  std::set<std::string> seen;
  long long requests = 0;
  for (Refusal mode : kEveryRefusal) {
    // The input is restored before each run, as an earlier one may have changed it.
    long long made = walk([&] { input = original; }, [&] { ok = act(got); },
                          [&](const Attempt& r) {
                            if (input_kept) {
                              EXPECT_EQ(hex(input), hex(original)) << "the input was changed";
                            }
                            // Success is allowed even after a refusal, but then the output and
                            // every bit must match the undisturbed run.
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
  // Works in the other direction too: each expected message must have turned up at least once over
  // all modes.
  EXPECT_EQ(seen, messages) << "not every request was reached";
  return requests;
}

void feed(const std::string& text) {
  feed_stdin(text);
  // Reading one character and pushing it back makes stdio set up its buffer now, so that it is not
  // counted as a leak of the measured run. With empty text, ungetc gets EOF and does nothing.
  std::ungetc(std::getc(stdin), stdin);
}

}  // namespace qvtest

// glibc keeps freed small blocks in per-thread caches that it still counts as in use,
// which would hide the difference a leak makes; without them its count is exact.
int main(int argc, char** argv) {
  // glibc reads its tunables only at program start, so the program sets the variable and executes
  // itself again; the second time the text is found and the tests run. execv returns only on
  // failure.
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (!tunables || !std::strstr(tunables, "glibc.malloc.tcache_count=0")) {
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own flags from argv, so this looks only at what is
  // left.
  for (int k = 1; k < argc; k++) qvtest::through_handler |= std::strcmp(argv[k], "--messages-through-handler") == 0;
  return RUN_ALL_TESTS();
}
