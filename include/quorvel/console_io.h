/* Guarded console and file routines and the error flag, one per thread.
   Each routine but report_error, get_error_flag and skip_bad_char clears the flag on
   entry; a failure prints one message through report_error, which sets it. */
#ifndef QUORVEL_CONSOLE_IO_H
#define QUORVEL_CONSOLE_IO_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the error flag to 1 and prints "\n" and the message (none for a null one) on
   stdout, or hands that text to the message handler (messages.h). */
void report_error(const char* message);
/* The error flag: 1 when a guarded routine has failed since it was last cleared, else 0. */
int get_error_flag(void);

/* Print the prompt, then read one value from stdin ("%d", "%f", "%lf").
   The value read; 0 after "Error: incorrect input" (flag set). Nothing is discarded on
   failure. A null prompt shows nothing. input_int also fails, without wrapping, on a number outside the int range. */
int input_int(const char* prompt);
float input_float(const char* prompt);
double input_double(const char* prompt);

/* The opened stream, owned by the caller (close it with close_file); null after
   "Error: incorrect file name (file not found)", also for a null name or mode. */
FILE* open_file(const char* name, const char* mode);
/* Closes the stream; a null stream gives "Error: file is't open". */
void close_file(FILE* file);
/* One line of at most length-1 characters into a buffer owned by read_line, valid until
   the next call; null after its message on a null stream, a length outside 0..1023, or
   when nothing could be read. */
char* read_line(int length, FILE* file);
/* When the flag is set: discards one character of stdin and returns 1; else returns 0. */
int skip_bad_char(void);

#ifdef __cplusplus
}
#endif

#endif
