#include <quorvel/console_io.h>

#include <climits>
#include <cstdio>

#include "char_class.h"
#include "fp_env.h"
#include "report.h"
#include "scan_int.h"

namespace {

// One flag and one line buffer per thread: a thread's get_error_flag tells of its own
// last routine, and its read_line text stays until its own next call. The program has one.
thread_local int error_flag = 0;
thread_local char line_buffer[1024];

// Shows the prompt before the program waits, on a terminal as through a pipe.
// A null prompt shows nothing.
void prompt_for(const char* prompt) {
  if (prompt) std::printf("%s", prompt);
  std::fflush(stdout);
}

template <class T>
T input_value(const char* prompt, const char* conversion) {
  qv::DefaultFpEnv fp_env;  // the conversion rounds as the environment says
  error_flag = 0;
  prompt_for(prompt);
  T value = 0;
  if (std::scanf(conversion, &value) < 1) {
    report_error("Error: incorrect input");
    return 0;
  }
  return value;
}

}  // namespace

extern "C" int qv_scan_int(FILE* in, int* value) {
  int c;
  do c = std::getc(in);
  while (qv::is_space(c));
  if (c == EOF) return EOF;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(in);
  }
  if (!qv::is_digit(c)) {
    if (c != EOF) std::ungetc(c, in);
    return 0;
  }
  long long magnitude = 0;
  bool too_large = false;
  for (; qv::is_digit(c); c = std::getc(in)) {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > 1LL + INT_MAX) {
      too_large = true;
      magnitude = 1LL + INT_MAX;  // keep consuming digits, as "%d" does
    }
  }
  if (c != EOF) std::ungetc(c, in);
  long long v = negative ? -magnitude : magnitude;
  if (too_large || v > INT_MAX || v < INT_MIN) return 0;
  *value = static_cast<int>(v);
  return 1;
}

extern "C" void report_error(const char* message) {
  // Set before the message goes out, so that a message handler sees it; a null message
  // is an empty one.
  error_flag = 1;
  qv::say("\n%s", message ? message : "");
}

extern "C" int get_error_flag(void) { return error_flag; }

extern "C" int input_int(const char* prompt) {
  error_flag = 0;
  prompt_for(prompt);
  int value = 0;
  if (qv_scan_int(stdin, &value) < 1) {
    report_error("Error: incorrect input");
    return 0;
  }
  return value;
}

extern "C" float input_float(const char* prompt) { return input_value<float>(prompt, "%f"); }

extern "C" double input_double(const char* prompt) { return input_value<double>(prompt, "%lf"); }

extern "C" FILE* open_file(const char* name, const char* mode) {
  error_flag = 0;
  // No name or no mode opens nothing: the same message as any other file that can't be opened.
  FILE* file = name && mode ? std::fopen(name, mode) : nullptr;
  if (!file) report_error("Error: incorrect file name (file not found)");
  return file;
}

extern "C" void close_file(FILE* file) {
  error_flag = 0;
  if (!file) {
    report_error("Error: file is't open");
    return;
  }
  std::fclose(file);
}

extern "C" char* read_line(int length, FILE* file) {
  error_flag = 0;
  if (!file) return report_error("Error: file is't open, it can't read"), nullptr;
  if (length < 0 || length > 1023) return report_error("Error: incorrect length"), nullptr;
  // A length of 0 or 1 leaves room for the terminator alone: an empty text, nothing read.
  if (length <= 1) {
    line_buffer[0] = '\0';
    return line_buffer;
  }
  if (!std::fgets(line_buffer, length, file)) {
    report_error("Error: can't read file, it can't close");
    return nullptr;
  }
  return line_buffer;
}

extern "C" int skip_bad_char(void) {
  if (!error_flag) return 0;
  std::fflush(stdout);
  std::getc(stdin);
  return error_flag;
}
