#include "report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "heap.h"
#include <quorvel/messages.h>

namespace {

std::mutex handler_lock;
quorvel_message_fn handler = nullptr;
void* handler_context = nullptr;

// Room for every message the library forms itself: the names in them are those of files
// it has opened, so shorter than a path can be. Only a caller's text given to
// report_error can be longer; it gets a block of its own.
constexpr std::size_t kRoom = 4096 + 256;

void hand_over(quorvel_message_fn fn, void* context, const char* fmt, va_list ap) {
  char text[kRoom];
  va_list again;
  va_copy(again, ap);
  int length = std::vsnprintf(text, sizeof text, fmt, ap);
  char* whole = nullptr;
  if (length >= 0 && static_cast<std::size_t>(length) >= sizeof text) {
    whole = static_cast<char*>(qv_zalloc(length + 1LL, 1));
    if (whole) std::vsnprintf(whole, length + 1, fmt, again);
  }
  va_end(again);
  // Without a block for a longer text, its first kRoom - 1 bytes are handed over.
  if (length >= 0) fn(whole ? whole : text, context);
  std::free(whole);
}

}  // namespace

extern "C" quorvel_message_fn quorvel_set_message_handler(quorvel_message_fn fn, void* context) {
  std::lock_guard<std::mutex> hold(handler_lock);
  quorvel_message_fn previous = handler;
  handler = fn;
  handler_context = fn ? context : nullptr;
  return previous;
}

void qv::say(const char* fmt, ...) {
  quorvel_message_fn fn;
  void* context;
  {
    // Not held while the handler runs, so that it may change the handler itself.
    std::lock_guard<std::mutex> hold(handler_lock);
    fn = handler;
    context = handler_context;
  }
  va_list ap;
  va_start(ap, fmt);
  if (fn)
    hand_over(fn, context, fmt, ap);
  else
    std::vprintf(fmt, ap);
  va_end(ap);
}

void qv::print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}
