// A block copy whose size passes the limit gets the not-enough-memory message with its
// true size in kb: the byte count must not wrap on the way into the message.
#include <gtest/gtest.h>

#include "capture.h"
#include <quorvel/row_ops.h>

namespace {

TEST(SizeLimit, BlockCopyReportsTheTrueSize) {
  // The counts are trusted, so a small source with large counts reaches the request.
  double source[4] = {1, 2, 3, 4};
  struct Case {
    int n2, m2;
    const char* kb;
  };
  const Case cases[] = {
      {536870912, 1, "4.1943e+06"},             // 2^32 bytes: one element past the limit
      {65536, 65536, "3.35544e+07"},            // 2^35 bytes
      {2147483647, 2147483647, "3.60288e+16"},  // 8 * n2 * m2 passes 2^64
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kb);
    double* sub = source;
    EXPECT_EQ(qvtest::capture_stdout([&] { sub = get_sub_matrix(source, c.n2, c.m2, 1, 1, c.n2, c.m2); }),
              "Error in get_sub_matrix: not enough memory for sub matrix (" + std::string(c.kb) + " kb).");
    EXPECT_EQ(sub, nullptr);
  }
}

}  // namespace
