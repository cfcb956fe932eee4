// The program on input no user should type: it must end cleanly, with status 0, and say
// exactly what the dialogue's rules say. Inputs that a transcript can't hold well (NUL
// bytes, binary garbage, huge generated files) are made here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "capture.h"
#include "char_class.h"
#include "random.h"
#include "run_program.h"

namespace {

const std::string kBanner = "\nMATRIX QUORVEL ver 1.1 by Dovmirel\n";
const std::string kPrompt = "\nInput file name with matrix (/h - help) >";
const std::string kNoMatrix =
    "\nYour matrix is\nError in output_matrix_to_screen: pointer matr=0"
    "\nError in matrix_quorvel: pointer matr=0\n\nrk(matrix)=-1\n";
const std::string kCantOpen = "\nError: incorrect file name (file not found)" + kNoMatrix;

std::string g(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g\t", x);
  return buf;
}

// The report of a matrix that was read: its screen form and its rank.
std::string report(int n, int m, const std::vector<double>& elements, int rank) {
  std::string out = "\nYour matrix is\nMatrix " + std::to_string(n) + "x" + std::to_string(m) + ":";
  for (int i = 0; i < n; i++) {
    out += "\n\n";
    for (int j = 0; j < m; j++) out += g(elements[static_cast<std::size_t>(i) * m + j]);
  }
  return out + "\n\nrk(matrix)=" + std::to_string(rank) + "\n";
}

// The whole output: the banner, each pass after its prompt, and the prompt at which the
// input ended.
std::string dialogue(const std::vector<std::string>& passes) {
  std::string out = kBanner;
  for (const std::string& pass : passes) out += kPrompt + pass;
  return out + kPrompt;
}

struct Program {
  std::string dir = qvtest::fresh_dir();
  std::string file(const std::string& name, const std::string& content) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return name;
  }
  std::string run(const std::string& input) {
    qvtest::ProgramRun r = qvtest::run_program(QUORVEL_PROGRAM, input, dir);
    EXPECT_EQ(r.status, 0);
    return r.out;
  }
};

// The words "%127s" reads: white space skipped, then pieces of at most 127 bytes.
std::vector<std::string> words(const std::string& input) {
  std::vector<std::string> out;
  std::size_t k = 0;
  for (;;) {
    while (k < input.size() && qv::is_space(static_cast<unsigned char>(input[k]))) k++;
    if (k == input.size()) return out;
    std::size_t start = k;
    while (k < input.size() && !qv::is_space(static_cast<unsigned char>(input[k])) && k - start < 127) k++;
    out.push_back(input.substr(start, k - start));
  }
}

TEST(HostileInput, BinaryGarbageIsOnlyFileNamesThatCantBeOpened) {
  // Without '/' and '.' no word is a command, and none names something in the empty folder.
  qvtest::Random random{20261222};
  std::string input;
  while (input.size() < 20000) {
    char c = static_cast<char>(random() & 0xff);
    if (c != '/' && c != '.') input += c;
  }
  std::vector<std::string> passes(words(input).size(), kCantOpen);
  ASSERT_GT(passes.size(), 100u);
  EXPECT_EQ(Program().run(input), dialogue(passes));
}

TEST(HostileInput, NulBytes) {
  Program p;
  p.file("m.txt", "1 1 5");
  // The name ends at the NUL byte; the rest of the word goes with it.
  EXPECT_EQ(p.run(std::string("m.txt\0tail\n", 11)), dialogue({report(1, 1, {5}, 1)}));
  // In a file, a NUL byte stops the element that follows it.
  p.file("nul.txt", std::string("2 2 1\0 2 3 4", 12));
  EXPECT_EQ(p.run("nul.txt"), dialogue({"\nError in input_matrix_from_file: can't read matrix [1,2] from file nul.txt" +
                                        report(2, 2, {1, 0, 0, 0}, 1)}));
  // A NUL byte in place of a count.
  p.file("nulcount.txt", std::string("\0 2 3", 5));
  EXPECT_EQ(p.run("nulcount.txt"),
            dialogue({"\nError in input_matrix_from_file: can't read dim-strok from file nulcount.txt" + kNoMatrix}));
}

TEST(HostileInput, VeryLongWordsAreCutInto127ByteWords) {
  Program p;
  std::string input(100000, 'a');
  EXPECT_EQ(p.run(input), dialogue(std::vector<std::string>(788, kCantOpen)));  // 787 * 127 + 51
  // 128 bytes: the first 127 name a file, the last is a word of its own.
  std::string name(127, 'b');
  p.file(name, "1 2 3 4");
  EXPECT_EQ(p.run(name + "c"), dialogue({report(1, 2, {3, 4}, 1), kCantOpen}));
}

TEST(HostileInput, VeryLongNumbersInAFile) {
  Program p;
  std::string zeros(10000, '0');
  // Leading zeros are only zeros; 400 digits of ones overflow to infinity.
  p.file("long.txt", zeros + "1\n" + zeros + "2\n" + std::string(400, '1') + " -" + zeros + "7.5\n");
  EXPECT_EQ(p.run("long.txt"), dialogue({report(1, 2, {HUGE_VAL, -7.5}, 1)}));
  // A count of 10000 digits is no int: it can't be read, and it never wraps.
  p.file("hugecount.txt", std::string(10000, '9') + " 1 1");
  EXPECT_EQ(p.run("hugecount.txt"),
            dialogue({"\nError in input_matrix_from_file: can't read dim-strok from file hugecount.txt" + kNoMatrix}));
}

TEST(HostileInput, AHundredThousandRowsAndAHundredThousandColumns) {
  Program p;
  const int big = 100000;
  // Every row of the column is a multiple of the first: 99999 eliminations to rank 1.
  std::string column = "100000 1\n", row = "1 100000\n";
  std::vector<double> cycling(big), counting(big);
  for (int k = 0; k < big; k++) {
    cycling[k] = k % 7 + 1;
    column += std::to_string(k % 7 + 1) + "\n";
  }
  for (int k = 0; k < big; k++) {
    counting[k] = k - 50000.25;  // exact in binary, so the text needs no rounding
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f ", counting[k]);
    row += buf;
  }
  p.file("column.txt", column);
  p.file("row.txt", row);
  EXPECT_EQ(p.run("column.txt\nrow.txt\n"), dialogue({report(big, 1, cycling, 1), report(1, big, counting, 1)}));
}

}  // namespace
