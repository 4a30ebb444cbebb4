// The duplex image-data loop against the simulated scanner streaming two
// text pages of the page maker: both faces arrive byte for byte in either
// variant, over chunks smaller and larger than a read, with data-not-enough
// reports and a read-again report on the way; a cover opened in the middle
// of the page fails it with the cover's code and no data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KRDevCtlDuplexRead.h"
#include "KRDevCtlHoda.h"
#include "KRDevCtlPageMaker.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KRUSBSimSupport.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// One streamed page and its expected outcome. The stream and fault texts go unchanged into the
// simulator's script; a result of 0 means both faces must arrive, and another value is the code
// the read must return.
struct SimCase {
  const char* name;
  const char* variant;  // gorsk, pask, pask-eom (EOM completes the page)
  std::string stream;   // the `set stream` line's settings
  std::string fault;    // a `set streamfault` line's settings, or empty
  uint32_t result;
};
void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }

// Any name but "gorsk" starts from the Pask variant, and only "pask-eom" adds the EOM rule. The
// status hook keeps a reference to ctl, so the variant must not be used after ctl is gone.
KRDuplexReadVariant variantNamed(const std::string& name, KRDevCtlHoda& ctl) {
  KRDuplexReadVariant v = name == "gorsk" ? KRDuplexReadVariant::Gorsk() : KRDuplexReadVariant::Pask();
  v.eomCompletesDuplexPage = name == "pask-eom";
  v.readHardwareStatus = [&ctl](bool* adf, bool* dbl) {
    KRHoda_HARDWARE_STATUS s;
    const int rc = ctl.GetHardwareStatus(&s);
    *adf = s.bADFOpen;
    *dbl = s.bDoubleFeed;
    return rc;
  };
  return v;
}

class DuplexReadSim : public ::testing::TestWithParam<SimCase> {};

TEST_P(DuplexReadSim, PageOfTwoTextFacesArrivesWhole) {
  const SimCase& c = GetParam();
  const fs::path dir = kr::test::freshDir("duplex-sim");
  const Bytes frontPage = kr::test::KRDocumentPageJpeg(1240, 1754, 150, 3);  // A4 at 150 dpi
  const Bytes backPage = kr::test::KRDocumentPageJpeg(1240, 1754, 150, 4);
  // With more than 131072 bytes, a face sent at chunk=20000 takes at least seven chunks.
  ASSERT_GT(frontPage.size(), 2u * 65536) << "a face spans several reads";
  kr::test::writeFile(dir / "front.jpg", std::string(frontPage.begin(), frontPage.end()));
  kr::test::writeFile(dir / "back.jpg", std::string(backPage.begin(), backPage.end()));
  std::string script = "set face front jpeg " + (dir / "front.jpg").string() + "\nset face back jpeg " +
                       (dir / "back.jpg").string() + "\nset stream on " + c.stream + "\n";
  if (!c.fault.empty()) script += "set streamfault " + c.fault + "\n";
  kr::test::writeFile(dir / "scanner.script", script);

  // The simulator gets the same value as text and the driver as a number, so a change must be made
  // in both places.
  const uint32_t location = 0x14800000;
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(sim.start("duplex-read", {"--model", "dweftm", "--location", "0x14800000", "--script",
                                        (dir / "scanner.script").string()}));
  kr::test::KrFakeScanController controller;
  controller.install();
  controller.m_ucHardWareType = 1;
  KRUSBDriver usb;
  usb.m_ulLocationID = location;
  usb.m_usProductID = kKRProductIdDweftM;
  ASSERT_EQ(usb.OpenDevice(), 0);
  KRDevCtlHoda ctl;
  ctl.m_pobjKRUSBDriver = &usb;
  ctl.m_bDeviceOpened.store(true);
  // 3 selects both faces; with 1 or 2 the loop would read a single face into the front outputs.
  ctl.GetScanSettings().SCAN_FACE = 3;

  KRHoda_WINDOW_INFO w;
  w.uiXRes = w.uiYRes = 150;
  w.ulWidth = w.ulPaperWidth = 9921;
  w.ulLength = w.ulPaperLength = 14031;
  w.ucImageComposition = 5;
  // Window, paper and scan start come in this order before the first read, and the test stops at
  // the first that fails.
  ASSERT_EQ(ctl.SetWindow(&w, &w), 0);
  ASSERT_EQ(ctl.PaperControl(true), 0);
  ASSERT_EQ(ctl.Scan(kKRHodaFaceBoth), 0);

  char* front = nullptr;
  char* back = nullptr;
  unsigned long frontSize = 0, backSize = 0;
  const int rc = KRDevCtlReadDuplexImageData(ctl, variantNamed(c.variant, ctl), &front, &frontSize, &back, &backSize);
  // An expectation rather than an assertion, so the frees and the detaching below run even after a
  // wrong result. Codes such as 0xD0040005 have the top bit set and are negative as an int, hence
  // the comparison as uint32_t.
  EXPECT_EQ(static_cast<uint32_t>(rc), c.result);
  if (c.result == 0) {
    EXPECT_EQ(Bytes(front, front + frontSize), frontPage);
    EXPECT_EQ(Bytes(back, back + backSize), backPage);
  } else {
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(frontSize + backSize, 0u);
  }
  // The caller owns both blocks; after a failure they are null, which free accepts.
  std::free(front);
  std::free(back);
  // ctl only borrows the driver, so it is detached before the device closes.
  ctl.m_bDeviceOpened.store(false);
  ctl.m_pobjKRUSBDriver = nullptr;
  usb.CloseDevice();
}

// Not every fault ends the page: the readagain cases still expect the whole data, while cover and
// jam expect their codes. Each name becomes part of a test name, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, DuplexReadSim,
    ::testing::Values(SimCase{"gorsk_odd_chunks", "gorsk", "chunk=20000 waits=2", "", 0},
                      SimCase{"pask_odd_chunks", "pask", "chunk=20000 waits=2", "", 0},
                      SimCase{"pask_eom_completes", "pask-eom", "chunk=20000 waits=2", "", 0},
                      SimCase{"gorsk_large_chunks", "gorsk", "chunk=200K waits=1", "", 0},
                      SimCase{"pask_read_again", "pask", "chunk=64K waits=1", "back 2 readagain", 0},
                      SimCase{"gorsk_read_again", "gorsk", "chunk=64K", "front 3 readagain", 0},
                      SimCase{"gorsk_cover_opens", "gorsk", "chunk=64K waits=1", "back 2 cover", 0xD0040005},
                      SimCase{"pask_jam", "pask", "chunk=30000", "front 2 jam", 0xD0040004}),
    [](const ::testing::TestParamInfo<SimCase>& i) { return std::string(i.param.name); });

}  // namespace
