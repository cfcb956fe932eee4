/* The file reader and the screen writer as stdio alone would be, with the same messages:
   the literal forms beside number_scan.cpp and number_format.cpp. Not in the library:
   tests and benchmarks link qv_number_literal. */
#ifndef QUORVEL_NUMBER_LITERAL_H
#define QUORVEL_NUMBER_LITERAL_H

namespace qv {

/* input_matrix_from_file with the counts as qv_scan_int reads them, then one fscanf "%lf"
   per element. */
double* input_matrix_from_file_literal(int* n, int* m, const char* name);

/* output_matrix_to_screen with printf "%g" per element. */
void output_matrix_to_screen_literal(const double* matr, int n, int m);

}  // namespace qv

#endif
