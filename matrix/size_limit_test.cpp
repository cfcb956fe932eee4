// Counts whose block would pass 2^32-1 bytes, or whose element or byte count would
// overflow, must take the not-enough-memory path: never a wrapped size, never a crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "capture.h"
#include <quorvel/matrix.h>
#include <quorvel/matrix_io.h>

namespace {

struct Counts {
  const char* text;  // as written in the file or typed
  int n, m;
};

// Each is refused for its size; 536870912 elements are 2^32 bytes, one element too many.
const Counts kTooLarge[] = {
    {"65536 65536", 65536, 65536}, {"2147483647 2147483647", 2147483647, 2147483647},
    {"46341 46341", 46341, 46341},  // n*m passes INT_MAX
    {"536870912 1", 536870912, 1}, {"1 536870912", 1, 536870912},
};

TEST(SizeLimit, CreateMatrixRefusesWhatPassesTheLimit) {
  for (const Counts& c : kTooLarge) {
    SCOPED_TRACE(c.text);
    double* matr = nullptr;
    EXPECT_EQ(qvtest::capture_stdout([&] { matr = create_matrix(c.n, c.m); }),
              "\nError in create_matrix: not enough memory.");
    EXPECT_EQ(matr, nullptr);
  }
  // Two negative counts must not pass as a positive size.
  EXPECT_EQ(qvtest::capture_stdout([] { EXPECT_EQ(create_matrix(-65536, -65536), nullptr); }),
            "\nError in create_matrix: not enough memory.");
}

TEST(SizeLimit, FileReaderRefusesWhatPassesTheLimit) {
  for (const Counts& c : kTooLarge) {
    SCOPED_TRACE(c.text);
    std::string path = qvtest::scratch_file("big.txt", std::string(c.text) + " 1 2 3");
    int n = 0, m = 0;
    double* matr = nullptr;
    EXPECT_EQ(qvtest::capture_stdout([&] { matr = input_matrix_from_file(&n, &m, path.c_str()); }),
              "\nError in input_matrix_from_file: not enough memory.");
    EXPECT_EQ(matr, nullptr);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(m, c.m);
  }
}

TEST(SizeLimit, KeyboardReaderRefusesWhatPassesTheLimit) {
  for (const Counts& c : kTooLarge) {
    SCOPED_TRACE(c.text);
    qvtest::feed_stdin(std::string(c.text) + "\n1 2 3\n");
    int n = 0, m = 0;
    double* matr = nullptr;
    EXPECT_EQ(qvtest::capture_stdout([&] { matr = input_matrix_from_keyboard(&n, &m); }),
              "\nInput dim-strok: \nInput dim-stolbcov: \nError in input_matrix_from_keyboard: not enough memory.");
    EXPECT_EQ(matr, nullptr);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(m, c.m);
  }
}

// The largest block that fits is served: the limit is 2^32-1 bytes, not less.
TEST(SizeLimit, TheLargestBlockIsServed) {
  std::string path = qvtest::scratch_file("largest.txt", "536870911 1 7");
  int n = 0, m = 0;
  double* matr = nullptr;
  EXPECT_EQ(qvtest::capture_stdout([&] { matr = input_matrix_from_file(&n, &m, path.c_str()); }),
            "\nError in input_matrix_from_file: can't read matrix [2,1] from file " + path);
  ASSERT_NE(matr, nullptr);
  EXPECT_EQ(matr[0], 7.0);
  std::free(matr);
}

// Counts at the ends of the int range, and beyond it, in a file and at the keyboard.
TEST(SizeLimit, ExtremeCounts) {
  struct Case {
    const char* text;
    const char* file_message;   // after "\nError in input_matrix_from_file: ", before the name
    const char* typed_message;  // the keyboard's, after its prompts
  };
  const Case cases[] = {
      {"-2147483648 1", "dim-strok<=0 in file ", "\nError in input_matrix_from_keyboard: dim-strok<=0"},
      {"1 -2147483648", "dim-stolbcov<=0 in file ",
       "\nInput dim-stolbcov: \nError in input_matrix_from_keyboard: dim-stolbcov<=0"},
      {"2147483648 1", "can't read dim-strok from file ", "\nError: incorrect input"},
      {"1 -2147483649", "can't read dim-stolbcov from file ", "\nInput dim-stolbcov: \nError: incorrect input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string path = qvtest::scratch_file("extreme.txt", c.text);
    int n = 0, m = 0;
    EXPECT_EQ(qvtest::capture_stdout([&] { EXPECT_EQ(input_matrix_from_file(&n, &m, path.c_str()), nullptr); }),
              "\nError in input_matrix_from_file: " + std::string(c.file_message) + path);
    qvtest::feed_stdin(c.text);
    EXPECT_EQ(qvtest::capture_stdout([&] { EXPECT_EQ(input_matrix_from_keyboard(&n, &m), nullptr); }),
              "\nInput dim-strok: " + std::string(c.typed_message));
  }
}

}  // namespace
