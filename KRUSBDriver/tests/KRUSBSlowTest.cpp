// The transfer time-outs at their real values (labelled slow): a pipe that
// sends no data makes a read give up after 20 s for hardware type 16 and
// after 60 s for type 40; both reads run at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KRDevErrorCodes.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KRUSBSimSupport.h"
#include "KrFakeScanController.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SlowTimeOuts, RealValuesByHardwareTypeConcurrently) {
  kr::test::KrFakeScanController controller;
  controller.install();
  kr::test::KRUSBSim a, b;
  ASSERT_TRUE(a.start("type16", {"--location", "0x14100000"}));
  ASSERT_TRUE(b.start("type40", {"--location", "0x14200000"}));
  ASSERT_TRUE(a.control("withhold in"));
  ASSERT_TRUE(b.control("withhold in"));
  KRUSBDriver ta, tb;
  ta.m_ulLocationID = 0x14100000;
  tb.m_ulLocationID = 0x14200000;
  ASSERT_EQ(ta.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV), 0);
  ASSERT_EQ(tb.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV), 0);

  struct Result {
    int rc = -1;
    uint32_t lastError = 0;
    Clock::duration took{};
  };
  auto read = [](KRUSBDriver& t, Result& r) {
    uint8_t buf[13];
    unsigned long got = 0;
    const auto start = Clock::now();
    r.rc = t.RawReadData(buf, sizeof buf, &got);
    r.took = Clock::now() - start;
    r.lastError = t.m_ulLastError;
  };
  Result ra, rb;
  // The hardware type is read when a transfer starts: type 16 for the first
  // read, then, once its request has reached the device, type 40 for the second.
  controller.m_ucHardWareType = 16;
  std::thread first([&] { read(ta, ra); });
  ASSERT_TRUE(a.waitForLogLine({"rx ", "BULK_IN", "want=13"}, 5s));
  std::atomic_ref<uint8_t>(controller.m_ucHardWareType).store(40);  // read by the first read's thread
  std::thread second([&] { read(tb, rb); });
  first.join();
  second.join();

  EXPECT_EQ(ra.rc, static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(ra.lastError, kKRUSBErrTransactionTimeout);
  EXPECT_GE(ra.took, 20s);
  EXPECT_LT(ra.took, 23s);
  EXPECT_EQ(rb.rc, static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(rb.lastError, kKRUSBErrTransactionTimeout);
  EXPECT_GE(rb.took, 60s);
  EXPECT_LT(rb.took, 63s);
}

}  // namespace
