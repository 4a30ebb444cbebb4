// krprobe usb against the real simulated scanner.
#include <gtest/gtest.h>

#include <chrono>

#include "KRUSBSimSupport.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;

std::filesystem::path probe() { return kr::test::binaryDir() / "bin" / "krprobe"; }

TEST(UsbProbe, LockShowsTheNumberingAndTheBusyCode) {
  int status = -1;
  const std::string out = kr::test::runToEnd(probe(), {"usb", "lock"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("device /krusbd.devicelock0."), std::string::npos) << out;
  EXPECT_NE(out.find("interface /krusbd.interfacelock3."), std::string::npos) << out;
  EXPECT_NE(out.find("LockDevice 0x00000000, again 0xe0020002, LockInterface 0x00000000, again 0xe0020002"),
            std::string::npos)
      << out;
}

TEST(UsbProbe, WriteThenReadACommandThroughTheSimulator) {
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(sim.start("probe"));
  int status = -1;
  std::string block = "43";
  for (int i = 1; i < 31; ++i) block += "00";  // TEST UNIT READY
  std::string out = kr::test::runToEnd(probe(), {"usb", "write", block}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("write: rc=0x00000000"), std::string::npos) << out;
  out = kr::test::runToEnd(probe(), {"usb", "read", "--length", "13"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("received 13: 53 00 00 00 00 00 00 00 00 00 00 00 00"), std::string::npos) << out;
  out = kr::test::runToEnd(probe(), {"usb", "open", "--location", "0x14900000"}, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("open: rc=0xf0000001 lastError=0xe00002c0"), std::string::npos) << out;
}

TEST(UsbProbe, WatchReportsArrivalAndRemoval) {
  kr::test::KrTestProcess watcher;
  ASSERT_TRUE(watcher.start(probe(), {"usb", "watch", "--seconds", "20", "--count", "2"}));
  ASSERT_TRUE(kr::test::waitUntil([&] { return watcher.stdoutText().find("watching:") != std::string::npos; }, 10s));
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(sim.start("watched"));
  ASSERT_TRUE(
      kr::test::waitUntil([&] { return watcher.stdoutText().find("connected location=") != std::string::npos; }, 10s));
  sim.stop();
  EXPECT_EQ(watcher.wait(10s), 0);
  const std::string out = watcher.stdoutText();
  EXPECT_NE(out.find("connected location=0x14100000 product=0x"), std::string::npos) << out;
  EXPECT_NE(out.find("disconnected location=0x14100000"), std::string::npos) << out;
}

}  // namespace
