/* The whole library in one include, for C and C++ alike:
     #include <quorvel/quorvel.h>   (with <prefix>/include on the include path)
   The headers sit side by side and include each other by plain name, so each can also
   be included alone ("echelon.h") with <prefix>/include/quorvel on the path.
   Every function has C linkage, reports a failure by its failure value (nearly always
   after one message on stdout) and throws nothing. Matrices are blocks of doubles from
   the heap, released by their owner with free(). */
#ifndef QUORVEL_QUORVEL_H
#define QUORVEL_QUORVEL_H

#include "console_io.h"
#include "matrix.h"
#include "matrix_io.h"
#include "row_ops.h"
#include "echelon.h"
#include "arithmetic.h"
#include "determinant.h"
#include "inverse.h"

#endif
