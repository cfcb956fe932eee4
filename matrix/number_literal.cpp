// The file reader and the screen writer as fscanf and printf alone would be: the
// reference that the fast number forms are tested and measured against.
#include "number_literal.h"

#include <cstdio>

#include <quorvel/console_io.h>
#include "heap.h"
#include "scan_int.h"

// Returns null when the file, a count or the allocation fails; a bad element still yields the
// matrix, which the caller releases with std::free.
double* qv::input_matrix_from_file_literal(int* n, int* m, const char* name) {
  FILE* file = open_file(name, "r");
  if (get_error_flag()) return nullptr;
  // The chain stops at the first bad count, so m is not read when n fails; each message holds one
  // %s for the name.
  const char* failure = nullptr;
  if (qv_scan_int(file, n) < 1)
    failure = "\nError in input_matrix_from_file: can't read dim-strok from file %s";
  else if (*n <= 0)
    failure = "\nError in input_matrix_from_file: dim-strok<=0 in file %s";
  else if (qv_scan_int(file, m) < 1)
    failure = "\nError in input_matrix_from_file: can't read dim-stolbcov from file %s";
  else if (*m <= 0)
    failure = "\nError in input_matrix_from_file: dim-stolbcov<=0 in file %s";
  if (failure) {
    std::printf(failure, name);
    close_file(file);
    return nullptr;
  }
  // Widened before multiplying: 65536 x 65536 is 4294967296, past the range of int.
  double* matr = static_cast<double*>(qv_zalloc(static_cast<long long>(*n) * *m, sizeof(double)));
  if (!matr) {
    std::printf("\nError in input_matrix_from_file: not enough memory.");
    close_file(file);
    return nullptr;
  }
  for (int i = 1; i <= *n; i++) {
    for (int j = 1; j <= *m; j++) {
      // Row-major from 1-based indices: with m = 3, element (2,1) lands at 3*1+0 = 3.
      if (std::fscanf(file, "%lf", &matr[static_cast<long long>(*m) * (i - 1) + (j - 1)]) < 1) {
        std::printf("\nError in input_matrix_from_file: can't read matrix [%d,%d] from file %s", i, j, name);
        close_file(file);
        return matr;
      }
    }
  }
  close_file(file);
  return matr;
}

void qv::output_matrix_to_screen_literal(const double* matr, int n, int m) {
  std::printf("\nMatrix %dx%d:", n, m);
  for (int i = 1; i <= n; i++) {
    // puts adds its own newline, so two line breaks precede each row; n below 1 prints the header
    // alone.
    std::puts("\n");
    for (int j = 1; j <= m; j++) std::printf("%g\t", matr[static_cast<long long>(m) * (i - 1) + (j - 1)]);
  }
}
