// The edition's USB controller against the simulated scanner of its model
// (real transport): the opening (identity, forced batch mode, occupancy from
// the hardware status, the EEPROM parameter repair and when it is left out),
// the first-read date, the power-off time, the button poll, and whole jobs
// through the real scan and transfer threads and the real page pipeline:
// plain sheets, a carrier sheet among them, and a double feed that ends the
// job.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KRDevCtlGorsk.h"
#include "KRDevCtlJobTestSupport.h"
#include "KRDevCtlPageMaker.h"
#include "KRDevCtlSimTestSupport.h"
#include "KRDevCtlTestSeam.h"
#include "KRDevErrorCodes.h"
#include "KRDevValueMap.h"
#include "KRMainControllerIface.h"
#include "KRNotificationCenter.h"
#include "KRTempFile.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KRUSBSimSupport.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

using devsimtest::hex;
using devsimtest::simOut;

constexpr uint32_t kLocation = 0x14d00000;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

Bytes paramsOf(const Bytes& image) {
  Bytes out;
  for (int offset : kKRGorskParamOffsets) out.push_back(image.at(static_cast<size_t>(offset)));
  return out;
}

// Bulk-OUT frames the simulator received whose payload starts with `text`.
size_t framesStartingWith(const kr::test::KRUSBSim& sim, const std::string& text) {
  const std::string head = hex(text);
  const std::vector<std::string> out = simOut(sim);
  return static_cast<size_t>(
      std::count_if(out.begin(), out.end(), [&](const std::string& f) { return f.rfind(head, 0) == 0; }));
}

class GorskSim : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kr::test::freshDir("gorsk-sim");
    fake.install();
    fake.m_ucHardWareType = kKRHardwareTypeEdition;
    fake.m_IsDeviceConnected.store(true);
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    usb.m_ulLocationID = kLocation;
    usb.m_usProductID = kKRProductIdYumboMV;
  }
  void TearDown() override {
    if (ctl) {
      EXPECT_TRUE(ctl->WaitForScanThreadEnd(30000));
      if (ctl->GetDeviceConnectStatus()) ctl->ReleaseDevice();
      ctl.reset();
    }
  }

  // Starts the simulator with these script lines and extra options.
  bool startScanner(const std::vector<std::string>& lines, std::vector<std::string> options = {}) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    const fs::path script = dir_ / ("scanner" + std::to_string(++scripts_) + ".script");
    kr::test::writeFile(script, text);
    options.insert(options.end(), {"--location", "0x14d00000", "--script", script.string()});
    return sim.start("gorsk-sim", options);
  }

  // A new controller bound to the transport, opened as the manager opens it.
  int open() {
    if (ctl && ctl->GetDeviceConnectStatus()) ctl->ReleaseDevice();
    ctl = std::make_unique<KRDevCtlGorsk>();
    ctl->SetDeviceType(kKRHardwareTypeEdition);
    EXPECT_EQ(ctl->Initialize(&usb), 0);
    return ctl->CreateDevice();
  }

  fs::path dir_;
  int scripts_ = 0;
  kr::test::KRUSBSim sim;
  kr::test::KrFakeScanController fake;
  KRUSBDriver usb;
  std::unique_ptr<KRDevCtlGorsk> ctl;
};

// ----- opening ----------------------------------------------------------------------------------

