/*
 * Reads a matrix from the keyboard or a text file and writes it to the screen or a text file; the
 * file form is the two counts and then the elements row by row. The readers store each count
 * through the caller's pointer before testing its sign, allocate the block once both are positive,
 * and leave it to the caller to free. A failure among the elements still returns the block, with
 * zeros from the failed position on, so a non-null result alone does not mean a complete matrix.
 */
#include <quorvel/matrix_io.h>

#include <cstdio>

#include <quorvel/console_io.h>
#include "fp_env.h"
#include "heap.h"
#include <quorvel/matrix.h>
#include "number_format.h"
#include "number_scan.h"
#include "report.h"
#include "scan_int.h"

namespace {

// The product is taken in long long: 65536 x 65536 is 4294967296 elements, more than an int can
// hold.
double* new_block(int n, int m) {
  return static_cast<double*>(qv_zalloc(static_cast<long long>(n) * m, sizeof(double)));
}

// Closes the file on the way out of a failed read, so each failure is one return.
template <class T>
T close_and(FILE* file, T result) {
  close_file(file);
  return result;
}

}  // namespace

extern "C" double* input_matrix_from_keyboard(int* n, int* m) {
  qv::DefaultFpEnv fp_env;
  if (!n) return qv::fail<double*>(nullptr, QV_MSG_PTR("input_matrix_from_keyboard", "n"));
  if (!m) return qv::fail<double*>(nullptr, QV_MSG_PTR("input_matrix_from_keyboard", "m"));
  *n = input_int("\nInput dim-strok: ");
  // The flag is tested before the value, so a failed read ends with the console's own message and
  // no second one about the count.
  if (get_error_flag()) return nullptr;
  if (*n <= 0) return qv::fail<double*>(nullptr, "\nError in input_matrix_from_keyboard: dim-strok<=0");
  *m = input_int("\nInput dim-stolbcov: ");
  if (get_error_flag()) return nullptr;
  if (*m <= 0) return qv::fail<double*>(nullptr, "\nError in input_matrix_from_keyboard: dim-stolbcov<=0");
  double* matr = new_block(*n, *m);
  if (!matr) return qv::fail<double*>(nullptr, "\nError in input_matrix_from_keyboard: not enough memory.");
  for (int i = 1; i <= *n; i++) {
    for (int j = 1; j <= *m; j++) {
      qv::print("Input matrix[%d,%d]:", i, j);
      double x = input_double(" ");
      // The block goes back with what was read so far: for a 2 x 3 matrix and the input "7 x" it
      // holds 7 0 0 0 0 0. The caller has to free it in this case too.
      if (get_error_flag()) return matr;
      set_matr(matr, *n, *m, i, j, x);
    }
  }
  return matr;
}

extern "C" double* input_matrix_from_file(int* n, int* m, const char* name) {
  qv::DefaultFpEnv fp_env;
  if (!n) return qv::fail<double*>(nullptr, QV_MSG_PTR("input_matrix_from_file", "n"));
  if (!m) return qv::fail<double*>(nullptr, QV_MSG_PTR("input_matrix_from_file", "m"));
  // A null name fails in open_file with its file message, before any name is printed.
  FILE* file = open_file(name, "r");
  if (get_error_flag()) return nullptr;
  if (qv_scan_int(file, n) < 1) {
    qv::say("\nError in input_matrix_from_file: can't read dim-strok from file %s", name);
    return close_and<double*>(file, nullptr);
  }
  if (*n <= 0) {
    qv::say("\nError in input_matrix_from_file: dim-strok<=0 in file %s", name);
    return close_and<double*>(file, nullptr);
  }
  if (qv_scan_int(file, m) < 1) {
    qv::say("\nError in input_matrix_from_file: can't read dim-stolbcov from file %s", name);
    return close_and<double*>(file, nullptr);
  }
  if (*m <= 0) {
    qv::say("\nError in input_matrix_from_file: dim-stolbcov<=0 in file %s", name);
    return close_and<double*>(file, nullptr);
  }
  double* matr = new_block(*n, *m);
  if (!matr) {
    qv::say("\nError in input_matrix_from_file: not enough memory.");
    return close_and<double*>(file, nullptr);
  }
  // The elements in row order, read as fscanf "%lf" reads them, one block at a time.
  long long count = static_cast<long long>(*n) * *m;
  long long read = qv::read_doubles(file, matr, count);
  if (read < count) {
    // The number of elements read is also the zero-based offset of the first missing one: 3 read
    // with 3 columns give row 3 / 3 + 1 = 2 and column 3 % 3 + 1 = 1.
    int i = static_cast<int>(read / *m) + 1, j = static_cast<int>(read % *m) + 1;
    qv::say("\nError in input_matrix_from_file: can't read matrix [%d,%d] from file %s", i, j, name);
  }
  return close_and(file, matr);
}

