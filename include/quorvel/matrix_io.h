/* Keyboard, file and screen forms of a Matrix.
   File form: the row count, the column count, then the elements in row order, all
   separated by white space; written as "%d %d\n" and rows of "%g " ended by "\n". */
#ifndef QUORVEL_MATRIX_IO_H
#define QUORVEL_MATRIX_IO_H

#ifdef __cplusplus
extern "C" {
#endif

/* Asks for the counts and every element on the console and stores the counts read in
   *n and *m. A new matrix owned by the caller, or, when an element can't be read, the
   partly filled one (also the caller's); null after its message or the console's
   ("pointer n=0" and "pointer m=0" for null count pointers). */
double* input_matrix_from_keyboard(int* n, int* m);
/* Reads a matrix text file; counts as for input_matrix_from_keyboard. A new matrix owned
   by the caller, or the partly filled one; null after its message (a null name gets
   open_file's). */
double* input_matrix_from_file(int* n, int* m, const char* name);
/* Prints "\nMatrix NxM:" and each row after two line breaks, elements as "%g\t". */
void output_matrix_to_screen(const double* matr, int n, int m);
/* Writes the file form, replacing the file: 1; 0 after its message, when anything did not
   reach the file as well. */
int output_matrix_to_file(const double* matr, int n, int m, const char* name);

#ifdef __cplusplus
}
#endif

#endif