TEST_F(GorskSim, OpeningChecksTheIdentityAndForcesBatchModeByFirmwareRevision) {
  struct Case {
    const char* revision;
    const char* batchPage;  // MODE SELECT page 2C as the scanner keeps it
  };
  for (const Case& c : {Case{"0A00", "2c06000000000000"}, Case{"0G01", "2c06060000000000"}}) {
    SCOPED_TRACE(c.revision);
    ASSERT_TRUE(startScanner({"set usbinfo release 3 power on"}, {"--revision", c.revision}));
    ASSERT_EQ(open(), 0);
    EXPECT_STREQ(ctl->GetScanSettings().FIRMWARE_REVISION, c.revision);
    EXPECT_EQ(lower(sim.ask("get mode 0x2c")), std::string("ok ") + c.batchPage);
    EXPECT_FALSE(ctl->GetOccupied());
    EXPECT_FALSE(ctl->GetOccupiedByPC());
    // The USB information page: release 3.0 and bus power, read back as properties 32 and 36.
    KR_PROPVALUE v{};
    ASSERT_EQ(ctl->ReadProps(kKRPropUSBReleaseNumber, &v), 0);
    EXPECT_EQ(v.data[0] | (v.data[1] << 8), 0x0300);
    ASSERT_EQ(ctl->ReadProps(kKRPropUSBPower, &v), 0);
    EXPECT_EQ(v.data[0], 1);
    EXPECT_EQ(ctl->ReleaseDevice(), 0);
    sim.stop();
  }
}

TEST_F(GorskSim, TheStandardModelsProductTextOnTheEditionsIdentifierIsRefused) {
  ASSERT_TRUE(startScanner({}, {"--model", "yumbo", "--product", std::to_string(kKRProductIdYumboMV)}));
  EXPECT_EQ(static_cast<uint32_t>(open()), 0xD0040002u);
  EXPECT_FALSE(ctl->GetDeviceConnectStatus()) << "the device is closed again";
}

