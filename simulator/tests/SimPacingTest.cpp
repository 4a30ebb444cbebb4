// Bulk pacing: transfers take their bytes' time on one shared bus.
#include <gtest/gtest.h>

#include <chrono>

#include "KrTestSandbox.h"
#include "SimPacer.h"
#include "SimTestSupport.h"

using namespace simtest;
using krsim::SimPacer;

TEST(SimPacing, TransfersQueueOnOneBusAtTheRate) {
  SimPacer pacer;
  const auto before = SimPacer::Clock::now();
  const auto unlimited = pacer.reserve(1u << 30);  // unlimited: done at once
  EXPECT_LE(unlimited, SimPacer::Clock::now());

  pacer.setRate(1000);
  const auto first = pacer.reserve(500);  // half a second of bus time
  const auto second = pacer.reserve(250);  // queued behind the first
  EXPECT_GE(first - before, std::chrono::milliseconds(500));
  EXPECT_EQ(second - first, std::chrono::milliseconds(250));
  // Huge transfers at a low rate neither overflow nor go backwards.
  EXPECT_GT(pacer.reserve(UINT64_MAX), second);
}

TEST(SimPacing, RateOptionPacesBulkInData) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--rate", "1M", "--answer", "0x28 in=pattern:512K"}));
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  ASSERT_TRUE(link.request(BULK_OUT, kOut, commandBlock({0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
  const auto start = std::chrono::steady_clock::now();
  auto d = link.request(BULK_IN, kIn, le32(512u << 10));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->payload.size(), 512u << 10);
  // 512 KiB at 1 MiB/s: never sooner than half a second.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}
