/* Narrowing doubles that are small integers to 1, 2 or 4 bytes, and the float rank's
   safety copy: what matrix_quorvel keeps of its input before its passes, so that it can
   give the exact rank of that input where they overflow. Internal. */
#ifndef QUORVEL_KEPT_INPUT_H
#define QUORVEL_KEPT_INPUT_H

#ifdef __cplusplus
extern "C" {
#endif

/* The least width (1, 2 or 4) whose integers hold every element of a exactly, -0.0
   excepted; 8 when none does. */
int qv_exact_width(const double* a, long long count);
/* a's elements in that width, into out (count * width bytes). */
void qv_exact_narrow(const double* a, long long count, int width, void* out);

#ifdef __cplusplus
}

#include "heap.h"

namespace qv {

/* Taken before the passes change the matrix: a copy of the input in integers where it
   allows (1, 2 or 4 bytes an element), else in doubles; but large input of doubles is
   not copied: its exact rank is taken at once, which keeps the peak at the residues
   beside the matrix. */
class KeptInput {
 public:
  KeptInput(const double* matr, int n, int m);
  /* The exact rank of the input as it was; -1 when the input was not finite, -2 when
     its copy or working storage could not be had. */
  int exact_rank() const;

 private:
  int n_, m_;
  Block<unsigned char> copy_;
  int width_ = 0;
  int rank_ = -1;         // taken already
  bool refused_ = false;  // the heap denied the copy of finite input
};

}  // namespace qv
#endif

#endif