TEST_F(GorskSim, OpeningRepairsTheEepromParametersFromTheTableOrTheDefaults) {
  const Bytes defaults(std::begin(kKRGorskDefaultParams), std::end(kKRGorskDefaultParams));
  struct Case {
    const char* name;
    std::string table;
    Bytes params;
    bool repairedAgain;  // a marker byte stays zero
  };
  const Case cases[] = {
      {"row of the table", "; serial, nine values\nABCDA00000,1,2,3,4,5,6,7,8,9\n", {1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
      {"no row: the defaults", "; nothing for this scanner\nZZZZ000001,1,2,3,4,5,6,7,8,9\n", defaults, false},
      {"no table: the defaults", "", defaults, false},
      {"a row that leaves a marker zero", "ABCDA00000,11,12,13,14,15,16,17,0,19\n",
       {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0, 0x19}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.table.empty())
      fake.m_strCSVFile.reset();
    else
      fake.m_strCSVFile = c.table;
    ASSERT_TRUE(startScanner({"set eeprom serial ABCD 1000000", "set eeprom byte 85 0", "set eeprom byte 221 0",
                              "set eeprom byte 300 0x5a"}));
    const Bytes before = sim.eeprom();
    ASSERT_EQ(before.size(), kKRGorskEEPROMSize);
    ASSERT_EQ(open(), 0);
    Bytes after = sim.eeprom();
    ASSERT_EQ(after.size(), kKRGorskEEPROMSize);
    EXPECT_EQ(paramsOf(after), c.params);
    // Nothing else of the image changed.
    for (int offset : kKRGorskParamOffsets) after[static_cast<size_t>(offset)] = before[static_cast<size_t>(offset)];
    EXPECT_EQ(after, before);
    EXPECT_EQ(framesStartingWith(sim, "DEBUG,E2T,WRT  W"), 9u);
    EXPECT_EQ(framesStartingWith(sim, "DEBUG,E2P,WRT   "), 9u);
    ASSERT_NE(ctl->m_pEEPROMData, nullptr);
    EXPECT_EQ(paramsOf(Bytes(ctl->m_pEEPROMData, ctl->m_pEEPROMData + kKRGorskEEPROMSize)), c.params)
        << "the image read back after the writes";

    // The next opening: the markers decide.
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(framesStartingWith(sim, "DEBUG,E2T,WRT  W"), c.repairedAgain ? 18u : 9u);
    ctl->ReleaseDevice();
    sim.stop();
  }
}

TEST_F(GorskSim, AScannerHeldByAnotherUserIsOpenedWithoutTouchingTheEeprom) {
  fake.m_strCSVFile = "ABCDA00000,1,2,3,4,5,6,7,8,9\n";
  ASSERT_TRUE(startScanner({"set eeprom serial ABCD 1000000", "set eeprom byte 85 0", "set eeprom byte 221 0",
                            "set occupied on", "set occupiedbypc on"}));
  const Bytes before = sim.eeprom();
  ASSERT_EQ(open(), 0);
  EXPECT_TRUE(ctl->GetOccupied());
  EXPECT_TRUE(ctl->GetOccupiedByPC());
  EXPECT_EQ(sim.eeprom(), before);
  EXPECT_EQ(framesStartingWith(sim, "DEBUG,E2T,RED  W"), 0u);
  EXPECT_EQ(framesStartingWith(sim, "DEBUG,E2T,WRT  W"), 0u);
  EXPECT_EQ(ctl->m_pEEPROMData, nullptr);
}

TEST_F(GorskSim, AShortEepromReadLeavesNoImageAndWritesNothing) {
  ASSERT_TRUE(startScanner({"set eeprom byte 85 0", "set eepromread 100"}));
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(ctl->m_pEEPROMData, nullptr);
  EXPECT_EQ(framesStartingWith(sim, "DEBUG,E2T,RED  W"), 1u);
  EXPECT_EQ(framesStartingWith(sim, "DEBUG,E2T,WRT  W"), 0u);
}

// ----- first-read date and power-off time -------------------------------------------------------

std::string dateHex(time_t when) {
  struct tm t {};
  localtime_r(&when, &t);
  const Bytes b = {static_cast<uint8_t>(t.tm_year % 100), static_cast<uint8_t>(t.tm_mon + 1),
                   static_cast<uint8_t>(t.tm_mday)};
  return hex(b);
}

TEST_F(GorskSim, FirstReadDateReachesTheScanner) {
  ASSERT_TRUE(startScanner({}));
  const time_t before = std::time(nullptr);
  ASSERT_EQ(open(), 0);
  const time_t after = std::time(nullptr);
  // The opening wrote today's date, with its zero byte in front.
  const std::string opened = lower(sim.ask("get firstdate"));
  ASSERT_EQ(opened.size(), 3u + 14u) << opened;
  const std::string date = opened.substr(5, 6);
  EXPECT_TRUE(date == dateHex(before) || date == dateHex(after)) << opened;
  EXPECT_EQ(opened.substr(0, 5), "ok 00");

  // A given date goes out as the name, the zero byte and the six bytes (the
  // scanner keeps only its first date).
  ASSERT_EQ(ctl->LockDeviceWithRetry(), 0);
  EXPECT_EQ(ctl->SetSelfTestDate(13, 12, 31, 23, 59, 58), 0);
  ctl->ReleaseDeviceLock();
  const std::vector<std::string> out = simOut(sim);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), hex("FIRST READ DATE ") + "000d0c1f173b3a");
  EXPECT_EQ(lower(sim.ask("get firstdate")), opened);
}

TEST_F(GorskSim, PowerOffTimeRoundTrip) {
  ASSERT_TRUE(startScanner({"set poweroff 0x02 0x1e"}));
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(ctl->LockDeviceWithRetry(), 0);
  unsigned char value = 0, second = 0;
  EXPECT_EQ(ctl->DoGetDevicePowerOffTime(&value, &second), 0);
  EXPECT_EQ(value, 0x02);
  EXPECT_EQ(second, 0x1e);

  struct Case {
    bool flag;
    unsigned long minutes;
    const char* held;
  };
  for (const Case& c : {Case{false, 60, "ok 04 1e"}, Case{true, 3, "ok ff 1e"}, Case{false, 3, "ok 7f 06"},
                        Case{false, 1905, "ok 7f 06"}}) {
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(ctl->DoSetPowerOff(c.flag, c.minutes, 0), 0);
    EXPECT_EQ(lower(sim.ask("get poweroff")), c.held);
  }
  EXPECT_EQ(ctl->DoGetDevicePowerOffTime(&value, &second), 0);
  EXPECT_EQ(value, 0x7f);
  EXPECT_EQ(second, 0x06);
  ctl->ReleaseDeviceLock();
}

