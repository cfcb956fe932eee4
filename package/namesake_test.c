/* A program with its own functions named as the library's, linked to the shared library:
   its calls go to its own, and the library's calls between its own functions stay inside
   the library, so what the library does and prints is unchanged. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quorvel/quorvel.h>

static int namesakes_called = 0;

/* Each would change the result of the operation that uses it inside the library. */
void report_error(const char* message) {
  (void)message;
  namesakes_called++;
}
FILE* open_file(const char* name, const char* mode) {
  (void)name, (void)mode;
  namesakes_called++;
  return NULL;
}
int get_nz(const double* matr, int n, int m, int i) {
  (void)matr, (void)n, (void)i;
  namesakes_called++;
  return m + 1;
}
double* get_sub_matrix(const double* matr, int n, int m, int i, int j, int n2, int m2) {
  (void)matr, (void)n, (void)m, (void)i, (void)j, (void)n2, (void)m2;
  namesakes_called++;
  return NULL;
}
double matrix_det(const double* matr, int n, int m) {
  (void)matr, (void)n, (void)m;
  namesakes_called++;
  return 0.0;
}

static char messages[512];
static void collect(const char* text, void* context) {
  (void)context;
  strncat(messages, text, sizeof messages - strlen(messages) - 1);
}

static int failures = 0;
static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "namesake test: %s\n", what);
    failures++;
  }
}

int main(void) {
  quorvel_set_message_handler(collect, NULL);

  /* The program's own call reaches its own function. */
  report_error("own");
  expect(namesakes_called == 1 && get_error_flag() == 0, "the program's report_error is not its own");
  namesakes_called = 0;

  int n = 0, m = 0;
  double* none = input_matrix_from_file(&n, &m, "/nonexistent/quorvel/m.txt");
  expect(!none && get_error_flag() == 1, "the file reader did not fail through the library's own routines");
  expect(strcmp(messages, "\nError: incorrect file name (file not found)") == 0, "the file reader's message changed");

  /* Rows in reverse order of their leading columns: the sort exchanges rows. */
  double rows[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  expect(matrix_quorvel(rows, 3, 3) == 3, "the rank changed");

  double regular[4] = {2, 1, 1, 1};
  double* inverse = matrix_obr(regular, 2, 2);
  expect(inverse && inverse[0] == 1 && inverse[1] == -1 && inverse[2] == -1 && inverse[3] == 2, "the inverse changed");
  free(inverse);

  expect(namesakes_called == 0, "the library called the program's functions");
  expect(strcmp(messages, "\nError: incorrect file name (file not found)") == 0, "the library printed more");
  return failures != 0;
}
