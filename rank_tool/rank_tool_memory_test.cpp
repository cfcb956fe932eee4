// The whole tool with each heap request refused in turn, in the readers and in the
// library beneath: a run either prints what the undisturbed run prints, or prints nothing
// on stdout and one error line on stderr and exits with 1. Library messages never reach
// stdout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "capture.h"
#include "heap_walk.h"
#include "rank_tool.h"

namespace {

// stderr goes to a file for the test's lifetime; each run's part is taken from there.
class StderrFile {
 public:
  StderrFile() {
    std::fflush(stderr);
    saved_ = dup(2);
    std::string path = qvtest::scratch_file("stderr", "");
    int fd = open(path.c_str(), O_RDWR | O_TRUNC);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrFile() {
    dup2(saved_, 2);
    close(saved_);
  }
  // What was written since the last take.
  std::string take() {
    std::string text;
    char chunk[4096];
    lseek(2, 0, SEEK_SET);
    for (ssize_t got; (got = read(2, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
    if (ftruncate(2, 0) != 0) std::abort();
    lseek(2, 0, SEEK_SET);
    return text;
  }

 private:
  int saved_;
};

int run(const char* a, const char* b, const char* c) {
  char* argv[] = {const_cast<char*>("quorvel-rank"), const_cast<char*>(a), const_cast<char*>(b), const_cast<char*>(c),
                  nullptr};
  return run_rank_tool(4, argv);
}

TEST(RankToolMemory, EveryRequestGivesTheResultOrOneError) {
  // Rows out of order, so the passes exchange rows; in plain form, so the reader gathers.
  const std::string exact_doubles = qvtest::scratch_file("m.txt", "0 0 1 2\n0 3 1 1\n4 1 0 2\n2 0.5 1 7\n");
  // Decimals that are not their doubles: the written rank works on the texts.
  const std::string decimals = qvtest::scratch_file("d.txt", "0 0 1 2\n0 3 1 1\n4 0.1 0 2\n2 0.5 1 7\n");
  StderrFile err;
  // The second's refusals reach a library message, which must become the error line.
  struct Run {
    const char* options[2];
    const std::string& path;
  };
  const Run runs[] = {{{"--det", "--format=plain"}, exact_doubles},
                      {{"--exact", "--det"}, exact_doubles},
                      {{"--rank=written", "--det"}, decimals}};
  for (const Run& run_case : runs) {
    const char* const* o = run_case.options;
    const std::string& path = run_case.path;
    bool exact = std::string(o[0]) == "--exact";
    SCOPED_TRACE(std::string(o[0]) + " " + o[1]);
    int status = -1;
    qvtest::Attempt clean = qvtest::run_failing(0, [&] { status = run(o[0], o[1], path.c_str()); });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(err.take(), "");
    int failures = 0;
    std::set<std::string> seen;
    for (qvtest::Refusal mode : qvtest::kEveryRefusal) {
      qvtest::walk([] {}, [&] { status = run(o[0], o[1], path.c_str()); },
                   [&](const qvtest::Attempt& r) {
                     std::string text = err.take();
                     if (r.out == clean.out) {
                       EXPECT_EQ(status, 0);
                       EXPECT_EQ(text, "");
                       return;
                     }
                     failures++;
                     seen.insert(text);
                     EXPECT_TRUE(r.fired);
                     EXPECT_EQ(r.out, "");
                     EXPECT_EQ(status, 1);
                     EXPECT_EQ(text.rfind("quorvel-rank: " + path + ":", 0), 0u) << text;
                     EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
                   },
                   mode);
    }
    EXPECT_GT(failures, 0);
    // The library's own messages reach stderr too, as errors of the input.
    if (exact) {
      EXPECT_EQ(seen.count("quorvel-rank: " + path + ":4: Error in matrix_rank_exact: not enough memory.\n"), 1u);
    }
  }
}

}  // namespace