// ----- button poll ------------------------------------------------------------------------------

TEST_F(GorskSim, ButtonPollSeesOnePressOnce) {
  ASSERT_TRUE(startScanner({}));
  ASSERT_EQ(open(), 0);
  auto poll = [&] {
    bool pressed = true;
    EXPECT_EQ(ctl->LockDeviceWithRetry(), 0);
    EXPECT_EQ(ctl->DoButtonDectect(&pressed), 0);
    ctl->ReleaseDeviceLock();
    return pressed;
  };
  EXPECT_FALSE(poll());
  ASSERT_TRUE(sim.control("press button"));
  EXPECT_TRUE(poll());
  EXPECT_FALSE(poll()) << "one status read reports the press";
  const auto clicks = fake.callsOf("scanClick");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].args.value(0).toULongLong(), reinterpret_cast<quintptr>(static_cast<KRDevCtl*>(ctl.get())));
}

// ----- whole jobs -------------------------------------------------------------------------------

// A whole job through Start and the real scan and transfer threads, the real
// page pipeline (the automatic mode) and the recording scan controller, which
// keeps double-fed sheets' faces as the scan controller does and disposes
// them at the end.
class GorskSimJob : public GorskSim {
 protected:
  void SetUp() override {
    GorskSim::SetUp();
    KRDevCtlSetWaitLimitMsForTest(30000);
    g_pMainController = &main_;
    kr::test::KRUseJobScanSettings(fake);
    // The saving step: a face with an image gets the name of its place in the
    // job ("face<n>-front" or "-back", counted from 0) in the page
    // information, as a saved file's path; a double-fed sheet's faces are kept.
    fake.onScanFace = [this](KR_FACE_COMPRESS* face, KR_SCAN_PAGE_INFO* info, int) {
      std::lock_guard<std::mutex> lock(keptMutex_);
      if (!face) return;
      if (face->siDFCKStatus == kKRSheetDoubleFeed) {
        if (face->theKRIMG || face->hDesc) kept_.emplace_back(face->theKRIMG, face->hDesc);
        return;
      }
      if (!face->theKRIMG || !info) return;
      const std::string name = "face" + std::to_string(faces_++) + (face->bFront ? "-front" : "-back");
      char* field = face->bFront ? info->szDocumentPath : info->szBackImagePath;
      std::strncpy(field, name.c_str(), sizeof info->szDocumentPath - 1);
    };
    DeleteTempFolder("ScanFiles");
    DeleteTempFolder("DFCKFiles");
  }
  void TearDown() override {
    GorskSim::TearDown();
    kr::test::KRPumpNotifications();
    fake.onScanFace = nullptr;
    for (auto& [img, desc] : kept_) {
      KrSvcDisposeKRIMG(img);
      KrSvcHUnlock(desc);
      KrSvcDisposeHandle(desc);
    }
    g_pMainController = nullptr;
    KRDevCtlSetWaitLimitMsForTest(0);
  }

  // The simulator with the stack of sheets, each with the same two text faces
  // of `width` x `height` pixels at `dpi`, streamed in chunks.
  bool startStack(const std::string& stack, uint32_t width, uint32_t height, uint32_t dpi) {
    const Bytes front = kr::test::KRDocumentPageJpeg(width, height, dpi, 21);
    const Bytes back = kr::test::KRDocumentPageJpeg(width, height, dpi, 22);
    kr::test::writeFile(dir_ / "front.jpg", std::string(front.begin(), front.end()));
    kr::test::writeFile(dir_ / "back.jpg", std::string(back.begin(), back.end()));
    return startScanner({"set face front jpeg " + (dir_ / "front.jpg").string(),
                         "set face back jpeg " + (dir_ / "back.jpg").string(), "set stream on chunk=16K waits=1",
                         "set stack " + stack});
  }

