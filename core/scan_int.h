/* Reads a decimal int as fscanf "%d" does (white space, sign, digits; the first other
   character stays in the stream), but a number outside the int range fails instead of
   wrapping. Returns 1 when *value was stored, 0 when no int was there, EOF when the input
   ended before one. Internal. */
#ifndef QUORVEL_SCAN_INT_H
#define QUORVEL_SCAN_INT_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

int qv_scan_int(FILE* in, int* value);

#ifdef __cplusplus
}
#endif

#endif
