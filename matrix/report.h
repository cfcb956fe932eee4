/* The library's message forms, in one place. Messages go to stdout, start with a line
   break (nearly all) and end without one. Internal to the library. */
#ifndef QUORVEL_REPORT_H
#define QUORVEL_REPORT_H

#define QV_MSG_PTR(fn, arg) "\nError in " fn ": pointer " arg "=0"
#define QV_MSG_BOUND(fn) "\nError in " fn ": incorrect bound"

namespace qv {

/* printf on stdout; all library output goes through here or report_error. */
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/* Prints a finished message and yields the operation's failure value, so each argument
   test is one line: if (bad) return qv::fail(failure_value, message); */
template <class T>
inline T fail(T result, const char* msg) {
  say("%s", msg);
  return result;
}

}  // namespace qv

#endif