  static KR_PROP prop(uint16_t id, uint32_t value) {
    KR_PROP p{};
    p.id = id;
    for (int i = 0; i < 4; ++i) p.value.data[i] = static_cast<uint8_t>(value >> (8 * i));
    return p;
  }

  // Opens the scanner, writes the job's settings (duplex colour at `dpi`,
  // JPEG, the page-size code, the multi-feed check `mixedPaper`) and runs the
  // job to its end. Carrier sheets are judged at the automatic sizes only.
  void runJob(uint8_t mixedPaper, uint32_t pageSizeCode, uint32_t dpi) {
    ASSERT_EQ(open(), 0);
    fake.m_ScanningSettingForKRCrop.iCheckMultiFeed = mixedPaper;
    KR_PROP props[] = {prop(kKRPropScanFace, 3),      prop(kKRPropScanResX, dpi),  prop(kKRPropScanResY, dpi),
                       prop(kKRPropPagesSizeCode, pageSizeCode), prop(kKRPropColorMode, 1),   prop(kKRPropFileFormat, 2),
                       prop(kKRPropCompressLevel, 3), prop(kKRPropMixedPaperSizeSupport, mixedPaper)};
    ASSERT_EQ(ctl->WriteProps(props, static_cast<uint8_t>(std::size(props))), 0);
    ASSERT_EQ(ctl->GetScanSettings().MIXEDPAPERSIZE_SUPPORT, mixedPaper);
    g_pobjActiveDeviceCtl = ctl.get();
    ASSERT_EQ(ctl->Start(), 0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!ctl->WaitForScanThreadEnd(1) && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(ctl->WaitForScanThreadEnd(1)) << "the job did not end";
    kr::test::KRPumpNotifications();
    g_pobjActiveDeviceCtl = nullptr;
  }

  // The faces handed to the scan controller, in order: 'F' or 'B' for each.
  std::string faceOrder() const {
    std::string order;
    for (const auto& c : fake.callsOf("scanComplete2mavlorin"))
      if (!c.args.value(3).toBool()) order += c.args.value(0).toInt() ? 'F' : 'B';
    return order;
  }
  size_t lastPageCalls() const {
    size_t n = 0;
    for (const auto& c : fake.callsOf("scanComplete2mavlorin")) n += c.args.value(3).toBool() ? 1 : 0;
    return n;
  }
  // Whether the one last-page call came after every face.
  bool endsWithLastPage() const {
    const auto calls = fake.callsOf("scanComplete2mavlorin");
    return !calls.empty() && calls.back().args.value(3).toBool() && lastPageCalls() == 1;
  }
  // The delivered pages: their index, front and back names.
  struct Delivered {
    int index;
    std::string front, back;
  };
  std::vector<Delivered> delivered() const {
    std::vector<Delivered> out;
    for (const auto& c : fake.callsOf("sendMavlorinNotifyAndSaveCopy"))
      out.push_back({c.args.last().toInt(), c.args.value(0).toString().toStdString(),
                     c.args.value(2).toString().toStdString()});
    return out;
  }
  std::vector<unsigned long long> scanErrors() const {
    std::vector<unsigned long long> out;
    for (const auto& c : fake.callsOf("occurScanError")) out.push_back(c.args.value(0).toULongLong());
    return out;
  }

  kr::test::KRIdentityMainController main_;
  std::mutex keptMutex_;
  std::vector<std::pair<KRIMG*, ImageDescriptionHandle>> kept_;
  int faces_ = 0;
};

TEST_F(GorskSimJob, ThreeSheetsReachTheScanControllerInOrder) {
  ASSERT_TRUE(startStack("sheet,sheet,sheet", 620, 874, 150));  // A6 faces
  runJob(0, 1, 150);                                            // in an A4 window
  EXPECT_TRUE(scanErrors().empty());
  EXPECT_EQ(faceOrder(), "FBFBFB");
  EXPECT_TRUE(endsWithLastPage());
  // Page i carries faces 2i and 2i+1, with the job's page index i+1.
  const auto pages = delivered();
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].index, static_cast<int>(i) + 1);
    EXPECT_EQ(pages[i].front, "face" + std::to_string(2 * i) + "-front");
    EXPECT_EQ(pages[i].back, "face" + std::to_string(2 * i + 1) + "-back");
  }
  ASSERT_EQ(fake.m_arrSheetImage.count(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(fake.m_arrSheetImage.at(static_cast<long>(i))->siDFCKStatus, kKRSheetNormal);
  EXPECT_EQ(sim.ask("get stack"), "ok none");
  // The scan-mode pages went out before the first sheet: pre-read mode, then 3C, 38, 35 and 3A.
  const std::vector<std::string> out = simOut(sim);
  auto at = std::find_if(out.begin(), out.end(),
                         [](const std::string& f) { return f.rfind(hex("SET PRE READMODE"), 0) == 0; });
  ASSERT_NE(at, out.end());
  for (const char* page : {"3c06", "3806", "3506", "3a06"}) {
    at = std::find_if(at, out.end(), [&](const std::string& f) { return f.rfind(std::string("00000000") + page, 0) == 0; });
    EXPECT_NE(at, out.end()) << page;
  }
}

TEST_F(GorskSimJob, ACarrierSheetIsJudgedAndTheNextSheetIsStillFed) {
  // Both faces of the carrier sheet are the simulator's own, of the window's
  // size (the automatic size at 100 dpi: 870 x 1469); the plain sheets' text
  // faces are smaller (A6), so a carrier face taken from them would not match.
  ASSERT_TRUE(startStack("sheet,carrier,sheet", 413, 583, 100));
  runJob(2, 32769, 100);
  EXPECT_TRUE(scanErrors().empty());
  ASSERT_EQ(fake.m_arrSheetImage.count(), 3u);
  const KR_SHEET_IMG* carrier = fake.m_arrSheetImage.at(1);
  EXPECT_TRUE(carrier->bCarrierSheet);
  EXPECT_NE(carrier->siDFCKStatus, kKRSheetDoubleFeed);
  EXPECT_FALSE(fake.m_arrSheetImage.at(0)->bCarrierSheet);
  EXPECT_FALSE(fake.m_arrSheetImage.at(2)->bCarrierSheet);
  EXPECT_EQ(fake.m_arrSheetImage.at(2)->siDFCKStatus, kKRSheetNormal);
  EXPECT_EQ(sim.ask("get stack"), "ok none") << "the sheet after the carrier sheet was fed";
  EXPECT_TRUE(endsWithLastPage());
}

TEST_F(GorskSimJob, ADoubleFeedEndsTheJobAfterTheDoubleFedSheet) {
  ASSERT_TRUE(startStack("sheet,double,sheet", 620, 874, 150));
  runJob(2, 32769, 150);
  EXPECT_EQ(scanErrors(), std::vector<unsigned long long>{kKRDevErrDoubleFeedCheck});
  ASSERT_EQ(fake.m_arrSheetImage.count(), 2u);
  EXPECT_EQ(fake.m_arrSheetImage.at(0)->siDFCKStatus, kKRSheetNormal);
  EXPECT_EQ(fake.m_arrSheetImage.at(1)->siDFCKStatus, kKRSheetDoubleFeed);
  EXPECT_FALSE(fake.m_arrSheetImage.at(1)->bCarrierSheet);
  EXPECT_EQ(sim.ask("get stack"), "ok sheet") << "no sheet is fed after the double feed";
  // Both sheets' faces reached the scan controller; the double-fed sheet's
  // stay with it for the user's review.
  EXPECT_EQ(faceOrder(), "FBFB");
  EXPECT_EQ(kept_.size(), 2u);
  EXPECT_EQ(lastPageCalls(), 0u) << "an ended job reports its error, not a last page";
}

}  // namespace
