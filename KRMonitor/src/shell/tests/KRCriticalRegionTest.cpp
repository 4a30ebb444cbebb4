// Critical regions by handle: recursive for their holder, exclusive across threads.
#include <gtest/gtest.h>

#include <thread>

#include "KRCriticalRegion.h"

TEST(KRCriticalRegion, HandlesAreDistinctNonZeroAndDeletedOnce) {
  const uint32_t a = KRCreateCriticalRegion(), b = KRCreateCriticalRegion();
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(KRDeleteCriticalRegion(a), 0);
  // Once deleted, a handle is refused with -50 by delete, enter, exit and try alike, the same
  // result that handle 0 gets below.
  EXPECT_EQ(KRDeleteCriticalRegion(a), -50);
  EXPECT_EQ(KREnterCriticalRegion(a), -50);
  EXPECT_EQ(KRExitCriticalRegion(a), -50);
  EXPECT_EQ(KRTryEnterCriticalRegion(a), -50);
  EXPECT_NE(KRCreateCriticalRegion(), a);  // never reused
  EXPECT_EQ(KRDeleteCriticalRegion(b), 0);
  EXPECT_EQ(KREnterCriticalRegion(0), -50);
}

TEST(KRCriticalRegion, TheHolderEntersAgainAndOtherThreadsWaitUntilItLeaves) {
  const uint32_t r = KRCreateCriticalRegion();
  ASSERT_EQ(KREnterCriticalRegion(r), 0);
  ASSERT_EQ(KREnterCriticalRegion(r), 0);  // recursive
  int other = -2;
  // The try needs its own thread, since the holder may re-enter. join() ends it before other is
  // read; 1 means held elsewhere, and -2 is neither expected result.
  std::thread([&] { other = KRTryEnterCriticalRegion(r); }).join();
  EXPECT_EQ(other, 1);
  EXPECT_EQ(KRExitCriticalRegion(r), 0);
  std::thread([&] { other = KRTryEnterCriticalRegion(r); }).join();
  EXPECT_EQ(other, 1);  // still held once
  EXPECT_EQ(KRExitCriticalRegion(r), 0);
  // Two enters took two exits, so this try gets in; the thread that entered must also leave,
  // before the region is deleted.
  std::thread([&] {
    other = KRTryEnterCriticalRegion(r);
    if (other == 0) KRExitCriticalRegion(r);
  }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(KRDeleteCriticalRegion(r), 0);
}
