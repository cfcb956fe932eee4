#include "heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A kept block goes to the next ask that it holds, never to a larger one; small and huge
// blocks are not kept.
TEST(SpareBlock, GoesOnlyToAsksItHolds) {
  constexpr long long least = qv::spare_least, most = qv::spare_most;
  void* kept = qv::take_spare(2 * least, 1);
  ASSERT_NE(kept, nullptr);
  std::memset(kept, 1, 2 * least);
  qv::give_spare(kept, 2 * least, 1);
  void* again = qv::take_spare(least / 8, 8);
  EXPECT_EQ(again, kept) << "a smaller ask takes the kept block";
  qv::give_spare(again, 2 * least, 1);
  void* larger = qv::take_spare(4 * least, 1);
  ASSERT_NE(larger, nullptr);
  std::memset(larger, 1, 4 * least);  // all of it is there (the sanitizers' build would see)
  qv::give_spare(larger, 4 * least, 1);
  void* small = qv::take_spare(least / 2, 1);
  ASSERT_NE(small, nullptr);
  qv::give_spare(small, least / 2, 1);  // freed, not kept: the larger one stays
  EXPECT_EQ(qv::take_spare(4 * least, 1), larger);
  qv::give_spare(larger, 4 * least, 1);
  void* huge = qv::take_spare(most + 1, 1);
  if (huge) {
    qv::give_spare(huge, most + 1, 1);  // freed: the kept one stays
    void* next = qv::take_spare(4 * least, 1);
    EXPECT_EQ(next, larger);
    qv::give_spare(next, 4 * least, 1);
  }
  EXPECT_EQ(qv::take_spare(0, 8), nullptr);
  EXPECT_EQ(qv::take_spare(QV_BLOCK_LIMIT, 2), nullptr);
}

}  // namespace
