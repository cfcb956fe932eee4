#include "command_loop.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <quorvel/echelon.h>
#include <quorvel/matrix_io.h>

namespace {

const char kHelp[] =
    "\n/e-exit\n/h-help\n/k-input matrix from keyboard\nInput matrix from file (default):\n"
    "Your file can have any format, but first and second numbers are dim of matrix and other numbers are matrix.\n"
    "For example: your file c:/mymatrix.txt have 2 3 1 3 4 -1 3 2 .\nIt's matrix 2x3:\n 1 3 4\n-1 3 2\n";

// Output that can't be written is lost: the dialogue then stops as "/e" does, but with
// exit status 1 and one line on stderr. The stream drops what it failed to write, so
// the error is taken where the failure first shows.
class Output {
 public:
  // Whether a write to stdout has failed; with flush, what is buffered is written first.
  bool lost(bool flush) {
    if (error_) return true;
    const int before = errno;
    errno = 0;
    if ((flush && std::fflush(stdout) != 0) || std::ferror(stdout)) error_ = errno ? errno : before ? before : EIO;
    return error_ != 0;
  }
  int status() const {
    if (!error_) return 0;
    std::fprintf(stderr, "quorvel: write error on standard output: %s\n", std::strerror(error_));
    return 1;
  }

 private:
  int error_ = 0;
};

// The report owns the matrix from here and releases it last. Once the screen form is
// lost, the rank would be too: it is not computed.
void report(double* matr, int n, int m, Output& out) {
  std::printf("\nYour matrix is");
  output_matrix_to_screen(matr, n, m);
  if (!out.lost(false)) {
    int rank = matrix_quorvel(matr, n, m);
    std::printf("\n\nrk(matrix)=%d\n", rank);
  }
  std::free(matr);
}

}  // namespace

extern "C" int run_command_loop(void) {
  char word[128] = "";
  int n = 0, m = 0;
  Output out;
  std::printf("\nMATRIX QUORVEL ver 1.1 by Dovmirel\n");
  for (;;) {
    std::printf("\nInput file name with matrix (/h - help) >");
    if (out.lost(true)) break;
    // The end of input (or a read error) ends the program as "/e" does.
    if (std::scanf("%127s", word) != 1) break;
    if (std::strcmp(word, "/h") == 0) {
      std::printf("\nHELP:%s", kHelp);
    } else if (std::strcmp(word, "/e") == 0) {
      break;
    } else {
      // The reader sets n and m, so they are read only after it returns.
      double* matr =
          std::strcmp(word, "/k") == 0 ? input_matrix_from_keyboard(&n, &m) : input_matrix_from_file(&n, &m, word);
      report(matr, n, m, out);
    }
  }
  out.lost(true);
  return out.status();
}
