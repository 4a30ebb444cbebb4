// The Pask controller against the simulated scanner: opened with its staged
// profile, prepared (pre-read mode and the mode pages the family base does not
// send), then one duplex sheet of two text pages loaded, scanned, streamed in
// chunks with data-not-enough reports, measured, and the empty hopper's last
// sheet ejected. Both faces arrive byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KRDevCtlPageMaker.h"
#include "KRDevCtlPask.h"
#include "KRDevCtlSimTestSupport.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KRUSBSimSupport.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using devsimtest::hex;
using devsimtest::simOut;

TEST(PaskSim, DuplexSheetFromPreparationToTheEjectedLastSheet) {
  const fs::path dir = kr::test::freshDir("pask-sim");
  const Bytes frontPage = kr::test::KRDocumentPageJpeg(1240, 1754, 150, 5);  // A4 at 150 dpi
  const Bytes backPage = kr::test::KRDocumentPageJpeg(1240, 1754, 150, 6);
  kr::test::writeFile(dir / "front.jpg", std::string(frontPage.begin(), frontPage.end()));
  kr::test::writeFile(dir / "back.jpg", std::string(backPage.begin(), backPage.end()));
  kr::test::writeFile(dir / "scanner.script", "set face front jpeg " + (dir / "front.jpg").string() +
                                                  "\nset face back jpeg " + (dir / "back.jpg").string() +
                                                  "\nset stream on chunk=20000 waits=2\nset paper 1\n");
  kr::test::KRUSBSim sim;
  // The simulator knows no pre-read command: it takes the 32 bytes as scripted.
  ASSERT_TRUE(sim.start("pask-scan", {"--model", "dweftmi", "--location", "0x14900000", "--revision", "0D11",
                                      "--script", (dir / "scanner.script").string(), "--answer",
                                      "0x1d cdb=1d00000020 out=32"}));
  kr::test::KrFakeScanController controller;
  controller.install();
  controller.m_ucHardWareType = 15;
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());

  KRUSBDriver usb;
  usb.m_ulLocationID = 0x14900000;
  usb.m_usProductID = kKRProductIdDweftMi;
  KRDevCtlPask ctl;
  ctl.SetDeviceType(15);
  ASSERT_EQ(ctl.Initialize(&usb), 0);
  EXPECT_NE(ctl.GetDeviceColorWorld(), nullptr);
  ASSERT_EQ(ctl.CreateDevice(), 0);
  EXPECT_STREQ(ctl.GetScanSettings().FIRMWARE_REVISION, "0D11");

  KR_SCAN_SETTINGS& s = ctl.GetScanSettings();
  s.SCAN_FACE = 3;
  s.SCAN_RES_X = s.SCAN_RES_Y = 150;
  s.PAGES_SIZE_CODE = 1;
  s.COLOR_MODE = 1;
  ASSERT_EQ(ctl.DoCheckPropList(), 0);
  ASSERT_EQ(ctl.ScanPrepare(), 0);
  // The preparation's parameter lists: the pre-read frame of A4 at 150 dpi, the
  // four mode pages and both windows, in order.
  const std::vector<std::string> expected = {
      hex("SET PRE READMODE") + "00960096000026c1000036d005000000",
      "000000003c06000000800000",
      "000000003806890000000000",
      "000000003506008100000000",
      "000000003a06c00000000000",
  };
  std::vector<std::string> out = simOut(sim);
  auto at = out.begin();
  for (const std::string& frame : expected) {
    at = std::find(at, out.end(), frame);
    EXPECT_NE(at, out.end()) << "missing or out of order: " << frame;
  }
  EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                          [](const std::string& f) { return f.rfind("0000000000000040" "0000009600960000", 0) == 0; }))
      << "a SET WINDOW with the front descriptor";

  bool first = true, end = false;
  ASSERT_EQ(ctl.DoLoadPaper(&first, &end), 0);
  EXPECT_FALSE(first);
  ASSERT_EQ(ctl.DoStartScan(), 0);
  char* front = nullptr;
  char* back = nullptr;
  unsigned long frontSize = 0, backSize = 0;
  ASSERT_EQ(ctl.DoGetImageData(&front, &frontSize, &back, &backSize), 0);
  EXPECT_EQ(Bytes(front, front + frontSize), frontPage);
  EXPECT_EQ(Bytes(back, back + backSize), backPage);
  std::free(front);
  std::free(back);
  KR_IMAGEDATA_INFO info = {};
  ASSERT_EQ(ctl.DoAdjustmentAfterPageScan(true, &info), 0);
  EXPECT_EQ(info.ulLength, 1754u) << "the paper length of a fixed size";
  EXPECT_FALSE(ctl.m_bPatchJPEGHeight);

  // The hopper is empty now: the last sheet is ejected and the batch ends.
  ASSERT_EQ(ctl.DoLoadPaper(&first, &end), 0);
  EXPECT_TRUE(end);
  out = simOut(sim);
  const std::string unload = hex(kr::test::commandBlock({0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_NE(std::find(out.begin(), out.end(), unload), out.end()) << "the last sheet is ejected";
  EXPECT_EQ(ctl.ReleaseDevice(), 0);
}

}  // namespace
