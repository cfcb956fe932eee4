// A caller built and linked with -ffast-math: its start-up code sets flush-to-zero and
// denormals-are-zero. The library must still give the default environment's bits (the
// worked examples among them) and leave the caller's setting as it was.
#include <xmmintrin.h>

#include <algorithm>
#include <cstdio>

#include "fp_env_cases.h"

int main() {
  const unsigned ftz_daz = 0x8040;
  if ((_mm_getcsr() & ftz_daz) != ftz_daz) {
    std::fprintf(stderr, "not built as a -ffast-math caller: MXCSR %#x\n", _mm_getcsr());
    return 1;
  }
  const qvtest::FpControl before = qvtest::fp_control();
  const std::vector<std::string> got = qvtest::fp_env_results();
  const bool kept = qvtest::fp_control() == before;
  qvtest::set_default_fp_control();
  const std::vector<std::string> expected = qvtest::fp_env_results();
  int failures = !kept;
  if (!kept) std::fprintf(stderr, "the caller's environment was changed\n");
  for (std::size_t k = 0; k < expected.size(); k++) {
    if (got[k] == expected[k]) continue;
    failures++;
    std::fprintf(stderr, "under -ffast-math: %s\n          default: %s\n", got[k].c_str(), expected[k].c_str());
  }
  for (const std::string& line : qvtest::worked_example_results()) {
    if (std::find(got.begin(), got.end(), line) != got.end()) continue;
    failures++;
    std::fprintf(stderr, "worked example not matched: %s\n", line.c_str());
  }
  std::printf("%zu operations compared, %d failures\n", expected.size(), failures);
  return failures != 0;
}