extern "C" void output_matrix_to_screen(const double* matr, int n, int m) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return (void)qv::say(QV_MSG_PTR("output_matrix_to_screen", "matr"));
  qv::print("\nMatrix %dx%d:", n, m);
  // Rows as puts("\n") and "%g\t" per element would write them, gathered into chunks on
  // the same stream, so the order with all other output holds.
  char chunk[1 << 14];
  std::size_t used = 0;
  // Ensures that need bytes fit behind the used ones, writing the gathered bytes out first when
  // they don't. It must run before each append, and need may not exceed the chunk itself, since an
  // emptied chunk offers no more than that.
  auto room = [&](std::size_t need) {
    if (sizeof chunk - used >= need) return;
    std::fwrite(chunk, 1, used, stdout);
    used = 0;
  };
  const double* x = matr;
  for (int i = 1; i <= n; i++) {
    room(2);
    chunk[used++] = '\n';
    chunk[used++] = '\n';
    for (int j = 1; j <= m; j++, x++) {
      // The extra byte is for the tab, so one check covers the number and what follows it.
      room(qv::kFormatRoom + 1);
      used += static_cast<std::size_t>(qv::format_g(chunk + used, *x));
      chunk[used++] = '\t';
    }
  }
  // Sends what is still gathered after the last row; with no rows nothing is, and the heading
  // stands alone.
  std::fwrite(chunk, 1, used, stdout);
}

extern "C" int output_matrix_to_file(const double* matr, int n, int m, const char* name) {
  qv::DefaultFpEnv fp_env;
  if (!matr) return qv::fail(0, QV_MSG_PTR("output_matrix_to_file", "matr"));
  // Opened only after the null test, because mode "w" empties an existing file.
  FILE* file = open_file(name, "w");
  if (get_error_flag()) return 0;
  if (std::fprintf(file, "%d %d\n", n, m) < 1) {
    qv::say("\nError in output_matrix_to_file: can't write dim to file %s", name);
    return close_and(file, 0);
  }
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= m; j++) {
      // Six significant digits are kept, so 3.14159265 goes out as 3.14159 and reading the file
      // back gives the rounded value. The space after each element keeps it apart from the next.
      if (std::fprintf(file, "%g ", get_matr(matr, n, m, i, j)) < 1) {
        qv::say("\nError in output_matrix_to_file: can't write matrix [%d,%d] to file %s", i, j, name);
        return close_and(file, 0);
      }
    }
    if (std::fprintf(file, "\n") < 1) {
      qv::say("\nError in output_matrix_to_file: can't write symbol of new line to file %s", name);
      return close_and(file, 0);
    }
  }
  // A buffered write error shows only here; success must mean the data reached the file.
  if (std::fflush(file) != 0 || std::ferror(file)) {
    qv::say("\nError in output_matrix_to_file: can't write data to file %s", name);
    return close_and(file, 0);
  }
  return close_and(file, 1);
}
