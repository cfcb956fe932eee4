/*
 * Drives the console and file helpers with prepared stdin text and scratch files, then checks four
 * things around each call: the result, the exact text printed, the error flag and the input left
 * unread. The flag and stdin outlive a call, so the order of steps within a test matters.
 */
#include <quorvel/console_io.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "capture.h"

using qvtest::capture_stdout;
using qvtest::feed_stdin;

namespace {

std::string rest_of_stdin() {
  // Drains stdin, so it comes last in a check. The int keeps EOF distinct from a byte of 0xFF.
  std::string rest;
  for (int c; (c = std::getchar()) != EOF;) rest += static_cast<char>(c);
  return rest;
}

struct IntCase {
  const char* input;
  int value;
  int flag;
  const char* rest;
};

TEST(InputInt, ReadsLikePercentDAndNeverWraps) {
  const IntCase cases[] = {
      {"  \n\n\t 42\n", 42, 0, "\n"},
      {"12abc", 12, 0, "abc"},
      {"-1.5e3", -1, 0, ".5e3"},
      {"+007 x", 7, 0, " x"},
      {"-2147483648", INT_MIN, 0, ""},
      {"2147483647", INT_MAX, 0, ""},
      {"2147483648 5", 0, 1, " 5"},  // out of range: fails, digits consumed
      {"-99999999999999999999", 0, 1, ""},
      {"abc", 0, 1, "abc"},  // nothing discarded
      {"+-1", 0, 1, "-1"},   // the sign is consumed, as "%d" does
      {"", 0, 1, ""},
  };
  for (const IntCase& c : cases) {
    feed_stdin(c.input);
    // No case expects -7, so it cannot pass for a result.
    int value = -7;
    std::string out = capture_stdout([&] { value = input_int("n? "); });
    EXPECT_EQ(value, c.value) << c.input;
    EXPECT_EQ(get_error_flag(), c.flag) << c.input;
    EXPECT_EQ(out, c.flag ? "n? \nError: incorrect input" : "n? ") << c.input;
    EXPECT_EQ(rest_of_stdin(), c.rest) << c.input;
  }
}

TEST(InputInt, PromptIsPrintedAsIs) {
  feed_stdin("1");
  // A prompt used as a printf format would lose its "%d" here.
  EXPECT_EQ(capture_stdout([] { input_int("100%d\n"); }), "100%d\n");
}

TEST(InputFloating, DoubleAndFloatConversions) {
  feed_stdin("-1.5e3 0.1 x");
  double d = 0;
  float f = 0;
  std::string out = capture_stdout([&] {
    d = input_double("");
    f = input_float("");
  });
  EXPECT_EQ(d, -1500.0);
  EXPECT_EQ(f, 0.1f);
  EXPECT_EQ(out, "");
  // The third read meets "x" while d still holds -1500, so the 0.0 below must come from the failed
  // call.
  out = capture_stdout([&] { d = input_double("> "); });
  EXPECT_EQ(out, "> \nError: incorrect input");
  EXPECT_EQ(get_error_flag(), 1);
  EXPECT_EQ(d, 0.0);
}

TEST(SkipBadChar, DiscardsOneCharacterOnlyAfterAFailure) {
  feed_stdin("abc");
  capture_stdout([] { input_int(""); });
  // The failed read left "abc" whole; the skip takes "a" and leaves the flag set.
  EXPECT_EQ(skip_bad_char(), 1);
  EXPECT_EQ(get_error_flag(), 1);
  EXPECT_EQ(rest_of_stdin(), "bc");

  feed_stdin("7 z");
  capture_stdout([] { input_int(""); });
  EXPECT_EQ(skip_bad_char(), 0);
  EXPECT_EQ(rest_of_stdin(), " z");
}

TEST(ReportError, EachReportPrintsAndSetsTheFlag) {
  std::string out = capture_stdout([] {
    report_error("one");
    report_error("two");
  });
  EXPECT_EQ(out, "\none\ntwo");
  EXPECT_EQ(get_error_flag(), 1);
}

TEST(Files, OpenCloseAndTheFlag) {
  FILE* f = nullptr;
  std::string out = capture_stdout([&] { f = open_file("/nonexistent/dir/file.txt", "r"); });
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(out, "\nError: incorrect file name (file not found)");
  EXPECT_EQ(get_error_flag(), 1);

  std::string path = qvtest::scratch_file("open.txt", "x");
  f = open_file(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // The failed open above left the flag at 1, so 0 here shows that a successful open clears it.
  EXPECT_EQ(get_error_flag(), 0);
  out = capture_stdout([&] { close_file(f); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(get_error_flag(), 0);

  out = capture_stdout([] { close_file(nullptr); });
  EXPECT_EQ(out, "\nError: file is't open");
  EXPECT_EQ(get_error_flag(), 1);
}

TEST(ReadLine, LengthsAndLines) {
  // Both arguments are bad: the missing stream is reported, not the length.
  std::string out = capture_stdout([] { EXPECT_EQ(read_line(5000, nullptr), nullptr); });
  EXPECT_EQ(out, "\nError: file is't open, it can't read");

  FILE* f = std::fopen(qvtest::scratch_file("lines.txt", "abcdefghijklmnop\nab\n").c_str(), "r");
  ASSERT_NE(f, nullptr);
  // The nearest lengths outside the accepted 0 to 1023. Neither call consumes input, as the next
  // read still starts at "a".
  for (int bad : {1024, -1}) {
    out = capture_stdout([&] { EXPECT_EQ(read_line(bad, f), nullptr); });
    EXPECT_EQ(out, "\nError: incorrect length");
    EXPECT_EQ(get_error_flag(), 1);
  }
  // The length counts the terminator, as in fgets: 10 gives nine characters, 0 gives an empty
  // string and moves nothing, and 1023 resumes at "j" and stops after the newline.
  EXPECT_STREQ(read_line(10, f), "abcdefghi");
  EXPECT_EQ(get_error_flag(), 0);
  EXPECT_STREQ(read_line(0, f), "");
  EXPECT_STREQ(read_line(1023, f), "jklmnop\n");
  EXPECT_STREQ(read_line(10, f), "ab\n");
  out = capture_stdout([&] { EXPECT_EQ(read_line(10, f), nullptr); });
  EXPECT_EQ(out, "\nError: can't read file, it can't close");
  EXPECT_EQ(get_error_flag(), 1);
  std::fclose(f);
}

}  // namespace
