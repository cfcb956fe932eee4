// The message handler: every message of the library reaches it whole, in the very text
// stdout would have shown, and stdout gets none of them; what an operation is asked to
// print stays on stdout. The out-of-memory walks run through a handler as well
// (out_of_memory_tests --messages-through-handler).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <quorvel/arithmetic.h>
#include "capture.h"
#include <quorvel/console_io.h>
#include <quorvel/determinant.h>
#include <quorvel/echelon.h>
#include "failing_heap.h"
#include "heap_walk.h"
#include <quorvel/inverse.h>
#include <quorvel/matrix.h>
#include <quorvel/matrix_io.h>
#include <quorvel/messages.h>
#include "misuse.h"
#include <quorvel/row_ops.h>

namespace {

// What a handler was given, in fixed storage, so that taking a message needs no heap.
struct Collected {
  char text[1 << 15];
  std::size_t used = 0;
  int count = 0;
  int flag_seen = -1;  // get_error_flag() at the last message
  void clear() { used = 0, count = 0, flag_seen = -1; }
  std::string all() const { return std::string(text, used); }
};

void collect(const char* text, void* context) {
  auto* c = static_cast<Collected*>(context);
  std::size_t length = std::strlen(text);
  if (c->used + length > sizeof c->text) std::abort();
  std::memcpy(c->text + c->used, text, length);
  c->used += length;
  c->count++;
  c->flag_seen = get_error_flag();
}

// Runs act with stdout captured, through the handler when `collected` is given.
std::string run(const std::function<void()>& act, Collected* collected = nullptr) {
  return qvtest::capture_stdout([&] {
    if (collected) quorvel_set_message_handler(collect, collected);
    act();
    if (collected) quorvel_set_message_handler(nullptr, nullptr);
  });
}

// The misuse table through a handler: each message arrives whole, and stdout stays empty.
TEST(MessageHandler, TakesEveryMessageOfTheMisuseTable) {
  int run_cases = 0;
  for (const qvtest::MisuseCase& c : qvtest::misuse_cases()) {
    if (!c.pending.empty()) continue;
    SCOPED_TRACE(c.name);
    Collected collected;
    std::string result;
    EXPECT_EQ(run([&] { result = c.call(); }, &collected), "");
    EXPECT_EQ(collected.all(), c.message);
    EXPECT_EQ(collected.count, c.message.empty() ? 0 : 1);
    EXPECT_EQ(result, c.result);
    run_cases++;
  }
  EXPECT_GT(run_cases, 100);
}

// Failures the misuse table does not make: of a file's content, of the numbers, of
// storage, and the caller's own report. Each call, run without a handler, prints exactly
// one message; through the handler that message arrives whole, as one text, and stdout
// stays empty.
TEST(MessageHandler, TakesEveryOtherFailureMessageWhole) {
  std::string unreadable = qvtest::scratch_file("no-counts.txt", "x");
  std::string short_file = qvtest::scratch_file("short.txt", "2 2 1 2 3");
  double singular[4] = {1, 2, 2, 4};
  double infinite[4] = {1, 2, HUGE_VAL, 4};
  double source[1] = {0};
  int n = 0, m = 0;
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"report_error", [] { report_error("Error: said by the caller"); }},
      {"open_file", [] { open_file("/nonexistent/m.txt", "r"); }},
      {"input_matrix_from_file counts", [&] { std::free(input_matrix_from_file(&n, &m, unreadable.c_str())); }},
      {"input_matrix_from_file element", [&] { std::free(input_matrix_from_file(&n, &m, short_file.c_str())); }},
      {"get_sub_matrix size", [&] { std::free(get_sub_matrix(source, 65536, 65536, 1, 1, 65536, 65536)); }},
      {"matrix_stup overflow", [&] { matrix_stup(infinite, 2, 2); }},
      {"matrix_obr singular", [&] { std::free(matrix_obr(singular, 2, 2)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string printed = run(c.call);
    ASSERT_NE(printed.find("Error"), std::string::npos) << "not a failing call: " << printed;
    Collected collected;
    EXPECT_EQ(run(c.call, &collected), "");
    EXPECT_EQ(collected.all(), printed);
    EXPECT_EQ(collected.count, 1);
  }
}

TEST(MessageHandler, FormatsBeforeHandingOver) {
  std::string path = qvtest::scratch_file("short.txt", "2 2 1 2 3");
  double sub_source[1] = {0};
  Collected collected;
  int n = 0, m = 0;
  EXPECT_EQ(run([&] { std::free(input_matrix_from_file(&n, &m, path.c_str())); }, &collected), "");
  EXPECT_EQ(collected.all(), "\nError in input_matrix_from_file: can't read matrix [2,2] from file " + path);
  collected.clear();
  EXPECT_EQ(run([&] { std::free(get_sub_matrix(sub_source, 65536, 65536, 1, 1, 65536, 65536)); }, &collected), "");
  EXPECT_EQ(collected.all(), "Error in get_sub_matrix: not enough memory for sub matrix (3.35544e+07 kb).");
}

// Prompts, the screen form and a permutation are what the caller asked for: stdout.
TEST(MessageHandler, OutputAskedForStaysOnStdout) {
  double a[6] = {1, 3, 4, -1, 3, 2};
  int perest[3] = {2, 3, 1};
  int n = 0, m = 0;
  const std::function<void()> calls[] = {
      [&] { output_matrix_to_screen(a, 2, 3); },
      [&] { print_perest(perest, 3); },
      [&] {
        qvtest::feed("1 1 7\n");
        std::free(input_matrix_from_keyboard(&n, &m));
      },
      [&] {
        qvtest::feed("12\n");
        input_int("count? ");
      },
  };
  for (const auto& call : calls) {
    const std::string printed = run(call);
    Collected collected;
    EXPECT_EQ(run(call, &collected), printed);
    EXPECT_EQ(collected.count, 0) << collected.all();
  }
}

// A prompt and a message in one call: the prompt on stdout, the message to the handler.
TEST(MessageHandler, SplitsAFailedReadFromItsPrompt) {
  Collected collected;
  qvtest::feed("seven\n");
  EXPECT_EQ(run([] { input_int("count? "); }, &collected), "count? ");
  EXPECT_EQ(collected.all(), "\nError: incorrect input");
  EXPECT_EQ(collected.flag_seen, 1) << "the flag is set before the handler runs";
}

void other(const char*, void*) {}

TEST(MessageHandler, ReturnsThePreviousAndNullRestoresStdout) {
  Collected first;
  EXPECT_EQ(quorvel_set_message_handler(collect, &first), nullptr);
  EXPECT_EQ(quorvel_set_message_handler(other, nullptr), collect);
  EXPECT_EQ(quorvel_set_message_handler(collect, &first), other);
  EXPECT_EQ(quorvel_set_message_handler(nullptr, &first), collect);
  EXPECT_EQ(quorvel_set_message_handler(nullptr, nullptr), nullptr);
  EXPECT_EQ(run([] { factorial(0); }), "\nError in factorial: parametr x<1");
  EXPECT_EQ(first.count, 0);
}

// A handler may change the handler; the change holds from the next message on.
Collected* next_handler_context = nullptr;
void collect_once_then_hand_on(const char* text, void* context) {
  collect(text, context);
  quorvel_set_message_handler(collect, next_handler_context);
}

TEST(MessageHandler, MayChangeTheHandlerWhileItRuns) {
  Collected first, second;
  next_handler_context = &second;
  std::string out = qvtest::capture_stdout([&] {
    quorvel_set_message_handler(collect_once_then_hand_on, &first);
    factorial(0);
    factorial(13);
    quorvel_set_message_handler(nullptr, nullptr);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(first.all(), "\nError in factorial: parametr x<1");
  EXPECT_EQ(second.all(), "\nError in factorial: parametr x>12");
  EXPECT_EQ(second.count, 1);
}

// A caller's own text to report_error may be longer than any message of the library; it
// is handed over whole, in a block of its own, or cut to the room on the stack when the
// heap refuses that block.
TEST(MessageHandler, LongTextOfTheCallerWholeOrCutWhenMemoryIsShort) {
  const std::string text(10000, 'e');
  Collected collected;
  long long requests = qvtest::walk([&] { collected.clear(); },
                                    [&] {
                                      quorvel_set_message_handler(collect, &collected);
                                      report_error(text.c_str());
                                      quorvel_set_message_handler(nullptr, nullptr);
                                    },
                                    [&](const qvtest::Attempt& r) {
                                      EXPECT_EQ(r.out, "");
                                      EXPECT_EQ(collected.count, 1);
                                      const std::string whole = "\n" + text;
                                      if (r.fired)
                                        EXPECT_EQ(collected.all(), whole.substr(0, 4096 + 255));
                                      else
                                        EXPECT_EQ(collected.all(), whole);
                                    });
  EXPECT_EQ(requests, 1);
}

}  // namespace
