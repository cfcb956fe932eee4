// Whatever rounding mode, flush-to-zero setting or x87 precision the caller set, the
// library gives the bits of the default environment, and the caller's environment back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>

#include "fp_env_cases.h"

namespace {

void expect_same(const std::vector<std::string>& got, const std::vector<std::string>& expected,
                 const std::string& caller) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 0; k < got.size(); k++) EXPECT_EQ(got[k], expected[k]) << caller;
}

struct CallerEnv {
  const char* name;
  unsigned mxcsr;      // SSE control bits
  unsigned short x87;  // x87 control word
};

// Rounding in MXCSR bits 13-14 and x87 bits 10-11; FTZ is bit 15, DAZ bit 6; x87
// precision in bits 8-9 (2: double, 0: single).
const CallerEnv kCallers[] = {
    {"rounding upward", 0x1F80 | 0x4000, 0x037F | 0x0800},
    {"rounding downward", 0x1F80 | 0x2000, 0x037F | 0x0400},
    {"rounding toward zero", 0x1F80 | 0x6000, 0x037F | 0x0C00},
    {"flush-to-zero and denormals-are-zero", 0x1F80 | 0x8040, 0x037F},
    {"x87 at double precision", 0x1F80, 0x027F},
    {"x87 at single precision", 0x1F80, 0x007F},
    {"everything at once", 0x1F80 | 0x8040 | 0x4000, 0x027F | 0x0800},
    {"exceptions unmasked", 0x1F80 & ~0x0200u, 0x037F & ~0x0008u},  // divide by zero and overflow
};

TEST(FpEnv, WorkedExamplesKeepTheirBits) {
  std::vector<std::string> all = qvtest::fp_env_results();
  for (const std::string& expected : qvtest::worked_example_results())
    EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end()) << expected;
}

TEST(FpEnv, EveryCallerGetsTheDefaultBitsAndItsOwnEnvironmentBack) {
  const std::vector<std::string> expected = qvtest::fp_env_results();
  for (const CallerEnv& caller : kCallers) {
    qvtest::set_fp_control(caller.mxcsr, caller.x87);
    const qvtest::FpControl before = qvtest::fp_control();
    std::vector<std::string> got = qvtest::fp_env_results();
    const qvtest::FpControl after = qvtest::fp_control();
    qvtest::set_default_fp_control();
    expect_same(got, expected, caller.name);
    EXPECT_TRUE(after == before) << caller.name;
  }
}

// fesetround is how a C caller changes the rounding: it sets both units at once.
TEST(FpEnv, AfterFesetround) {
  const std::vector<std::string> expected = qvtest::fp_env_results();
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    std::vector<std::string> got = qvtest::fp_env_results();
    EXPECT_EQ(std::fegetround(), mode);
    std::fesetround(FE_TONEAREST);
    expect_same(got, expected, "fesetround " + std::to_string(mode));
  }
}

}  // namespace
