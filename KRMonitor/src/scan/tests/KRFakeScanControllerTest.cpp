/*
 * Installs the fake scan controller as the global one, calls it from a worker and from the test's
 * own thread, and checks the recorded methods, arguments and threads, the results set by method
 * name, and that the global is null again once the fake is destroyed.
 */
#include <gtest/gtest.h>

#include <thread>

#include "KrFakeScanController.h"

namespace {

TEST(KRFakeScanController, RecordsCallsArgumentsThreadsAndSetResults) {
  {
    kr::test::KrFakeScanController fake;
    fake.install();
    ASSERT_EQ(g_pScanController, &fake);
    fake.setResult("occurScanError", 0);
    fake.setResult("paperSizeWidth", static_cast<int>(0xC0000001u));
    fake.setResult("checkCanDeviceAdd", 1);

    std::thread::id worker;
    std::thread t([&] {
      worker = std::this_thread::get_id();
      g_pScanController->occurScanError(0xD0040004ul);
    });
    // The join puts the worker's call first in the list and makes worker readable here.
    t.join();
    double w = 5, h = 5;
    EXPECT_EQ(g_pScanController->paperSizeWidth(&w, &h, 99, 16), static_cast<int>(0xC0000001u));
    EXPECT_EQ(w, 0);
    EXPECT_TRUE(g_pScanController->checkCanDeviceAdd());
    EXPECT_FALSE(g_pScanController->isActiveScan());

    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].method, "occurScanError");
    EXPECT_EQ(calls[0].args.at(0).toULongLong(), 0xD0040004ull);
    EXPECT_EQ(calls[0].thread, worker);
    // The two output pointers are not recorded, just the 99 and the 16.
    EXPECT_EQ(calls[1].args, (QVariantList{99, 16}));
    EXPECT_EQ(calls[1].thread, std::this_thread::get_id());
    fake.clear();
    EXPECT_TRUE(fake.calls().empty());
  }
  EXPECT_EQ(g_pScanController, nullptr);
}

}  // namespace
