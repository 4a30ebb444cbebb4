// The network controller's scanning hooks with a recording framework: the
// parameter record and window descriptor of setParams byte for byte (JPEG
// quality from a private Info.plist), the page-size record, batch mode, the
// image data of a page (separate reads and mutual transfer, framework
// buffers copied and handed back, nothing kept on failure), the paper path
// after a page and cancelling.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KRAppGlobals.h"
#include "KRDevCtlYumboWifi.h"
#include "KRDevCtlPageMaker.h"
#include "KRDevCtlYumboWifiTestSupport.h"
#include "KRDevErrorCodes.h"
#include "KrBundleCore.h"
#include "KRTraceRing.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace yumbotest;

std::string hex(const uint8_t* data, size_t size) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", data[i]);
    out += b;
  }
  return out;
}
std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A bundle whose Info.plist holds these integer keys (none at all with `withInfoPlist` false).
void useBundle(const std::map<std::string, int>& keys, bool withInfoPlist = true) {
  const fs::path app = kr::test::freshDir("bundle") / "Korrivan Manager Mavlorin Edition.app";
  fs::create_directories(app / "Contents");
  if (withInfoPlist) {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>\n<key>CFBundleIdentifier</key><string>test.bundle</string>\n";
    for (const auto& [key, value] : keys)
      plist += "<key>" + key + "</key><integer>" + std::to_string(value) + "</integer>\n";
    plist += "</dict></plist>\n";
    kr::test::writeFile(app / "Contents" / "Info.plist", plist);
  }
  kr::bundle::setMainBundlePath(app.string());
}

void noEvent(const KrSvcPCWIFIScannerInfo&, int32_t) {}

class YumboWifiScan : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLog();  // the trace lines go to a ring of the sandbox
    sc.install();
    auto fw = std::make_unique<RecordingFrmwk>();
    frmwk = fw.get();
    frmwk->always("inquiry", {0, 0, inquiryReply()});
    frmwk->always("requestSense", {0, 0, senseReply(0)});
    ctl = std::make_unique<KRDevCtlYumboWifi>(std::move(fw));
    const std::string password = "pw";
    ASSERT_EQ(ctl->CreateDevice(foundScanner(), &password, 30, noEvent), 0);
    frmwk->clear();
  }
  void TearDown() override {
    if (ctl && ctl->GetDeviceConnectStatus()) ctl->ReleaseDevice(false);
    ctl.reset();
    TerminateLog();
    kr::bundle::setMainBundlePath("");
  }
  KR_SCAN_SETTINGS& settings() { return ctl->GetScanSettings(); }

  WifiScanController sc;
  RecordingFrmwk* frmwk = nullptr;
  std::unique_ptr<KRDevCtlYumboWifi> ctl;
};

// ----- setParams ------------------------------------------------------------------------------------

