// The program on a terminal, and on pipes (where stdout is fully buffered): every prompt
// must be on the screen before the program waits for the answer. Each answer is typed only
// after the text that asks for it has arrived.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "run_program.h"

namespace {

class Terminal {
 public:
  Terminal(const std::string& cwd, bool pty) { pty ? start_pty(cwd) : start_pipes(cwd); }
  ~Terminal() {
    if (in_ >= 0 && in_ != out_) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // Waits (at most 5 s) until this text has arrived after what came before it.
  void expect(const std::string& text) {
    while (got_.size() < pos_ + text.size() && read_more()) {
    }
    EXPECT_EQ(got_.substr(pos_, text.size()), text) << "the program waits with this on the screen";
    pos_ += text.size();
  }
  void type(const std::string& text) { ASSERT_EQ(write(in_, text.data(), text.size()), (ssize_t)text.size()); }
  // After the last answer: nothing more on the screen, and a clean exit.
  int finish() {
    while (read_more()) {
    }
    EXPECT_EQ(got_.substr(pos_), "");
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  [[noreturn]] static void exec_in(const std::string& cwd) {
    if (chdir(cwd.c_str()) != 0) _exit(125);
    execl(QUORVEL_PROGRAM, QUORVEL_PROGRAM, static_cast<char*>(nullptr));
    _exit(126);
  }
  void start_pipes(const std::string& cwd) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      close(to[0]), close(to[1]), close(from[0]), close(from[1]);
      exec_in(cwd);
    }
    close(to[0]), close(from[1]);
    in_ = to[1];
    out_ = from[0];
  }
  void start_pty(const std::string& cwd) {
    int master = -1;
    pid_ = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      // Raw bytes both ways: no echo of what is typed, no \r added to line breaks.
      termios t;
      tcgetattr(0, &t);
      t.c_lflag &= ~ECHO;
      t.c_oflag &= ~OPOST;
      tcsetattr(0, TCSANOW, &t);
      exec_in(cwd);
    }
    in_ = out_ = master;
  }
  bool read_more() {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    char buf[4096];
    ssize_t k = read(out_, buf, sizeof buf);
    if (k <= 0) return false;  // EIO once the program has exited
    got_.append(buf, k);
    return true;
  }
  int in_ = -1, out_ = -1;
  pid_t pid_ = -1;
  std::string got_;
  std::size_t pos_ = 0;
};

const std::string kPrompt = "\nInput file name with matrix (/h - help) >";

class Dialogue : public testing::TestWithParam<bool> {};

TEST_P(Dialogue, EveryPromptIsVisibleBeforeTheProgramWaits) {
  std::string dir = qvtest::fresh_dir();
  std::FILE* f = std::fopen((dir + "/m23.txt").c_str(), "w");
  std::fputs("2 3 1 3 4 -1 3 2", f);
  std::fclose(f);
  const std::string report = "\nYour matrix is\nMatrix 2x3:\n\n1\t3\t4\t\n\n-1\t3\t2\t\n\nrk(matrix)=2\n";

  Terminal t(dir, GetParam());
  t.expect("\nMATRIX QUORVEL ver 1.1 by Dovmirel\n" + kPrompt);
  t.type("/h\n");
  t.expect(
      "\nHELP:\n/e-exit\n/h-help\n/k-input matrix from keyboard\nInput matrix from file (default):\n"
      "Your file can have any format, but first and second numbers are dim of matrix and other numbers are "
      "matrix.\nFor example: your file c:/mymatrix.txt have 2 3 1 3 4 -1 3 2 .\nIt's matrix 2x3:\n 1 3 4\n-1 3 2\n" +
      kPrompt);
  t.type("/k\n");
  t.expect("\nInput dim-strok: ");
  t.type("2\n");
  t.expect("\nInput dim-stolbcov: ");
  t.type("3\n");
  const char* values[] = {"1", "3", "4", "-1", "3", "2"};
  for (int k = 0; k < 6; k++) {
    t.expect("Input matrix[" + std::to_string(k / 3 + 1) + "," + std::to_string(k % 3 + 1) + "]: ");
    t.type(std::string(values[k]) + "\n");
  }
  t.expect(report + kPrompt);
  t.type("m23.txt\n");
  t.expect(report + kPrompt);
  // A failed count read: its message and the empty report, then the prompt again.
  t.type("/k\nx\n");
  t.expect(
      "\nInput dim-strok: \nError: incorrect input\nYour matrix is\nError in output_matrix_to_screen: pointer matr=0"
      "\nError in matrix_quorvel: pointer matr=0\n\nrk(matrix)=-1\n" +
      kPrompt);
  t.expect(
      "\nError: incorrect file name (file not found)\nYour matrix is"
      "\nError in output_matrix_to_screen: pointer matr=0\nError in matrix_quorvel: pointer matr=0"
      "\n\nrk(matrix)=-1\n" +
      kPrompt);
  t.type("/e\n");
  EXPECT_EQ(t.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(OnATerminalAndOnPipes, Dialogue, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Terminal" : "Pipes"; });

}  // namespace
