// Output that can't be written is not success: on a full device, or a pipe whose reader is
// gone (SIGPIPE ignored), the program stops at once, whatever input keeps coming, with
// exit status 1 and one line on stderr naming the error.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run_program.h"

namespace {

TEST(LostOutput, StopsWithStatusOneAndSaysWhy) {
  struct Case {
    const char* name;
    std::string out_path;  // empty: a pipe without a reader
    std::string input;     // repeated without end
    std::string error;
  };
  const Case cases[] = {
      {"full device, reports", "/dev/full", "m23.txt /h ", "No space left on device"},
      {"full device, help alone", "/dev/full", "/h\n", "No space left on device"},
      {"reader gone, reports", "", "m23.txt ", "Broken pipe"},
      {"reader gone, keyboard", "", "/k 2 3 1 3 4 -1 3 2\n", "Broken pipe"},
      {"reader gone, missing files", "", "nofile.txt ", "Broken pipe"},
  };
  std::string dir = qvtest::fresh_dir();
  if (std::FILE* f = std::fopen((dir + "/m23.txt").c_str(), "w")) {
    std::fputs("2 3 1 3 4 -1 3 2\n", f);
    std::fclose(f);
  }
  for (const Case& c : cases) {
    qvtest::EndlessRun run = qvtest::run_endless(QUORVEL_PROGRAM, c.input, c.out_path, dir, 20);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, "quorvel: write error on standard output: " + c.error + "\n") << c.name;
  }
}

}  // namespace