struct WindowCase {
  const char* name;
  uint16_t dpi;  // both resolutions of the settings and of the front window
  uint8_t resoMode;
  uint32_t code;
  uint8_t mixed;
  std::map<std::string, int> keys;
  bool withInfoPlist;
  const char* params;
  const char* descriptor;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class YumboWifiWindow : public YumboWifiScan, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(YumboWifiWindow, TheParameterRecordAndTheDescriptorGoOutByteForByte) {
  const WindowCase& c = GetParam();
  useBundle(c.keys, c.withInfoPlist);
  settings().SCAN_RES_X = settings().SCAN_RES_Y = c.dpi;
  settings().RESO_MODE = c.resoMode;
  settings().PAGES_SIZE_CODE = c.code;
  settings().MIXEDPAPERSIZE_SUPPORT = c.mixed;
  KRHoda_WINDOW_INFO front{};
  front.uiXRes = front.uiYRes = c.dpi;
  front.ulWidth = 10200;
  front.ulLength = 13200;
  KRHoda_WINDOW_INFO back = front;
  back.ulWidth = 1;  // the back window is not used
  ASSERT_EQ(ctl->SetWindow(&front, &back), 0);
  ASSERT_EQ(frmwk->count("setParams"), 1u);
  const Call call = frmwk->callsOf("setParams").at(0);
  EXPECT_EQ(call.args, std::vector<int64_t>{80});
  ASSERT_EQ(call.bytes.size(), 80u);
  EXPECT_EQ(hex(call.bytes.data(), 32), c.params);
  EXPECT_EQ(hex(call.bytes.data() + 32, 48), c.descriptor);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YumboWifiWindow,
    ::testing::Values(
        WindowCase{"At150dpiTheDefaultQuality", 150, 0, 1, 0, {}, true,
                   "00 03 00 00 88 00 c1 80 80 80 80 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 96 00 96 00 05 81 05 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"At200dpiAutomaticSizeDoubleFeedCheck", 200, 0, 53, 2, {{"JepgQuality200", 7}}, true,
                   "00 03 00 01 d0 00 c1 80 80 80 80 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 c8 00 c8 00 05 81 07 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"At200dpiAZeroKeyTakesTheDefault", 200, 0, 1, 0, {{"JepgQuality200", 0}}, true,
                   "00 03 00 00 88 00 c1 80 80 80 80 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 c8 00 c8 00 05 81 05 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"At300dpiWithoutKeyLongAutomaticSize", 300, 0, 32769, 1, {}, true,
                   "00 03 01 01 00 00 c1 80 80 80 90 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 2c 01 2c 01 05 81 00 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"At300dpiWithKeyCard", 300, 0, 32822, 0, {{"JepgQuality300", 3}}, true,
                   "00 03 00 01 88 00 c1 80 80 80 80 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 2c 01 2c 01 05 81 03 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"At600dpiLongPage", 600, 0, 32771, 0, {}, true,
                   "00 03 01 01 88 00 c1 80 80 80 80 80 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 58 02 58 02 05 81 0a 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"At600dpiA4WithKey", 600, 0, 1, 0, {{"JepgQuality600", 12}}, true,
                   "00 03 00 00 88 00 c1 80 80 80 80 80 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 58 02 58 02 05 81 0c 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"At400dpiAnUnlistedResolution", 400, 0, 1, 0, {{"JepgQualityAuto", 9}, {"JepgQuality150", 4}}, true,
                   "00 03 00 00 88 00 c1 80 80 80 90 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 96 00 96 00 05 81 09 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"AutomaticResolutionWithoutKey", 300, 1, 1, 0, {{"JepgQuality300", 3}}, true,
                   "00 03 00 00 88 00 c1 80 80 80 90 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 2c 01 2c 01 05 81 00 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"AutomaticResolutionWithKey", 300, 1, 1, 0, {{"JepgQualityAuto", 6}}, true,
                   "00 03 00 00 88 00 c1 80 80 80 80 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 2c 01 2c 01 05 81 06 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"AnotherResolutionMode", 300, 2, 1, 0, {{"JepgQualityAuto", 6}}, true,
                   "00 03 00 00 88 00 c1 80 80 80 90 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 2c 01 2c 01 05 81 06 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"AKeyIsTakenAsOneByte", 150, 0, 1, 0, {{"JepgQuality150", 268}}, true,
                   "00 03 00 00 88 00 c1 80 80 80 80 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 96 00 96 00 05 81 0c 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WindowCase{"NoInfoPlist", 600, 0, 1, 0, {}, false,
                   "00 03 00 00 88 00 c1 80 80 80 80 80 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30",
                   "00 10 58 02 58 02 05 81 0a 00 d8 27 00 00 90 33 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}),
    [](const ::testing::TestParamInfo<WindowCase>& i) { return std::string(i.param.name); });

TEST_F(YumboWifiScan, AFailedSetParamsRecordsTheStatusAndReturnsTheFrameworksResult) {
  useBundle({});
  frmwk->next("setParams", {KRSVCPCWIFI_ERR_SCANNER_STATUS, 2});
  KRHoda_WINDOW_INFO front{};
  EXPECT_EQ(ctl->SetWindow(&front, nullptr), KRSVCPCWIFI_ERR_SCANNER_STATUS);
  EXPECT_EQ(ctl->m_ucLastStatus, 2);
}

// ----- the page-size record ---------------------------------------------------------------------------

TEST_F(YumboWifiScan, ThePageSizeRecordCarriesTheResolutionsAndThePageFrame) {
  struct Case {
    uint32_t code;
    double customWidth, customLength;  // inches
    const char* record;
  };
  const Case cases[] = {
      {1, 0, 0, "2c 01 c8 00 c1 26 00 00 d0 36 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {7, 0, 0, "2c 01 c8 00 9f 17 00 00 96 21 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {52, 0, 0, "2c 01 c8 00 74 12 00 00 50 1b 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {32769, 0, 0, "2c 01 c8 00 d0 28 00 00 dc 44 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {32771, 0, 0, "2c 01 c8 00 d0 28 00 00 d0 a1 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {32822, 0, 0, "2c 01 c8 00 d0 28 00 00 9c 10 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      // Custom sizes in 1/1200 inch, cut toward zero: 8.5 in and 3.0004 in (3600.48).
      {32770, 8.5, 3.0004, "2c 01 c8 00 d8 27 00 00 10 0e 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  settings().SCAN_RES_X = 300;
  settings().SCAN_RES_Y = 200;
  for (const Case& c : cases) {
    frmwk->clear();
    settings().PAGES_SIZE_CODE = c.code;
    settings().CUST_PAGE_WIDTH = c.customWidth;
    settings().CUST_PAGE_LENGTH = c.customLength;
    ASSERT_EQ(ctl->DoScanModeSetting(), 0) << c.code;
    ASSERT_EQ(frmwk->count("setPreReadMode"), 1u) << c.code;
    EXPECT_EQ(hex(frmwk->callsOf("setPreReadMode").at(0).bytes), c.record) << c.code;
  }
  for (uint32_t unknown : {6u, 0u, 32772u}) {
    frmwk->clear();
    settings().PAGES_SIZE_CODE = unknown;
    EXPECT_EQ(static_cast<uint32_t>(ctl->DoScanModeSetting()), kKRDevErrPageSize) << unknown;
    EXPECT_TRUE(frmwk->calls().empty()) << unknown;
  }
  settings().PAGES_SIZE_CODE = 1;
  frmwk->next("setPreReadMode", {KRSVCPCWIFI_ERR_SCANNER_STATUS, 8});
  EXPECT_EQ(ctl->DoSetPreReadMode(), KRSVCPCWIFI_ERR_SCANNER_STATUS);
  EXPECT_EQ(ctl->m_ucLastStatus, 8);
}

// ----- batch mode --------------------------------------------------------------------------------------

TEST_F(YumboWifiScan, BatchModeSendsEachChangeOnce) {
  EXPECT_EQ(ctl->DoBatch(true), 0);
  EXPECT_EQ(ctl->DoBatch(true), 0);
  EXPECT_EQ(frmwk->count("startJob"), 1u);
  EXPECT_TRUE(ctl->GetBatchMode());
  ctl->m_bForceBatch = true;  // not consulted on the network
  EXPECT_EQ(ctl->DoBatch(true), 0);
  ctl->m_bForceBatch = false;
  EXPECT_EQ(frmwk->count("startJob"), 1u);

  frmwk->next("endJob", {KRSVCPCWIFI_ERR_CONNECTION_LOST});
  EXPECT_EQ(ctl->DoBatch(false), KRSVCPCWIFI_ERR_CONNECTION_LOST);
  EXPECT_TRUE(ctl->GetBatchMode()) << "a failed call leaves the mode";
  // Accepted, but the scanner reports a status.
  frmwk->next("endJob", {0, 8});
  EXPECT_EQ(static_cast<uint32_t>(ctl->DoBatch(false)), kKRDevErrNotGoodStatus);
  EXPECT_FALSE(ctl->GetBatchMode());
  EXPECT_EQ(ctl->DoBatch(false), 0);
  EXPECT_EQ(frmwk->count("endJob"), 2u);
}

// ----- image data -----------------------------------------------------------------------------------------

struct FetchCase {
  const char* name;
  uint8_t face;
  uint16_t resX, resY;
  uint32_t code;
  Bytes frontFace, backFace;  // what the scanner gives
  std::vector<std::string> calls;
  Bytes front, back;  // what the hook hands out
  uint32_t result = 0;
};

void PrintTo(const FetchCase& c, std::ostream* os) { *os << c.name; }

class YumboWifiFetch : public YumboWifiScan, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(YumboWifiFetch, FacesAreCopiedOutAndEveryFrameworkBufferHandedBack) {
  const FetchCase& c = GetParam();
  settings().SCAN_FACE = c.face;
  settings().SCAN_RES_X = c.resX;
  settings().SCAN_RES_Y = c.resY;
  settings().PAGES_SIZE_CODE = c.code;
  frmwk->next("getImageDataForMutualTransfer", {0, 0, c.frontFace, c.backFace});
  frmwk->next("getImageData", {0, 0, c.frontFace});
  frmwk->next("getImageData", {0, 0, c.backFace});
  char* front = nullptr;
  char* back = nullptr;
  unsigned long frontSize = 0, backSize = 0;
  EXPECT_EQ(static_cast<uint32_t>(ctl->DoGetImageData(&front, &frontSize, &back, &backSize)), c.result);
  std::vector<std::string> calls;
  for (const Call& call : frmwk->calls()) {
    std::string name = call.name;
    if (name == "getImageData") name += call.args.at(0) ? "(back)" : "(front)";
    if (name == "deleteImageData") name += "(" + std::string(call.bytes.begin(), call.bytes.end()) + ")";
    calls.push_back(name);
  }
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(frmwk->outstanding(), 0u) << "a framework buffer was kept";
  EXPECT_EQ(front ? Bytes(front, front + frontSize) : Bytes(), c.front);
  EXPECT_EQ(frontSize, c.front.size());
  EXPECT_EQ(back ? Bytes(back, back + backSize) : Bytes(), c.back);
  EXPECT_EQ(backSize, c.back.size());
  EXPECT_EQ(front == nullptr, c.front.empty());
  EXPECT_EQ(back == nullptr, c.back.empty());
  std::free(front);
  std::free(back);
}

const Bytes kFront = text("FRONT-JPEG-1");
const Bytes kBack = text("BACK-JPEG-22");
// deleteImageData names the buffer by its first bytes.
const std::string kF = "deleteImageData(FRONT-JP)";
const std::string kB = "deleteImageData(BACK-JPE)";
const std::string kMutual = "getImageDataForMutualTransfer";

INSTANTIATE_TEST_SUITE_P(
    Cases, YumboWifiFetch,
    ::testing::Values(
        FetchCase{"SimplexSeparateReads", 1, 300, 300, 1, kFront, kBack,
                  {"getImageData(front)", kF, "getImageData(back)", kB}, kFront, {}},
        FetchCase{"DuplexSeparateReads", 3, 300, 300, 1, kFront, kBack,
                  {"getImageData(front)", kF, "getImageData(back)", kB}, kFront, kBack},
        FetchCase{"SimplexMutualAt600dpi", 1, 600, 600, 1, kFront, kBack, {kMutual, kB, kF}, kFront, {}},
        FetchCase{"DuplexMutualLongPage", 3, 300, 300, 32771, kFront, kBack, {kMutual, kF, kB}, kFront, kBack},
        FetchCase{"DuplexMutualEmptyBack", 3, 600, 600, 1, kFront, {}, {kMutual, kF}, kFront, {}},
        FetchCase{"DuplexSeparateOnlyOneResolutionAt600", 3, 600, 300, 1, kFront, kBack,
                  {"getImageData(front)", kF, "getImageData(back)", kB}, kFront, kBack},
        FetchCase{"AnyOtherFaceValueReadsBoth", 0, 300, 300, 1, kFront, kBack,
                  {"getImageData(front)", kF, "getImageData(back)", kB}, kFront, kBack},
        // Back only: the one face goes to the front outputs, as a one-face page does in the family.
        FetchCase{"BackOnlySeparateReads", 2, 300, 300, 1, kFront, kBack,
                  {"getImageData(front)", kF, "getImageData(back)", kB}, kBack, {}},
        FetchCase{"BackOnlyMutual", 2, 600, 600, 1, kFront, kBack, {kMutual, kF, kB}, kBack, {}},
        // A sheet cannot go on without a front: an empty wanted face is a data
        // fault, and the back that did arrive is dropped with it.
        FetchCase{"SimplexEmptyFront", 1, 300, 300, 1, {}, kBack,
                  {"getImageData(front)", "getImageData(back)", kB}, {}, {}, kKRDevErrImageTransfer},
        FetchCase{"BackOnlyEmptyBack", 2, 600, 600, 1, kFront, {}, {kMutual, kF}, {}, {}, kKRDevErrImageTransfer},
        FetchCase{"DuplexMutualEmptyFront", 3, 600, 600, 1, {}, kBack, {kMutual, kB}, {}, {},
                  kKRDevErrImageTransfer}),
    [](const ::testing::TestParamInfo<FetchCase>& i) { return std::string(i.param.name); });

TEST_F(YumboWifiScan, AFailedFetchHandsNothingOutAndKeepsNoBuffer) {
  struct Case {
    const char* name;
    uint16_t res;
    Answer firstRead, secondRead;
  };
  const Case cases[] = {
      {"BackReadFails", 300, {0, 0, kFront}, {KRSVCPCWIFI_ERR_SCANNER_STATUS, 2}},
      {"FrontReadFails", 300, {KRSVCPCWIFI_ERR_CONNECTION_LOST}, {0, 0, kBack}},
      {"MutualTransferFails", 600, {KRSVCPCWIFI_ERR_TIMEOUT}, {}},
  };
  settings().SCAN_FACE = 3;
  for (const Case& c : cases) {
    settings().SCAN_RES_X = settings().SCAN_RES_Y = c.res;
    frmwk->clear();
    frmwk->next(c.res == 600 ? "getImageDataForMutualTransfer" : "getImageData", c.firstRead);
    frmwk->next("getImageData", c.secondRead);
    ctl->m_ucLastStatus = 0x77;
    char* front = nullptr;
    char* back = nullptr;
    unsigned long frontSize = 9, backSize = 9;
    const int32_t expected = c.firstRead.result ? c.firstRead.result : c.secondRead.result;
    EXPECT_EQ(ctl->DoGetImageData(&front, &frontSize, &back, &backSize), expected) << c.name;
    EXPECT_EQ(front, nullptr) << c.name;
    EXPECT_EQ(back, nullptr) << c.name;
    EXPECT_EQ(frontSize, 0u) << c.name;
    EXPECT_EQ(backSize, 0u) << c.name;
    EXPECT_EQ(frmwk->outstanding(), 0u) << c.name;
    EXPECT_EQ(ctl->m_ucLastStatus, expected == KRSVCPCWIFI_ERR_SCANNER_STATUS ? 2 : 0) << c.name;
    // Nothing is read after a failed read.
    EXPECT_EQ(frmwk->count("getImageData") + frmwk->count(kMutual), c.firstRead.result ? 1u : 2u) << c.name;
  }
}

TEST_F(YumboWifiScan, ImageInformationAndPaperLengthComeFromTheirRecords) {
  Bytes info(32, 0);
  const uint32_t pixels = 2480, bytesPerLine = 7440, lines = 3508;
  std::memcpy(info.data() + 0, &pixels, 4);
  std::memcpy(info.data() + 4, &bytesPerLine, 4);
  std::memset(info.data() + 8, 0xEE, 4);
  std::memcpy(info.data() + 12, &lines, 4);
  frmwk->next("getImageInfo", {0, 0, info});
  KR_IMAGEDATA_INFO out{};
  ASSERT_EQ(ctl->GetImageDataInfo(kKRHodaFaceBack, &out), 0);
  EXPECT_EQ(out.ulInfo1, pixels);
  EXPECT_EQ(out.ulInfo2, bytesPerLine);
  EXPECT_EQ(out.ulLength, lines);

  Bytes paper(8, 0xEE);
  const uint16_t paperLines = 4321;
  std::memcpy(paper.data() + 4, &paperLines, 2);
  frmwk->next("getImageInfo", {0, 0, paper});
  unsigned short length = 0;
  ASSERT_EQ(ctl->GetPaperLength(kKRHodaFaceBack, &length), 0);
  EXPECT_EQ(length, paperLines);
  const auto calls = frmwk->callsOf("getImageInfo");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, std::vector<int64_t>{0x80}) << "the face is not used";
  EXPECT_EQ(calls[1].args, std::vector<int64_t>{0x81});

  frmwk->next("getImageInfo", {KRSVCPCWIFI_ERR_SCANNER_STATUS, 8});
  EXPECT_EQ(ctl->GetPaperLength(0, &length), KRSVCPCWIFI_ERR_SCANNER_STATUS);
  EXPECT_EQ(length, paperLines);
  EXPECT_EQ(ctl->m_ucLastStatus, 8);
}

// ----- sheets, paper path, cancel -------------------------------------------------------------------------

TEST_F(YumboWifiScan, StartingASheetAndCancellingAreSingleCalls) {
  EXPECT_EQ(ctl->DoStartScan(), 0);
  frmwk->next("startPaper", {KRSVCPCWIFI_ERR_SCANNER_STATUS, 2});
  frmwk->next("requestSense", {0, 0, senseReply(3, 0x80, 0x03)});
  EXPECT_EQ(ctl->DoStartScan(), KRSVCPCWIFI_ERR_SCANNER_STATUS);
  EXPECT_EQ(static_cast<uint32_t>(ctl->DoCheckReturnError(KRSVCPCWIFI_ERR_SCANNER_STATUS)), kKRDevErrNoPaper)
      << "an empty hopper at the next sheet";
  EXPECT_EQ(frmwk->count("startPaper"), 2u);

  frmwk->clear();
  EXPECT_EQ(ctl->DoClearDeviceDataBuf(false), 0);
  EXPECT_TRUE(frmwk->calls().empty()) << "nothing to cancel without a stop";
  EXPECT_EQ(ctl->DoClearDeviceDataBuf(true), 0);
  ctl->m_bStopScan.store(true);
  EXPECT_EQ(ctl->DoClearDeviceDataBuf(false), 0);
  ASSERT_EQ(frmwk->count("cancelScan"), 2u);
  for (const Call& c : frmwk->callsOf("cancelScan")) EXPECT_EQ(c.args, std::vector<int64_t>{0});
  frmwk->next("cancelScan", {KRSVCPCWIFI_ERR_CONNECTION_LOST});
  EXPECT_EQ(ctl->CancelReadImageData(), KRSVCPCWIFI_ERR_CONNECTION_LOST);

  char* buffer = nullptr;
  EXPECT_EQ(ctl->ReleaseImageData(&buffer), 0);
  // The hooks the network scanner does not need send nothing.
  frmwk->clear();
  EXPECT_EQ(ctl->DoCheckScanReady(), 0);
  EXPECT_EQ(ctl->DoSendLUTTable(), 0);
  EXPECT_EQ(ctl->DoTryLampOn(), 0);
  EXPECT_EQ(ctl->SendLUT(8, nullptr), 0);
  EXPECT_TRUE(frmwk->calls().empty());
}

TEST_F(YumboWifiScan, ThePaperPathAfterAPageTellsTheEndOfPaperAndADoubleFeed) {
  struct Case {
    const char* name;
    bool paperEnd, doubleFeed;
    uint8_t code;  // byte 7
    uint8_t mixed;
    Bytes sense;
    uint32_t result;
    bool carrierImage = false;  // the page's front is a carrier sheet (else no image is given)
    bool judged = false;        // the carrier-sheet judgement ran and found it
  };
  const std::vector<uint8_t> carrier = kr::test::KRCarrierSheetJpeg(600, 800, 300);
  const Case cases[] = {
      {"NextSheetWaits", false, false, 0, 2, senseReply(0), 0},
      {"PaperEnd", true, false, 0, 2, senseReply(0), 0},
      {"PaperEndAfterADoubleFeed", true, true, 0x55, 2, senseReply(0), kKRDevErrDoubleFeedCheck},
      {"PaperEndWithAJam", true, false, 0, 2, senseReply(3, 0x80, 0x01), kKRDevErrPaperJam},
      {"DoubleFeed", false, true, 0x55, 2, senseReply(0), kKRDevErrDoubleFeedCheck},
      {"DoubleFeedNotChecked", false, true, 0x55, 0, senseReply(0), 0},
      {"AnotherDoubleFeedCode", false, true, 0x33, 2, senseReply(0), 0},
      // A double feed that is a carrier sheet: judged, and reported as a double
      // feed still, which the scan thread then lets through.
      {"CarrierSheetDoubleFeed", false, true, 0x55, 2, senseReply(0), kKRDevErrDoubleFeedCheck, true, true},
      {"CarrierSheetWithoutDoubleFeed", false, false, 0, 2, senseReply(0), 0, true, false},
      {"CarrierSheetDoubleFeedNotChecked", false, true, 0x55, 0, senseReply(0), 0, true, false},
  };
  settings().SCAN_RES_X = settings().SCAN_RES_Y = 300;
  ctl->m_bSkipCarrierJudge = false;  // a job at the automatic size
  for (const Case& c : cases) {
    Bytes status(32, 0);
    status[6] = static_cast<uint8_t>((c.paperEnd ? 0x80 : 0) | (c.doubleFeed ? 0x01 : 0));
    status[7] = c.code;
    frmwk->clear();
    frmwk->next("getHardwareStatus", {0, 0, status});
    frmwk->always("requestSense", {0, 0, c.sense});
    settings().MIXEDPAPERSIZE_SUPPORT = c.mixed;
    bool paperEnd = false;
    bool isCarrier = false;
    int judgement = -1;
    char* image = c.carrierImage ? const_cast<char*>(reinterpret_cast<const char*>(carrier.data())) : nullptr;
    const long imageSize = c.carrierImage ? static_cast<long>(carrier.size()) : 0;
    bool* const carrierOut = c.carrierImage ? &isCarrier : nullptr;
    int* const judgementOut = c.carrierImage ? &judgement : nullptr;
    EXPECT_EQ(static_cast<uint32_t>(ctl->DoLoadPaperEx(&paperEnd, image, imageSize, carrierOut, judgementOut)), c.result)
        << c.name;
    EXPECT_EQ(paperEnd, c.paperEnd) << c.name;
    EXPECT_EQ(isCarrier, c.judged) << c.name;
    EXPECT_EQ(judgement != -1, c.judged) << c.name << ": judgement value " << judgement;
    EXPECT_EQ(frmwk->count("startPaper"), 0u) << c.name << ": the next sheet is DoStartScan's";
  }
  frmwk->next("getHardwareStatus", {KRSVCPCWIFI_ERR_CONNECTION_LOST});
  bool paperEnd = false;
  EXPECT_EQ(ctl->DoLoadPaperEx(&paperEnd, nullptr, 0, nullptr, nullptr), KRSVCPCWIFI_ERR_CONNECTION_LOST);
}

}  // namespace
