/* Where the library's messages go. By default each one is written to stdout as it is
   formed, which is what the quorvel program shows its user. A library caller may take
   them instead: to silence them, log them, or turn them into its own errors.
   Only messages are handed over (the failures and the notices of every operation, and
   report_error's); what an operation is asked to print (prompts, the screen form of a
   matrix, a permutation) always goes to stdout. */
#ifndef QUORVEL_MESSAGES_H
#define QUORVEL_MESSAGES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one message, formed whole: the very text that would be printed (nearly always
   with a leading line break, never with a trailing one), valid only during the call.
   It runs on the thread that met the failure, before the operation returns its failure
   value. It must return normally, and must not call report_error or any other function
   of the library that may print a message; everything else, quorvel_set_message_handler
   included, it may call. */
typedef void (*quorvel_message_fn)(const char* text, void* context);

/* From now on every message goes to fn(text, context) instead of stdout; a null fn
   restores stdout. Returns the handler in place before, null for stdout (the caller
   keeps its own context). The pair is one setting for the whole process, changed and
   read under a lock: a message that another thread began before the change may still
   reach the previous handler. */
quorvel_message_fn quorvel_set_message_handler(quorvel_message_fn fn, void* context);

#ifdef __cplusplus
}
#endif

#endif
