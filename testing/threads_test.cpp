// Threads, each on its own matrices and files, running every kind of operation at once:
// each must get exactly the single-threaded results, and each thread's error flag must
// tell of its own routines alone. Built with ThreadSanitizer in CI, which also sees any
// state the operations share.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <quorvel/arithmetic.h>
#include <quorvel/console_io.h>
#include <quorvel/determinant.h>
#include <quorvel/echelon.h>
#include <quorvel/inverse.h>
#include <quorvel/matrix.h>
#include <quorvel/matrix_io.h>
#include <quorvel/messages.h>
#include <quorvel/singular.h>

#include "capture.h"
#include "random.h"
#include "run_program.h"

namespace {

using M = std::vector<double>;
using qvtest::bits;
using qvtest::hex;
using qvtest::taken;

M random_matrix(int n, int m, uint64_t seed) {
  qvtest::Random r{seed};
  M a(static_cast<std::size_t>(n) * m);
  for (double& x : a) x = r.in(-9, 9) + (r.chance(0.5) ? r.unit() : 0.0);
  return a;
}

// One run of every operation on inputs of its own; file names carry the thread's number.
std::vector<std::string> every_operation(const std::string& dir, int thread) {
  static const M dense = random_matrix(40, 30, 1), square3 = random_matrix(3, 3, 2),
                 square13 = random_matrix(13, 13, 3), square14 = random_matrix(14, 14, 4),
                 wide = random_matrix(30, 20, 5), square60 = random_matrix(60, 60, 6);
  // The passes overflow on these rows, so the exact rank runs.
  static const M overflow = {-3, -2, -2, 0, -3, -3, 0, -3, -1, -2, 2, 3, 0, 0, -2};
  std::vector<std::string> out;
  M a = dense;
  out.push_back("rank " + std::to_string(matrix_quorvel(a.data(), 40, 30)) + " " + bits(a.data(), a.size()));
  a = overflow;
  out.push_back("exact rank " + std::to_string(matrix_quorvel(a.data(), 5, 3)));
  // The same rows, 100 times down the diagonal: the exact rank on more work.
  a.assign(500 * 300, 0.0);
  for (int q = 0; q < 100; q++)
    for (int i = 0; i < 5; i++)
      for (int j = 0; j < 3; j++) a[(5 * q + i) * 300 + 3 * q + j] = overflow[3 * i + j];
  out.push_back("exact rank 500 x 300 " + std::to_string(matrix_quorvel(a.data(), 500, 300)));
  out.push_back("det " + hex(matrix_det(square3.data(), 3, 3)) + " " + hex(matrix_det(square13.data(), 13, 13)));
  // Exact, its primes spread over a crew of its own.
  out.push_back("det 60 " + hex(matrix_det(square60.data(), 60, 60)));
  a = square3;
  out.push_back("inverse " + taken(matrix_obr(a.data(), 3, 3), 9));
  a = square14;
  out.push_back("inverse 14 " + taken(matrix_obr(a.data(), 14, 14), 196));
  out.push_back("product " + taken(matrix_x_matrix(dense.data(), 40, 30, wide.data(), 30, 20), 800));
  M values(30);
  out.push_back("singular values " + std::to_string(matrix_singular_values(dense.data(), 40, 30, values.data())) + " " +
                bits(values.data(), 30) + std::to_string(matrix_rank_numeric(wide.data(), 30, 20, -1)));

  const std::string name = dir + "/matrix" + std::to_string(thread) + ".txt";
  int written = output_matrix_to_file(dense.data(), 40, 30, name.c_str());
  bool flag_after_write = get_error_flag();
  int n = 0, m = 0;
  double* read = input_matrix_from_file(&n, &m, name.c_str());
  bool flag_after_read = get_error_flag();
  out.push_back("file " + std::to_string(written) + std::to_string(flag_after_write) + std::to_string(flag_after_read) +
                " " + std::to_string(n) + "x" + std::to_string(m) + " " + taken(read, 1200));

  // The flag answers for this thread's last routine, whatever the others do meanwhile.
  const std::string missing = dir + "/missing" + std::to_string(thread) + ".txt";
  std::string flags;
  for (int k = 0; k < 50; k++) {
    std::FILE* f = open_file(k % 2 ? name.c_str() : missing.c_str(), "r");
    flags += std::to_string(get_error_flag());
    if (f) close_file(f);
  }
  out.push_back("flags " + flags);
  return out;
}

TEST(Threads, EachThreadGetsTheSingleThreadedResults) {
  const std::string dir = qvtest::fresh_dir();
  std::vector<std::string> expected;
  std::string alone = qvtest::capture_stdout([&] { expected = every_operation(dir, 0); });
  std::string alternating;
  for (int k = 0; k < 50; k++) alternating += k % 2 ? "0" : "1";
  ASSERT_EQ(expected.back(), "flags " + alternating);
  ASSERT_EQ(expected[1], "exact rank 3");
  ASSERT_EQ(expected[2], "exact rank 500 x 300 300");
  const int kThreads = 4, kRounds = 5;
  std::vector<std::vector<std::string>> got(kThreads * kRounds);
  std::string together = qvtest::capture_stdout([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back([&, t] {
        for (int r = 0; r < kRounds; r++) got[t * kRounds + r] = every_operation(dir, t);
      });
    for (std::thread& t : threads) t.join();
  });
  for (const auto& run : got) EXPECT_EQ(run, expected);
  // Only the failed opens print, one whole message each.
  std::string messages;
  for (int k = 0; k < kThreads * kRounds; k++) messages += alone;
  EXPECT_EQ(together, messages);
}

// Messages of many threads reach a message handler while another thread keeps changing
// it: each message reaches one of the handlers, whole, and none reaches stdout.
struct Tally {
  std::atomic<int> whole{0}, other{0};
};
void tally(const char* text, void* context) {
  auto* t = static_cast<Tally*>(context);
  (std::strcmp(text, "\nError in factorial: parametr x<1") == 0 ? t->whole : t->other)++;
}

TEST(Threads, MessagesReachTheHandlerWhileItChanges) {
  Tally first, second;
  const int kThreads = 4, kMessages = 2000;
  std::string out = qvtest::capture_stdout([&] {
    quorvel_set_message_handler(tally, &first);
    std::atomic<bool> done{false};
    std::thread changer([&] {
      for (int k = 0; !done; k++) quorvel_set_message_handler(tally, k % 2 ? &first : &second);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back([] {
        for (int k = 0; k < kMessages; k++) factorial(0);
      });
    for (std::thread& t : threads) t.join();
    done = true;
    changer.join();
    quorvel_set_message_handler(nullptr, nullptr);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(first.other + second.other, 0);
  EXPECT_EQ(first.whole + second.whole, kThreads * kMessages);
}

}  // namespace
