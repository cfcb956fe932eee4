/*
 * Formats a message and its variable arguments onto stdout through vprintf.
 */
#include "report.h"

#include <cstdarg>
#include <cstdio>

void qv::say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}
