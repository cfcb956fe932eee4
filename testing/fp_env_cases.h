// The library's numbers under a caller's floating-point environment: operations that
// compute, read or write numbers, on inputs whose bits depend on the rounding mode, on
// flush-to-zero and denormals-are-zero, or on the x87 precision.
#ifndef QUORVEL_TESTING_FP_ENV_CASES_H
#define QUORVEL_TESTING_FP_ENV_CASES_H

#include <string>
#include <vector>

namespace qvtest {

// The control state a caller can change: MXCSR's control bits, the x87 control word and
// the rounding mode fegetround reports.
struct FpControl {
  unsigned mxcsr;
  unsigned short x87;
  int rounding;
  bool operator==(const FpControl& o) const { return mxcsr == o.mxcsr && x87 == o.x87 && rounding == o.rounding; }
};
FpControl fp_control();
// Sets MXCSR's control bits and the x87 control word (and so the rounding mode).
void set_fp_control(unsigned mxcsr, unsigned short x87);
// The default: round to nearest, no FTZ or DAZ, x87 at 64-bit precision.
void set_default_fp_control();

// One line per operation, "name: result", each element as the 16 hex digits of its bits.
// An operation that leaves the environment other than it found it gets
// " (environment changed)" appended.
std::vector<std::string> fp_env_results();

// Lines of fp_env_results whose results are known apart from the library: the worked
// examples (the reduction of the rows 49 1 and -1 0 into the subnormals, determinants
// and an inverse of small integer matrices) and exact ranks. They hold in every
// environment.
std::vector<std::string> worked_example_results();

}  // namespace qvtest

#endif
