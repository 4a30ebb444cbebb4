// The family's base controller against the simulated scanner: Initialize with
// the staged colour profile and gamma tables, then CreateDevice over the real
// transport; the scanner's frame log holds exactly the frames the command set
// prescribes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KRDevCtlHoda.h"
#include "KRDevCtlSimTestSupport.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KRUSBSimSupport.h"
#include "KrBundleCore.h"
#include "KrClock.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

namespace {

using devsimtest::hex;
using devsimtest::simOut;

// The scripted answers are raw bytes, so this test covers both the decoding of each reply and the
// exact frames sent to get it.
TEST(HodaSim, InitializeAndCreateDeviceAgainstTheSimulator) {
  std::vector<uint8_t> inquiry(96, 0);
  // The text lands at byte 8: 8 characters of vendor, 16 of product padded with spaces, then the
  // revision at bytes 32 to 35. Changing the padding would shift the revision that is checked
  // below.
  const std::string identity = "TARVANE Hodanrevix3     0A12";
  std::copy(identity.begin(), identity.end(), inquiry.begin() + 8);
  std::vector<uint8_t> hosei;
  // Fourteen values of four bytes give the 56 (0x38) bytes the read asks for. The digits are read
  // as decimal places, with i counting ten thousands: entry 1, 00 01 12 34, becomes 11234, and
  // entry 13, 00 0D 12 34, becomes 131234.
  for (int i = 0; i < 14; ++i) hosei.insert(hosei.end(), {0x00, static_cast<uint8_t>(i), 0x12, 0x34});
  kr::test::KRUSBSim sim;
  // The fifth CDB byte is the transfer length and has to agree with the data: 0x14 is 20 bytes
  // out, 0x10 is 16, 0x38 is 56 in. In the six-byte offset reply the top bit of 0x85 is the sign,
  // giving -5, and the closing 00 0A gives 10.
  ASSERT_TRUE(sim.start("hoda-create", {"--product", "0x1502", "--location", "0x14600000",
                                        "--answer", "0x12 in=hex:" + hex(inquiry),
                                        "--answer", "0x1d cdb=1d00000014 out=20",
                                        "--answer", "0x1d cdb=1d00000010 out=16",
                                        "--answer", "0x1c cdb=1c00000038 in=hex:" + hex(hosei),
                                        "--answer", "0x1c cdb=1c00000006 in=hex:8503012c000a"}));
  kr::test::KrFakeScanController controller;
  controller.install();
  controller.m_ucHardWareType = 1;
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());

  KRUSBDriver usb;
  usb.m_ulLocationID = 0x14600000;
  usb.m_usProductID = kKRProductIdHodanrevix3M;
  KRDevCtlHoda ctl;
  ASSERT_EQ(ctl.Initialize(&usb), 0);
  EXPECT_NE(ctl.GetDeviceColorWorld(), nullptr);
  const tm today = kr::clock::localNow();
  ASSERT_EQ(ctl.CreateDevice(), 0);
  EXPECT_TRUE(ctl.GetDeviceConnectStatus());
  EXPECT_STREQ(ctl.GetScanSettings().FIRMWARE_REVISION, "0A12");
  EXPECT_EQ(ctl.m_stHoseiParams.slFrontB, 11234);
  EXPECT_EQ(ctl.m_stHoseiParams.slBackG, 131234);
  EXPECT_EQ(ctl.m_stOffset.scOffsetFront, -5);
  EXPECT_EQ(ctl.m_stOffset.uiPositionOffsetBack, 10);

  // Builds a 31-byte command block in hex: 0x43, 18 zero bytes, the CDB at byte 19, then zeros up
  // to 62 digits.
  auto block = [](const std::string& cdb) { return "43" + std::string(36, '0') + cdb + std::string(62 - 38 - cdb.size(), '0'); };
  // tm_year counts from 1900 and tm_mon from 0, so March 2025 is sent as 25 and 3.
  const std::vector<uint8_t> date = {0, static_cast<uint8_t>(today.tm_year % 100), static_cast<uint8_t>(today.tm_mon + 1),
                                     static_cast<uint8_t>(today.tm_mday)};
  // Each 0x1D write carries a 16-character name, space padded; the date write appends its four
  // bytes, making 20. For the correction values and offsets, the name goes out before the 0x1C
  // read that fetches them.
  const std::vector<std::string> expected = {
      block("120000006000"),                                   // INQUIRY
      block("000000000000"),                                   // TEST UNIT READY
      block("1d0000001400"), hex("FIRST READ DATE ") + hex(date),  // the date
      block("1d0000001000"), hex("GET HOSEI PARA  "), block("1c0000003800"),
      block("1d0000001000"), hex("GET OFFSET MAIN "), block("1c0000000600"),
  };
  // The whole list is compared, so an extra, missing or reordered frame fails. It runs before
  // ReleaseDevice to keep the release out of the comparison.
  EXPECT_EQ(simOut(sim), expected);
  EXPECT_EQ(ctl.ReleaseDevice(), 0);
  EXPECT_FALSE(ctl.GetDeviceConnectStatus());
}

// The same start against the simulator's own scanner of the family, with no
// scripted answer: its identity, readiness, date and correction values.
TEST(HodaSim, CreateDeviceAgainstTheBuiltInScanner) {
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(sim.start("hoda-builtin", {"--product", std::to_string(kKRProductIdHodanrevix3M), "--location",
                                         "0x14700000", "--revision", "0B07"}));
  std::string hosei = "set hosei";
  // Yields the same numbers as the byte table in the first test, here given in decimal: 11234 at
  // index 1, 131234 at index 13.
  for (int i = 0; i < 14; ++i) hosei += " " + std::to_string(i * 10000 + 1234);
  ASSERT_TRUE(sim.control(hosei));
  // Must be set before CreateDevice, which reads the values.
  ASSERT_TRUE(sim.control("set offset -5 3 300 10"));
  kr::test::KrFakeScanController controller;
  controller.install();
  controller.m_ucHardWareType = 1;
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());

  KRUSBDriver usb;
  usb.m_ulLocationID = 0x14700000;
  usb.m_usProductID = kKRProductIdHodanrevix3M;
  KRDevCtlHoda ctl;
  ASSERT_EQ(ctl.Initialize(&usb), 0);
  ASSERT_EQ(ctl.CreateDevice(), 0);
  EXPECT_STREQ(ctl.GetScanSettings().FIRMWARE_REVISION, "0B07");
  EXPECT_EQ(ctl.m_stHoseiParams.slFrontB, 11234);
  EXPECT_EQ(ctl.m_stHoseiParams.slBackG, 131234);
  EXPECT_EQ(ctl.m_stOffset.scOffsetFront, -5);
  EXPECT_EQ(ctl.m_stOffset.uiPositionOffsetBack, 10);
  // Every command ended GOOD: no CHECK CONDITION in the scanner's log.
  for (const std::string& line : sim.frameLog()) EXPECT_EQ(line.find("status=0x02"), std::string::npos) << line;
  EXPECT_EQ(ctl.ReleaseDevice(), 0);
}

}  // namespace
