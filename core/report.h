/* The library's message forms, in one place. Messages start with a line break (nearly
   all) and end without one; they go to stdout, or to the caller's handler (messages.h).
   Internal to the library. */
#ifndef QUORVEL_REPORT_H
#define QUORVEL_REPORT_H

#define QV_MSG_PTR(fn, arg) "\nError in " fn ": pointer " arg "=0"
#define QV_MSG_BOUND(fn) "\nError in " fn ": incorrect bound"

namespace qv {

/* One message, formatted as printf would: to the message handler when one is set, else
   printf on stdout. Every library message goes through here. */
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/* Output that an operation is asked for (a prompt, the screen form, a permutation): printf
   on stdout, never to the message handler. */
void print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/* Prints a finished message and yields the operation's failure value, so each argument
   test is one line: if (bad) return qv::fail(failure_value, message); */
template <class T>
inline T fail(T result, const char* msg) {
  say("%s", msg);
  return result;
}

}  // namespace qv

#endif
