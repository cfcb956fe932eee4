/* How many threads the library's operations may use. */
#ifndef QUORVEL_THREADS_H
#define QUORVEL_THREADS_H

#ifdef __cplusplus
extern "C" {
#endif

/* How many threads the library may use: count >= 1 sets that many (1: all its work on
   the calling thread), 0 the default: the environment variable QUORVEL_THREADS when it
   holds a positive decimal integer (digits alone), else the machine's cores; any other
   value of the variable is ignored. At most 64 are used.
   Returns the count now in effect; -1 after its message for a negative count. Safe to
   call at any time from any thread; a call in progress keeps the count it began with.
   Results are the same for every count. */
int quorvel_set_threads(int count);

#ifdef __cplusplus
}
#endif

#endif
