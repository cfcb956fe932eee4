/*
 * Checks the matrix readers and writers by their exact printed text, their results and the bytes
 * left in files. File cases go through read_from_file, which captures the output, copies the
 * matrix into a Read and frees the block; keyboard cases feed standard input before the call.
 * Counts start at -77, so a count that a failed read never stored can be told from one it did.
 */
#include <quorvel/matrix_io.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"
#include <quorvel/console_io.h>

using qvtest::capture_stdout;
using qvtest::feed_stdin;
using qvtest::read_file;
using qvtest::scratch_file;

namespace {

// What one call of the file reader left behind. The elements stay empty when no matrix came back,
// which is distinct from a partly read matrix, whose unread elements are zeros.
struct Read {
  std::string out;
  bool has_matrix;
  int n, m;
  std::vector<double> elements;
};

// n0 and m0 are the counts before the call; they survive in the result wherever the reader fails
// before storing a count.
Read read_from_file(const std::string& path, int n0 = -77, int m0 = -77) {
  Read r{"", false, n0, m0, {}};
  double* a = nullptr;
  r.out = capture_stdout([&] { a = input_matrix_from_file(&r.n, &r.m, path.c_str()); });
  r.has_matrix = a != nullptr;
  // The copy relies on both counts being set, which holds whenever the reader returns a block.
  if (a) r.elements.assign(a, a + r.n * r.m);
  std::free(a);
  return r;
}

// One file text and what reading it must give. A count of -77 means that the reader must not have
// stored it.
struct FileCase {
  const char* content;
  const char* message;  // %s stands for the file name
  bool has_matrix;
  int n, m;
  std::vector<double> elements;
};

// The texts probe where a read stops. In "2.0 3" the first count takes the 2 and the second fails
// at the point; a comma stops a read in the same way. 4294967298 is 2^32 + 2, so a reader that
// kept only the low 32 bits would see 2; it must fail instead and leave n alone. For 65536 65536
// both counts are stored before the memory message.
TEST(InputMatrixFromFile, FormatsAndFailures) {
  // clang-format off
  const FileCase cases[] = {
      {"2 3 1 3 4 -1 3 2", "", true, 2, 3, {1, 3, 4, -1, 3, 2}},
      {"2 3\n1 3 4 \n-1 3 2 \n", "", true, 2, 3, {1, 3, 4, -1, 3, 2}},
      {"\t2\r\n3\v\f1 3 4 -1 3 2 99 text", "", true, 2, 3, {1, 3, 4, -1, 3, 2}},
      {"2,3,1,3,4,-1,3,2", "\nError in input_matrix_from_file: can't read dim-stolbcov from file %s", false, 2, -77, {}},
      {"2 3 1,3,4,-1,3,2", "\nError in input_matrix_from_file: can't read matrix [1,2] from file %s", true, 2, 3,
       {1, 0, 0, 0, 0, 0}},
      {"2 3 1 3 4", "\nError in input_matrix_from_file: can't read matrix [2,1] from file %s", true, 2, 3,
       {1, 3, 4, 0, 0, 0}},
      {"0 3", "\nError in input_matrix_from_file: dim-strok<=0 in file %s", false, 0, -77, {}},
      {"2 -3", "\nError in input_matrix_from_file: dim-stolbcov<=0 in file %s", false, 2, -3, {}},
      {"", "\nError in input_matrix_from_file: can't read dim-strok from file %s", false, -77, -77, {}},
      {"2", "\nError in input_matrix_from_file: can't read dim-stolbcov from file %s", false, 2, -77, {}},
      {"2.0 3", "\nError in input_matrix_from_file: can't read dim-stolbcov from file %s", false, 2, -77, {}},
      {"4294967298 1 5", "\nError in input_matrix_from_file: can't read dim-strok from file %s", false, -77, -77, {}},
      {"+1 0001 -2.5e1", "", true, 1, 1, {-25}},
      {"65536 65536", "\nError in input_matrix_from_file: not enough memory.", false, 65536, 65536, {}},
  };
  // clang-format on
  for (const FileCase& c : cases) {
    std::string path = scratch_file("in.txt", c.content);
    Read r = read_from_file(path);
    std::string message = c.message;
    // The path is known only at run time, so it takes the place of the marker here; messages
    // without a marker are compared as they are.
    if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
    EXPECT_EQ(r.out, message) << c.content;
    EXPECT_EQ(r.has_matrix, c.has_matrix) << c.content;
    EXPECT_EQ(r.n, c.n) << c.content;
    EXPECT_EQ(r.m, c.m) << c.content;
    EXPECT_EQ(r.elements, c.elements) << c.content;
    // Bad content is reported by message alone; the error flag stays 0 because the file itself did
    // open.
    EXPECT_EQ(get_error_flag(), 0) << c.content;
  }
}

// Opening comes before the first count is read, so both counts keep their values, and here the
// error flag is set, unlike after bad content.
TEST(InputMatrixFromFile, MissingFileLeavesTheCountsAlone) {
  Read r = read_from_file("/nonexistent/m.txt", 5, 6);
  EXPECT_EQ(r.out, "\nError: incorrect file name (file not found)");
  EXPECT_FALSE(r.has_matrix);
  EXPECT_EQ(r.n, 5);
  EXPECT_EQ(r.m, 6);
  EXPECT_EQ(get_error_flag(), 1);
}

struct KeyboardCase {
  const char* typed;
  const char* output;
  bool has_matrix;
  std::vector<double> elements;
};

// The prompts run together in the expected output because the typed text is not part of it.
// Numbers on one line serve successive prompts, as in "2 3 7 x", where the x fails at element
// [1,2] and the block still comes back with the 7. 2147483648 is one more than the largest int, so
// it counts as incorrect input.
TEST(InputMatrixFromKeyboard, DialogueAndFailures) {
  // clang-format off
  const KeyboardCase cases[] = {
      {"2\n3\n1\n3\n4\n-1\n3\n2\n",
       "\nInput dim-strok: \nInput dim-stolbcov: Input matrix[1,1]: Input matrix[1,2]: Input matrix[1,3]: "
       "Input matrix[2,1]: Input matrix[2,2]: Input matrix[2,3]: ",
       true, {1, 3, 4, -1, 3, 2}},
      {"0", "\nInput dim-strok: \nError in input_matrix_from_keyboard: dim-strok<=0", false, {}},
      {"2 -1", "\nInput dim-strok: \nInput dim-stolbcov: \nError in input_matrix_from_keyboard: dim-stolbcov<=0",
       false, {}},
      {"x", "\nInput dim-strok: \nError: incorrect input", false, {}},
      {"2 2147483648", "\nInput dim-strok: \nInput dim-stolbcov: \nError: incorrect input", false, {}},
      {"65536 65536",
       "\nInput dim-strok: \nInput dim-stolbcov: \nError in input_matrix_from_keyboard: not enough memory.", false,
       {}},
      {"2 3 7 x", "\nInput dim-strok: \nInput dim-stolbcov: Input matrix[1,1]: Input matrix[1,2]: \nError: incorrect input",
       true, {7, 0, 0, 0, 0, 0}},
  };
  // clang-format on
  for (const KeyboardCase& c : cases) {
    feed_stdin(c.typed);
    int n = -77, m = -77;
    double* a = nullptr;
    EXPECT_EQ(capture_stdout([&] { a = input_matrix_from_keyboard(&n, &m); }), c.output) << c.typed;
    EXPECT_EQ(a != nullptr, c.has_matrix) << c.typed;
    if (a) {
      EXPECT_EQ(std::vector<double>(a, a + n * m), c.elements) << c.typed;
    }
    std::free(a);
  }
}

// Each row starts with two newlines and each element ends with a tab, so nothing but a tab follows
// the last number. Two rows without columns therefore leave four newlines after the heading, and
// no rows leave the heading alone.
TEST(OutputMatrixToScreen, ScreenForm) {
  double a[6] = {1, 3, 4, -1, 3, 2};
  EXPECT_EQ(capture_stdout([&] { output_matrix_to_screen(a, 2, 3); }), "\nMatrix 2x3:\n\n1\t3\t4\t\n\n-1\t3\t2\t");
  EXPECT_EQ(capture_stdout([&] { output_matrix_to_screen(a, 0, 3); }), "\nMatrix 0x3:");
  EXPECT_EQ(capture_stdout([&] { output_matrix_to_screen(a, 2, 0); }), "\nMatrix 2x0:\n\n\n\n");
  EXPECT_EQ(capture_stdout([] { output_matrix_to_screen(nullptr, 2, 3); }),
            "\nError in output_matrix_to_screen: pointer matr=0");
}

// The small integers survive "%g" unchanged, so this matrix reads back equal; values with more
// than six significant digits would not.
TEST(OutputMatrixToFile, FileFormAndRoundTrip) {
  double a[6] = {1, 3, 4, -1, 3, 2};
  std::string path = scratch_file("out.txt", "");
  EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(output_matrix_to_file(a, 2, 3, path.c_str()), 1); }), "");
  EXPECT_EQ(read_file(path), "2 3\n1 3 4 \n-1 3 2 \n");
  Read r = read_from_file(path);
  EXPECT_EQ(r.elements, std::vector<double>(a, a + 6));

  // Values on both sides of the switches of "%g": 0.0001 and 100000 stay plain, while 0.00001 and
  // 1000000 take an exponent. 1234567 is rounded to six digits, 1.23457e+06.
  const std::pair<double, const char*> forms[] = {{0.0001, "1 1\n0.0001 \n"},      {0.00001, "1 1\n1e-05 \n"},
                                                  {100000, "1 1\n100000 \n"},      {1000000, "1 1\n1e+06 \n"},
                                                  {3.14159265, "1 1\n3.14159 \n"}, {1234567, "1 1\n1.23457e+06 \n"}};
  for (const auto& [x, text] : forms) {
    // A single double serves as a 1 x 1 matrix.
    EXPECT_EQ(output_matrix_to_file(&x, 1, 1, path.c_str()), 1);
    EXPECT_EQ(read_file(path), text);
  }
}

TEST(OutputMatrixToFile, FailuresReturnZero) {
  double a[1] = {1};
  std::string path = scratch_file("keep.txt", "keep");
  EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(output_matrix_to_file(nullptr, 1, 1, path.c_str()), 0); }),
            "\nError in output_matrix_to_file: pointer matr=0");
  // The old content is still there, which shows that the null matrix was refused before the file
  // was opened for writing.
  EXPECT_EQ(read_file(path), "keep");
  EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(output_matrix_to_file(a, 1, 1, "/nonexistent/x.txt"), 0); }),
            "\nError: incorrect file name (file not found)");
  // The data sits in the stream's buffer until the flush: success must not be reported.
  EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(output_matrix_to_file(a, 1, 1, "/dev/full"), 0); }),
            "\nError in output_matrix_to_file: can't write data to file /dev/full");
}

}  // namespace
