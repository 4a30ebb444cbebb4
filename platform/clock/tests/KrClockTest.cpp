/*
 * Checks the real clock's order and the fake clock's arithmetic through current().
 */
#include <gtest/gtest.h>

#include "KrClock.h"

using namespace kr::clock;

TEST(KrClock, RealMonotonicNeverGoesBack) {
  install(nullptr);
  uint64_t a = current().monotonicMicros();
  uint64_t b = current().monotonicMicros();
  EXPECT_LE(a, b);
  EXPECT_GT(current().wallNow().tv_sec, 1600000000);
}

TEST(KrClock, FakeClockDrivesLocalTimeAndTicks) {
  KrFakeClock fake(1000, 2000000);  // 2 s since start
  install(&fake);
  EXPECT_EQ(tickCount(), 120u);
  fake.advanceMicros(1500000);  // crosses a wall second boundary twice with the carry
  fake.advanceMicros(600000);
  EXPECT_EQ(current().monotonicMicros(), 4100000u);
  // 1.5 s plus 0.6 s makes 2.1 s, so the wall time goes from 1000 s to 1002 s and 100000000 ns.
  EXPECT_EQ(current().wallNow().tv_sec, 1002);
  EXPECT_EQ(current().wallNow().tv_nsec, 100000000L);
  time_t t = 1002;
  struct tm expect {};
  localtime_r(&t, &expect);
  struct tm got = localNow();
  EXPECT_EQ(got.tm_sec, expect.tm_sec);
  EXPECT_EQ(got.tm_year, expect.tm_year);
  // The fake lives on this test's stack, so it must be uninstalled before the scope ends.
  install(nullptr);
  EXPECT_NE(&current(), static_cast<const KrClock*>(&fake));
}
