/* The whole library in one include, for C and C++ alike:
     #include <quorvel/quorvel.h>   (with <prefix>/include on the include path)
   or one part of it, as <quorvel/echelon.h>. Only <prefix>/include goes on the path, so
   the library's header names never shadow a program's own. It defines the version
   macros QUORVEL_VERSION_MAJOR, _MINOR, _PATCH and _STRING (<quorvel/version.h>).
   Every function has C linkage, reports a failure by its failure value (nearly always
   after one message on stdout) and throws nothing. Matrices are blocks of doubles from
   the heap, released by their owner with free(). */
#ifndef QUORVEL_QUORVEL_H
#define QUORVEL_QUORVEL_H

/* Layer by layer, bottom up. */
#include <quorvel/version.h>
#include <quorvel/messages.h>
#include <quorvel/threads.h>
#include <quorvel/console_io.h>
#include <quorvel/matrix.h>
#include <quorvel/matrix_io.h>
#include <quorvel/row_ops.h>
#include <quorvel/written.h>
#include <quorvel/echelon.h>
#include <quorvel/arithmetic.h>
#include <quorvel/determinant.h>
#include <quorvel/inverse.h>
#include <quorvel/singular.h>

#endif
