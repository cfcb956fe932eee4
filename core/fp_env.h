/* The floating-point environment the library computes in, whatever its caller set:
   SSE rounding to nearest without flush-to-zero or denormals-are-zero, all exceptions
   masked; x87 at 64-bit precision, rounding to nearest (control word 0x37F). A caller
   built with -ffast-math (FTZ and DAZ from start-up), one that called fesetround, or one
   that narrowed the x87 precision would otherwise get other bits, from the arithmetic
   and from the number reading and printing alike.

   Every exported function that computes, reads or writes numbers opens with
     qv::DefaultFpEnv fp_env;
   and so does the body of every thread the library starts. It only reads the two
   control registers when they already hold the default; otherwise it saves the whole
   environment, sets the default and gives the caller's back (flags included) on return.
   Internal. */
#ifndef QUORVEL_FP_ENV_H
#define QUORVEL_FP_ENV_H

#include <cfenv>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace qv {

class DefaultFpEnv {
 public:
#if defined(__x86_64__) || defined(__i386__)
  DefaultFpEnv() {
    unsigned short x87;
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    const unsigned csr = _mm_getcsr();
    changed_ = (csr & kSseControl) != kSseDefault || (x87 & kX87Control) != kX87Default;
    if (changed_) set_default(csr);
  }
  ~DefaultFpEnv() {
    if (changed_) std::fesetenv(&saved_);
  }
#endif
  DefaultFpEnv(const DefaultFpEnv&) = delete;
  DefaultFpEnv& operator=(const DefaultFpEnv&) = delete;

 private:
#if defined(__x86_64__) || defined(__i386__)
  // MXCSR: the bits above the six exception flags (DAZ, masks, rounding, FTZ).
  static constexpr unsigned kSseControl = 0xFFC0, kSseDefault = 0x1F80;
  // x87: masks, precision and rounding; the infinity bit (12) does nothing on x86-64.
  static constexpr unsigned short kX87Control = 0x0F3F, kX87Default = 0x033F, kX87Word = 0x037F;

  __attribute__((noinline, cold)) void set_default(unsigned csr) {
    std::fegetenv(&saved_);
    _mm_setcsr((csr & ~kSseControl) | kSseDefault);
    __asm__ volatile("fldcw %0" : : "m"(kX87Word));
  }

  std::fenv_t saved_;
  bool changed_;
#endif
};

}  // namespace qv

#endif
