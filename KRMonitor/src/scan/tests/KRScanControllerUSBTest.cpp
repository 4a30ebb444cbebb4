// USB arrival and switching of the scan controller: simulated scanners plugged
// in and out through the arrival client (attach, report to the hub, removal,
// a second and a third scanner, the PC Wi-Fi window's deferral and the
// re-enumeration), a scanner another host holds, and attaches driven directly
// for the models and cases the arrival client filters out (unknown products,
// the models this edition does not drive, a device gone while opening, a
// foreign scanner during a job); a network scanner (the simulator's network
// personality) released before a USB arrival; the switch of the active
// device, the sleeping-scanner alert and the fatal USB error exit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRAppGlobals.h"
#include "KRDevCtl.h"
#include "KRDevCtlGorsk.h"
#include "KRDevCtlKiber.h"
#include "KRDevCtlLenk.h"
#include "KRDevCtlNorla.h"
#include "KRDevCtlNorlai.h"
#include "KRDevCtlScriptedModel.h"
#include "KRDevCtlTavo.h"
#include "KRDevCtlYumboWifi.h"
#include "KRDevErrorCodes.h"
#include "KRLog.h"
#include "KRMonitorBridge.h"
#include "KRNotificationCenter.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KRUSBSimSupport.h"
#include "KrBundleCore.h"
#include "KrNetSimSupport.h"
#include "KrRecordingUIController.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

// The hub's dictionaries in failure messages.
void PrintTo(const KRDevValueMap& m, std::ostream* os) {
  for (const auto& entry : m.values()) *os << entry.first << "=" << m.getInt(entry.first) << " ";
}

namespace {

using namespace std::chrono_literals;
using kr::test::hexLocation;
using kr::test::KRDevCtlScriptedModel;
using kr::test::runUntil;
using Posted = kr::test::PostedCode;

constexpr uint32_t kLoc1 = 0x14100000;
constexpr uint32_t kLoc2 = 0x14200000;
constexpr uint32_t kLoc3 = 0x14300000;

bool isOpened(const KRDevCtl* ctl) { return ctl && ctl->GetDeviceConnectStatus(); }

KRDevValueMap usbInfo(int32_t type, bool connected, int32_t occupy) {
  return KRScanController::usbDeviceInfo(type, connected, occupy);
}

class ScanControllerUSB : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    savedLogMode_ = LOG_MODE;
    LOG_MODE = 1;
    hub_.construct();
    sc_ = std::make_unique<KRScanController>(&hub_);
  }

  void TearDown() override {
    sc_.reset();
    if (g_Lock == &ownLock_) g_Lock = nullptr;
    g_pobjActiveDeviceCtl = nullptr;
    LOG_MODE = savedLogMode_;
  }

  // The attach path without construct: g_Lock is the test's, so every path
  // can be seen to release it.
  void useOwnLock() {
    if (!g_Lock) g_Lock = &ownLock_;
  }
  bool lockIsFree() {
    if (!g_Lock->try_lock()) return false;
    g_Lock->unlock();
    return true;
  }

  // The reports the hub was given so far.
  std::vector<KRDevValueMap> reports() const { return kr::test::usbReports(hub_); }
  bool waitReports(size_t n) {
    return runUntil([&] { return hub_.countOf("deviceChangeForUSB") >= n; });
  }
  bool waitPosted(size_t n) {
    return runUntil([&] { return posted_.count() >= n; });
  }

  // A simulated scanner of the edition (its main identifier unless `product` is given).
  std::unique_ptr<kr::test::KRUSBSim> plug(const std::string& name, uint32_t location, uint16_t product = 0) {
    auto sim = std::make_unique<kr::test::KRUSBSim>();
    std::vector<std::string> more = {"--no-log"};
    if (product) more.insert(more.end(), {"--product", hexLocation(product)});
    EXPECT_TRUE(kr::test::startSimAt(*sim, name, location, more));
    return sim;
  }

  // Describes a device on the first transport as the arrival client does.
  KRUSBDriver* arriving(uint16_t product, uint32_t location) {
    sc_->m_usbDriver->m_usProductID = product;
    sc_->m_usbDriver->m_ulLocationID = location;
    return sc_->m_usbDriver;
  }

  int32_t savedLogMode_ = 0;
  std::mutex ownLock_;
  kr::test::ConsoleLines console_;
  // The notifications that refuse a scanner, with their error codes.
  kr::test::Observed posted_{"MultiDeviceConnect", "DeviceIsUsed", "DeviceTimeOut"};
  kr::test::KrRecordingUIController hub_;
  std::unique_ptr<KRScanController> sc_;
};

// ----- the product table -------------------------------------------------------------------------

TEST_F(ScanControllerUSB, ProductTable) {
  const struct {
    int32_t product;
    int32_t type;
  } rows[] = {{kKRProductIdHodanrevix2M, 0}, {kKRProductIdHodanrevix3M, 1}, {kKRProductIdHodanrevixM, 2},
              {kKRProductIdRellM, 10},       {kKRProductIdRellM2, 12},      {kKRProductIdVundM, 11},
              {kKRProductIdVundM2, 13},      {kKRProductIdDweftM, 14},      {kKRProductIdDweftMi, 15},
              {kKRProductIdPask3, 16},       {kKRProductIdTavoM, 20},       {kKRProductIdTavoM2, 21},
              {kKRProductIdNorla, 22},       {kKRProductIdNorlai, 23},      {kKRProductIdKiber, 30},
              {kKRProductIdLenk, 40},        {kKRProductIdYumboMVSibling, 16}, {kKRProductIdYumboMV, 16},
              {0, -1},                       {0xFFFF, -1},                  {-1, -1}};
  for (const auto& r : rows) EXPECT_EQ(KRScanController::getDeviceType(r.product), r.type) << r.product;
}

// ----- arrival and removal through the arrival client --------------------------------------------

TEST_F(ScanControllerUSB, ASecondScannerReleasesTheFirstAndAThirdIsRefusedUntilReEnumeration) {
  ASSERT_EQ(sc_->construct(), 0);
  auto a = plug("a", kLoc1);
  ASSERT_TRUE(waitReports(1));
  EXPECT_EQ(reports()[0], usbInfo(16, true, 0));
  KRDevCtl* first = sc_->m_GorskDevCtl;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(sc_->m_DeviceCtl, first);
  EXPECT_EQ(g_pobjActiveDeviceCtl, first);
  EXPECT_TRUE(first->GetDeviceConnectStatus());
  EXPECT_EQ(first->GetDeviceType(), 16);
  EXPECT_EQ(first->GetDevCtlConnectStatus(), kDevConnectedStatusUSB);
  EXPECT_EQ(first->m_iDeviceOccupyStatus, 1);
  EXPECT_EQ(sc_->m_uiConnectingDeviceLocationID, kLoc1);
  EXPECT_TRUE(sc_->m_IsDeviceConnected.load());
  EXPECT_EQ(hub_.countOf("setAutoSleepWhenDeviceConnectForMavlorin"), 1u);

  // The second scanner is not opened; the first is released and reported.
  auto b = plug("b", kLoc2);
  ASSERT_TRUE(waitReports(2));
  ASSERT_TRUE(waitPosted(1));
  EXPECT_EQ(reports()[1], usbInfo(16, false, 1));
  EXPECT_EQ(sc_->m_GorskDevCtl, first);
  EXPECT_FALSE(first->GetDeviceConnectStatus());
  EXPECT_EQ(sc_->m_uiConnectingDeviceLocationID, 0u);
  EXPECT_FALSE(sc_->m_IsDeviceConnected.load());
  EXPECT_EQ(sc_->m_bIsMultiDevError, kScanTwoMultiError);
  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
  EXPECT_TRUE(sc_->m_bIsDevicePowerOff.load());
  EXPECT_EQ(posted_.posted(0), (Posted{"MultiDeviceConnect", kKRDevErrAlreadyOpened}));

  // A third one is refused at once.
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  auto c = plug("c", kLoc3);
  ASSERT_TRUE(waitPosted(2));
  EXPECT_EQ(posted_.posted(1), (Posted{"MultiDeviceConnect", kKRDevErrAlreadyOpened}));
  EXPECT_EQ(sc_->m_bIsMultiDevError, kScanThreeMultiError);
  EXPECT_EQ(hub_.countOf("deviceChangeForUSB"), 2u);
  EXPECT_TRUE(console_.has(
      "deviceChange: if((m_bIsMultiDevError == kScanTwoMultiError|| m_bIsMultiDevError == "
      "kScanThreeMultiError)&& inIsDeviceConnected) = true\n"));

  // Two unplugged: the re-enumeration clears the error and attaches the one left.
  b->stop();
  c->stop();
  ASSERT_TRUE(runUntil([&] { return sc_->m_bIsNeedDoDeviceChangeByManyScanner; }));
  sc_->needAddDeviceByController();
  EXPECT_EQ(sc_->m_bIsMultiDevError, 0);
  EXPECT_FALSE(sc_->m_bIsNeedDoDeviceChangeByManyScanner);
  ASSERT_TRUE(waitReports(3));
  EXPECT_EQ(reports()[2], usbInfo(16, true, 0));
  ASSERT_NE(sc_->m_GorskDevCtl, nullptr);
  EXPECT_TRUE(sc_->m_GorskDevCtl->GetDeviceConnectStatus());
  EXPECT_EQ(sc_->m_uiConnectingDeviceLocationID, kLoc1);
}

TEST_F(ScanControllerUSB, RemovalReleasesAndReportsAndTheNextAttachTakesTheBatchOver) {
  ASSERT_EQ(sc_->construct(), 0);
  auto a = plug("a", kLoc1);
  ASSERT_TRUE(waitReports(1));
  KRDevCtl* old = sc_->m_GorskDevCtl;
  ASSERT_NE(old, nullptr);
  old->m_ulSheetCount.store(7);
  old->m_bFirstPage.store(false);

  a->stop();
  ASSERT_TRUE(waitReports(2));
  EXPECT_EQ(reports()[1], usbInfo(16, false, 1));
  // The released controller stays in its slots, closed.
  EXPECT_EQ(sc_->m_GorskDevCtl, old);
  EXPECT_EQ(sc_->m_DeviceCtl, old);
  EXPECT_FALSE(old->GetDeviceConnectStatus());
  EXPECT_EQ(sc_->m_uiConnectingDeviceLocationID, 0u);
  EXPECT_FALSE(sc_->m_IsDeviceConnected.load());
  EXPECT_TRUE(sc_->m_bIsDevicePowerOff.load());

  // Plugged in again: a new controller of the class, with the batch of the active one.
  a = plug("a", kLoc1);
  ASSERT_TRUE(waitReports(3));
  EXPECT_EQ(reports()[2], usbInfo(16, true, 0));
  KRDevCtl* now = sc_->m_GorskDevCtl;
  ASSERT_NE(now, nullptr);
  EXPECT_TRUE(now->GetDeviceConnectStatus());
  EXPECT_EQ(now->m_ulSheetCount.load(), 7u);
  EXPECT_FALSE(now->m_bFirstPage.load());
  EXPECT_EQ(g_pobjActiveDeviceCtl, now);
  EXPECT_EQ(sc_->m_DeviceCtl, now);
  EXPECT_FALSE(sc_->m_bIsDevicePowerOff.load());
}

TEST_F(ScanControllerUSB, TheWifiWindowDefersTheAttachToTheReEnumeration) {
  ASSERT_EQ(sc_->construct(), 0);
  hub_.setWindowType(kKRWindowTypePCWifi);
  auto a = plug("a", kLoc1);
  ASSERT_TRUE(runUntil([&] { return sc_->m_bIsNeedDoDeviceChangeByManyScanner; }));
  EXPECT_EQ(hub_.countOf("deviceChangeForUSB"), 0u);
  EXPECT_EQ(sc_->m_GorskDevCtl, nullptr);
  EXPECT_TRUE(console_.has(
      "deviceChange: if(([m_pUIController getScanIntValueWithType:kWindowType] == kUIPCWifiWindow) && "
      "inIsDeviceConnected) = true\n"));

  hub_.setWindowType(0);
  sc_->needAddDeviceByController();
  EXPECT_FALSE(sc_->m_bIsNeedDoDeviceChangeByManyScanner);
  ASSERT_TRUE(waitReports(1));
  EXPECT_EQ(reports()[0], usbInfo(16, true, 0));
  EXPECT_EQ(sc_->m_uiConnectingDeviceLocationID, kLoc1);
}

// ----- a scanner held by another host ------------------------------------------------------------

TEST_F(ScanControllerUSB, AScannerHeldByAnotherHostIsRefusedAndKeepsOthersOut) {
  ASSERT_EQ(sc_->construct(), 0);
  // The sibling identifier: the arrival client leaves it alone, the attach is driven here.
  auto held = plug("held", kLoc1, kKRProductIdYumboMVSibling);
  KRUSBDriver other;  // another host's link holds the device's claim
  other.m_ulLocationID = kLoc1;
  ASSERT_EQ(other.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMVSibling), 0);

  EXPECT_EQ(sc_->deviceChangeUSB(true, arriving(kKRProductIdYumboMVSibling, kLoc1)), kKRDevErrUsedByOtherHost);
  ASSERT_NE(sc_->m_GorskDevCtl, nullptr);
  EXPECT_EQ(sc_->m_GorskDevCtl->GetLastUSBError(), static_cast<uint32_t>(EBUSY));
  EXPECT_FALSE(sc_->m_GorskDevCtl->GetDeviceConnectStatus());
  EXPECT_EQ(sc_->m_arrLcocationIDOtherUsedError.snapshot(), std::vector<uint32_t>{kLoc1});
  EXPECT_TRUE(sc_->getIsDevOtherUsedErrOccur());
  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
  EXPECT_EQ(hub_.countOf("deviceChangeForUSB"), 0u);
  ASSERT_TRUE(waitPosted(1));
  EXPECT_EQ(posted_.posted(0), (Posted{"DeviceIsUsed", kKRDevErrUsedByOtherHostType16}));

  // While it stays attached, a free scanner is opened, closed again and refused the same way.
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  auto free = plug("free", kLoc2, kKRProductIdYumboMVSibling);
  EXPECT_EQ(sc_->deviceChangeUSB(true, arriving(kKRProductIdYumboMVSibling, kLoc2)), kKRDevErrUsedByOtherHost);
  ASSERT_NE(sc_->m_GorskDevCtl, nullptr);
  EXPECT_FALSE(sc_->m_GorskDevCtl->GetDeviceConnectStatus());
  // It was opened: an open that failed would have joined the list.
  EXPECT_EQ(sc_->m_arrLcocationIDOtherUsedError.snapshot(), std::vector<uint32_t>{kLoc1});
  EXPECT_EQ(sc_->m_uiConnectingDeviceLocationID, 0u);
  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
  ASSERT_TRUE(waitPosted(2));
  EXPECT_EQ(posted_.posted(1), (Posted{"DeviceIsUsed", kKRDevErrUsedByOtherHostType16}));
  EXPECT_EQ(hub_.countOf("deviceChangeForUSB"), 0u);
  other.CloseDevice();
}

// ----- a scanner that does not answer ---------------------------------------------------------------

TEST_F(ScanControllerUSB, AScannerThatFailsItsChecksIsKeptOutUntilUnplugged) {
  ASSERT_EQ(sc_->construct(), 0);
  // The identity read ends with a hardware error: the transport works, the scanner does not.
  auto sim = std::make_unique<kr::test::KRUSBSim>();
  ASSERT_TRUE(kr::test::startSimAt(*sim, "broken", kLoc1,
                                    {"--no-log", "--product", hexLocation(kKRProductIdYumboMVSibling), "--answer",
                                     "0x12 in=pattern:144 sensekey=4 asc=0x44 ascq=0"}));
  const uint32_t rc = sc_->deviceChangeUSB(true, arriving(kKRProductIdYumboMVSibling, kLoc1));
  // The result is the controller's code for the scanner's hardware error.
  EXPECT_EQ(rc, kKRDevErrInternalDevice);
  ASSERT_NE(sc_->m_GorskDevCtl, nullptr);
  EXPECT_EQ(sc_->m_DeviceCtl, sc_->m_GorskDevCtl);  // it stays in its slot, closed
  EXPECT_FALSE(sc_->m_GorskDevCtl->GetDeviceConnectStatus());
  EXPECT_EQ(sc_->m_arrLcocationIDError.snapshot(), std::vector<uint32_t>{kLoc1});
  EXPECT_TRUE(sc_->m_arrLcocationIDOtherUsedError.empty());
  EXPECT_EQ(sc_->m_uiConnectingDeviceLocationID, 0u);
  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
  EXPECT_EQ(hub_.countOf("deviceChangeForUSB"), 0u);
  ASSERT_TRUE(waitPosted(1));
  EXPECT_EQ(posted_.posted(0), (Posted{"DeviceTimeOut", kKRDevErrOpenArrivingDevice}));
}

// ----- attaches that end without a device ----------------------------------------------------------

TEST_F(ScanControllerUSB, AttachesThatEndWithoutADevice) {
  useOwnLock();
  const std::string gone =
      "deviceChange: if (errDetail == (unsigned)kIOReturnNoDevice || errDetail == "
      "(unsigned)kIOReturnNotResponding || errDetail == (unsigned)kIOReturnNoResources) = true\n";
  const struct Case {
    const char* name;
    uint16_t product;
    uint32_t result;
    std::string line;
    std::function<KRDevCtl*(KRScanController&)> modelSlot;  // the class the row creates
  } cases[] = {
      {"unknown product", 0x7777, kKRScanErrMissing, "deviceChange: goto ERR_Control 21\n", nullptr},
      {"device gone while opening", kKRProductIdYumboMVSibling, 0, gone,
       [](KRScanController& s) -> KRDevCtl* { return s.m_GorskDevCtl; }},
      {"Tavo", kKRProductIdTavoM, kKRDevErrModelNotSupported, "deviceChange: goto ERR_Control 6\n",
       [](KRScanController& s) -> KRDevCtl* { return s.m_TavoDevCtl; }},
      {"Tavo, second", kKRProductIdTavoM2, kKRDevErrModelNotSupported, "deviceChange: goto ERR_Control 6\n",
       [](KRScanController& s) -> KRDevCtl* { return s.m_TavoDevCtl; }},
      {"Norla", kKRProductIdNorla, kKRDevErrModelNotSupported, "deviceChange: goto ERR_Control 10\n",
       [](KRScanController& s) -> KRDevCtl* { return s.m_NorlaDevCtl; }},
      {"Norlai", kKRProductIdNorlai, kKRDevErrModelNotSupported, "deviceChange: goto ERR_Control 12\n",
       [](KRScanController& s) -> KRDevCtl* { return s.m_NorlaiDevCtl; }},
      {"Kiber", kKRProductIdKiber, kKRDevErrModelNotSupported, "deviceChange: goto ERR_Control 8\n",
       [](KRScanController& s) -> KRDevCtl* { return s.m_KiberDevCtl; }},
      {"Lenk", kKRProductIdLenk, kKRDevErrModelNotSupported, "deviceChange: goto ERR_Control 20\n",
       [](KRScanController& s) -> KRDevCtl* { return s.m_LenkDevCtl; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.clear();
    EXPECT_EQ(sc_->deviceChangeUSB(true, arriving(c.product, kLoc1)), c.result);
    EXPECT_TRUE(console_.has(c.line));
    EXPECT_TRUE(lockIsFree());
    if (c.modelSlot) {
      EXPECT_NE(c.modelSlot(*sc_), nullptr);
    }
    // Nothing was attached, reported or remembered.
    EXPECT_FALSE(isOpened(sc_->m_DeviceCtl));
    EXPECT_EQ(sc_->m_DeviceCtl2, nullptr);
    EXPECT_EQ(sc_->m_uiConnectingDeviceLocationID, 0u);
    EXPECT_EQ(sc_->m_uiConnectingDeviceLocationID2, 0u);
    EXPECT_FALSE(sc_->m_IsDeviceConnected.load());
    EXPECT_TRUE(sc_->m_arrLcocationIDError.empty());
    EXPECT_TRUE(sc_->m_arrLcocationIDOtherUsedError.empty());
    EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusIdle);
  }
  EXPECT_EQ(hub_.countOf("deviceChangeForUSB"), 0u);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(posted_.count(), 0u);

  EXPECT_EQ(sc_->deviceChangeUSB(true, nullptr), kKRScanErrMissing);
  EXPECT_EQ(sc_->deviceChangeUSB(false, nullptr), kKRScanErrMissing);

  // The lines of LOG_MODE 1 are not written otherwise.
  LOG_MODE = 0;
  console_.clear();
  EXPECT_EQ(sc_->deviceChangeUSB(true, arriving(0x7777, kLoc1)), kKRScanErrMissing);
  EXPECT_FALSE(console_.has("deviceChange: goto ERR_Control 21\n"));
}

// ----- a foreign scanner during a job --------------------------------------------------------------

TEST_F(ScanControllerUSB, DuringAJobOnlyTheJobsOwnClosedScannerIsAdmitted) {
  useOwnLock();
  const std::string refusal =
      "The device is different from the last device in scan status,so device cann't be connected\n";
  const struct Case {
    const char* name;
    bool hasActive;
    bool opened;
    uint8_t type;
    int32_t connect;
    bool admitted;
  } cases[] = {
      {"no active controller", false, false, 0, 0, true},
      {"the job's own scanner, closed", true, false, 20, kDevConnectedStatusUSB, true},
      {"an opened active controller", true, true, 20, kDevConnectedStatusUSB, false},
      {"another hardware type", true, false, 16, kDevConnectedStatusUSB, false},
      {"a network controller", true, false, 20, kDevConnectedStatusWIFI, false},
  };
  sc_->m_bScanOrProcessing.store(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRDevCtlScriptedModel active;
    active.SetDeviceType(c.type);
    active.m_bDeviceOpened.store(c.opened);
    active.SetDevCtlConnectStatus(c.connect);
    g_pobjActiveDeviceCtl = c.hasActive ? &active : nullptr;
    sc_->m_bIsNeedDoDeviceChangeByManyScanner = false;
    console_.clear();
    // A Tavo scanner: an admitted attach ends at its controller's initialisation.
    const uint32_t rc = sc_->deviceChangeUSB(true, arriving(kKRProductIdTavoM, kLoc1));
    EXPECT_EQ(rc, c.admitted ? kKRDevErrModelNotSupported : 0u);
    EXPECT_EQ(console_.has(refusal), !c.admitted);
    EXPECT_EQ(sc_->m_bIsNeedDoDeviceChangeByManyScanner, !c.admitted);
    EXPECT_TRUE(lockIsFree());
    if (c.hasActive) {
      EXPECT_EQ(g_pobjActiveDeviceCtl, &active);
    }
    // The refusal's line is written whatever LOG_MODE says.
    if (!c.admitted) {
      LOG_MODE = 0;
      console_.clear();
      sc_->deviceChangeUSB(true, arriving(kKRProductIdTavoM, kLoc1));
      EXPECT_TRUE(console_.has(refusal));
      LOG_MODE = 1;
    }
    g_pobjActiveDeviceCtl = nullptr;
  }
}

// ----- a network scanner gives way ---------------------------------------------------------------

TEST_F(ScanControllerUSB, AUSBArrivalReleasesTheAttachedNetworkScannerFirst) {
  useOwnLock();
  g_pScanController = sc_.get();  // the network controller finds its finder through it
  g_pScanControllerDevice = sc_.get();
  kr::test::KRUSBSim sim;
  const uint16_t searchPort = kr::test::freeUdpPort();
  ASSERT_TRUE(kr::test::startNetSim(sim, "netusb", kLoc1, searchPort));
  const std::string password = "Pw-1";
  ASSERT_TRUE(sim.control("set scanner-password " + password));
  const KRDevValueMap found = kr::test::findNetScanner(*sc_->m_pPCWifiDevFinder, searchPort);
  ASSERT_FALSE(found.empty());
  // The user's scanner is the one on the network, as the user settings store
  // it: name, MAC and IP address, no product field.
  KRDevValueMap stored;
  for (const char* key : {kKRFoundScannerName, kKRFoundScannerMacAddress, kKRFoundScannerIp})
    stored.setString(key, found.getString(key));
  KRAutoConnectInfo user;
  user.scannerInfo = stored;
  hub_.setAutoConnectInfo(user);
  ASSERT_EQ(sc_->deviceChangeForWifi(true, &found, &password), 0u);
  KRDevCtl* network = sc_->m_YumboWifiDevCtl;
  ASSERT_NE(network, nullptr);
  ASSERT_TRUE(network->GetDeviceConnectStatus());
  ASSERT_EQ(kr::test::netField(sim, "reserved"), "1");

  // The same scanner is plugged in on USB.
  EXPECT_EQ(sc_->deviceChangeUSB(true, arriving(kKRProductIdYumboMV, kLoc1)), 0u);
  EXPECT_FALSE(network->GetDeviceConnectStatus());
  EXPECT_EQ(sc_->m_YumboWifiDevCtl, network);  // closed, kept in its model slot
  const std::vector<QVariantMap> wifi = hub_.wifiReports();
  ASSERT_EQ(wifi.size(), 2u);
  EXPECT_EQ(wifi[1], (QVariantMap{{"DeviceInfo_HardwareType", 16},
                                  {"DeviceInfo_DeviceConnect", false},
                                  {"DeviceInfo_Status", 1},
                                  {"DeviceInfo_NetworkKorrivanName",
                                   QString::fromStdString(found.getString(kKRFoundScannerName))}}));
  EXPECT_TRUE(kr::test::waitNetField(sim, "reserved", "0"));
  ASSERT_NE(sc_->m_GorskDevCtl, nullptr);
  EXPECT_EQ(sc_->m_DeviceCtl, sc_->m_GorskDevCtl);
  // The closed network controller gives way as the active one too.
  EXPECT_EQ(g_pobjActiveDeviceCtl, sc_->m_GorskDevCtl);
  EXPECT_TRUE(sc_->m_GorskDevCtl->GetDeviceConnectStatus());
  EXPECT_EQ(sc_->m_GorskDevCtl->GetDevCtlConnectStatus(), kDevConnectedStatusUSB);
  ASSERT_FALSE(reports().empty());
  EXPECT_EQ(reports().back(), usbInfo(16, true, 0));
  EXPECT_TRUE(sc_->m_IsDeviceConnected.load());
  EXPECT_TRUE(lockIsFree());
}

// ----- removal, in front and from an inactive session ----------------------------------------------

TEST_F(ScanControllerUSB, RemovalReleasesTheSlotWithoutTakingGLock) {
  useOwnLock();
  g_pScanControllerDevice = sc_.get();  // the mobile model removes its sheet through it
  const std::string inactive =
      "deviceChange: if (!m_bCurrentUser && m_pUIController->m_MonitorStatus != EStatusScanning) != true\n";
  const std::string otherLocation =
      "deviceChange: if (pUSBDriver->m_uiLocationID == m_uiConnectingDeviceLocationID2) != true\n";
  const struct Case {
    const char* name;
    bool currentUser;
    uint32_t monitorStatus;
    uint32_t location;  // of the removed device; slot 1 holds kLoc1
    bool kiber;         // slot 1 holds the mobile model's controller with a pending A3 half
    bool released;
    bool turnedOff;     // m_bManipulateWndDeviceTurnOff (the consumables window is open)
    bool a3Dropped;
    int32_t reportedType;  // -2: no report
    std::string line;
  } cases[] = {
      {"in front", true, kKRMonitorStatusIdle, kLoc1, false, true, true, false, 16, ""},
      {"in front, the mobile model", true, kKRMonitorStatusIdle, kLoc1, true, true, false, true, 16, ""},
      {"in front, another location", true, kKRMonitorStatusIdle, kLoc3, false, false, false, false, 16, ""},
      {"inactive session while scanning", false, kKRMonitorStatusScanning, kLoc1, false, true, true, false, 16, ""},
      // The inactive-session release reports the slot's own hardware type.
      {"inactive session", false, kKRMonitorStatusIdle, kLoc1, false, true, true, false, 0, ""},
      {"inactive session, the mobile model", false, kKRMonitorStatusIdle, kLoc1, true, true, false, true, 30, ""},
      {"inactive session, another location", false, kKRMonitorStatusIdle, kLoc3, false, false, false, false, -2,
       otherLocation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRDevCtlScriptedModel scripted;
    KRDevCtlKiber kiber;
    KRDevCtl* slot1 = c.kiber ? static_cast<KRDevCtl*>(&kiber) : &scripted;
    slot1->SetDeviceType(c.kiber ? 30 : 0);  // a type whose release sends no command
    slot1->m_bDeviceOpened.store(true);
    slot1->m_iDeviceOccupyStatus = 5;
    sc_->m_arrSheetImage.clear();
    if (c.kiber) {
      sc_->m_arrSheetImage.append(new KR_SHEET_IMG{});
      kiber.m_lA3HalfSheetIndex = 0;
    }
    sc_->m_DeviceCtl = slot1;
    sc_->m_uiConnectingDeviceLocationID = kLoc1;
    sc_->m_IsDeviceConnected.store(true);
    sc_->m_bIsDevicePowerOff.store(false);
    sc_->m_bManipulateWndDeviceTurnOff.store(false);
    sc_->m_bCurrentUser.store(c.currentUser);
    hub_.setMonitorStatus(c.monitorStatus);
    hub_.setWindowType(kKRWindowTypeConsumables);
    hub_.clear();
    console_.clear();

    // The button thread and the power callback remove a scanner holding g_Lock.
    std::atomic<uint32_t> rc{1};
    {
      std::unique_lock<std::mutex> held(*g_Lock);
      KRUSBDriver* removed = arriving(kKRProductIdYumboMV, c.location);
      std::thread remover([&] { rc = sc_->deviceChangeUSB(false, removed); });
      EXPECT_TRUE(kr::test::waitUntil([&] { return rc != 1; }, 10s)) << "the removal waited for g_Lock";
      held.unlock();
      remover.join();
    }
    EXPECT_EQ(rc.load(), 0u);
    EXPECT_EQ(slot1->GetDeviceConnectStatus(), !c.released);
    EXPECT_EQ(sc_->m_uiConnectingDeviceLocationID, c.released ? 0u : kLoc1);
    EXPECT_EQ(sc_->m_IsDeviceConnected.load(), !c.released);
    EXPECT_EQ(sc_->m_bManipulateWndDeviceTurnOff.load(), c.turnedOff);
    if (c.kiber) {
      EXPECT_EQ(sc_->m_arrSheetImage.count(), c.a3Dropped ? 0u : 1u);
    }
    EXPECT_EQ(sc_->m_bIsDevicePowerOff.load(), c.reportedType != -2);
    if (c.reportedType == -2) {
      EXPECT_EQ(hub_.countOf("deviceChangeForUSB"), 0u);
    } else {
      ASSERT_EQ(hub_.countOf("deviceChangeForUSB"), 1u);
      EXPECT_EQ(reports()[0], usbInfo(c.reportedType, false, 5));
    }
    if (!c.line.empty()) {
      EXPECT_TRUE(console_.has(c.line));
    }
    sc_->m_DeviceCtl = nullptr;
  }

  // Nothing connected while another session is in front: nothing to release.
  sc_->m_bCurrentUser.store(false);
  sc_->m_IsDeviceConnected.store(false);
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  hub_.clear();
  console_.clear();
  EXPECT_EQ(sc_->deviceChangeUSB(false, arriving(kKRProductIdYumboMV, kLoc1)), 0u);
  EXPECT_TRUE(console_.has(inactive));
  EXPECT_EQ(hub_.countOf("deviceChangeForUSB"), 0u);
  sc_->m_arrSheetImage.clear();
}

// ----- switching the active device -----------------------------------------------------------------

TEST_F(ScanControllerUSB, ChangeActiveDevice) {
  // The hub reads the device type from the installed scan controller.
  g_pScanController = sc_.get();
  g_pScanControllerDevice = sc_.get();
  QVariantMap fenx, lenk, untouched;
  KRDevCtlScriptedModel slot1, slot2;
  const struct Case {
    const char* name;
    int32_t type;
    int slot1Type;  // -1: slot 1 empty
    bool slot1Opened;
    bool occupied;
    int slot2Type;
    bool slot2Opened;
    uint32_t result;
    KRDevCtl* active;       // the active controller afterwards
    QVariantMap* config;    // the current settings set afterwards
  } cases[] = {
      {"40 without an overhead controller", 40, 16, true, false, -1, false, 3, nullptr, &untouched},
      {"40 with another controller in slot 2", 40, 16, true, false, 16, true, 3, nullptr, &untouched},
      {"40 closed", 40, -1, false, false, 40, false, 3, nullptr, &fenx},
      {"40 opened", 40, -1, false, false, 40, true, 0, &slot2, &lenk},
      {"16 with slot 1 empty", 16, -1, false, false, 40, true, 3, nullptr, &untouched},
      {"16 with another type in slot 1", 16, 14, true, false, -1, false, 3, nullptr, &untouched},
      {"16 closed", 16, 16, false, false, -1, false, 3, nullptr, &fenx},
      {"16 held by a mobile device", 16, 16, true, true, -1, false, 162, nullptr, &fenx},
      {"16 opened", 16, 16, true, false, -1, false, 0, &slot1, &fenx},
      {"30 opened", 30, 30, true, false, -1, false, 0, &slot1, &fenx},
      {"an unknown type", 5, 16, true, false, 40, true, 3, nullptr, &fenx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic_ref<uint8_t>(sc_->m_ucHardWareType).store(0);
    g_pobjActiveDeviceCtl = nullptr;
    for (auto [ctl, type, opened, slot] :
         {std::tuple{&slot1, c.slot1Type, c.slot1Opened, &sc_->m_DeviceCtl},
          std::tuple{&slot2, c.slot2Type, c.slot2Opened, &sc_->m_DeviceCtl2}}) {
      ctl->SetDeviceType(static_cast<uint8_t>(type));
      ctl->m_bDeviceOpened.store(opened);
      ctl->SetDevCtlConnectStatus(kDevConnectedStatusUSB);
      *slot = type < 0 ? nullptr : ctl;
    }
    slot1.m_bOccupied.store(c.occupied);
    gPropertyListFenx = &fenx;
    gPropertyListLenk = &lenk;
    gPropertyList = &untouched;

    EXPECT_EQ(sc_->changeActiveDevice(c.type), c.result);
    EXPECT_EQ(g_pobjActiveDeviceCtl, c.active);
    if (c.active) {
      EXPECT_EQ(std::atomic_ref<uint8_t>(sc_->m_ucHardWareType).load(), c.type);
    }
    EXPECT_EQ(gPropertyList, c.config);
  }
  gPropertyListFenx = gPropertyListLenk = gPropertyList = nullptr;
  sc_->m_DeviceCtl = sc_->m_DeviceCtl2 = nullptr;
}

// ----- the sleeping-scanner alert and the fatal USB error ------------------------------------------

TEST_F(ScanControllerUSB, TheReEnumerationFirstShowsTheAlertOfAScannerCutBySleep) {
  sc_->m_bIsNeedShowDeviceSleepingAlert = true;
  sc_->m_bIsMultiDevError = kScanTwoMultiError;
  kr::test::KRAlertAnswerer answer({"OK"});
  sc_->needAddDeviceByController();
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].text, QStringLiteral("Korrivan Manager"));
  EXPECT_TRUE(answer.seen()[0].informativeText.contains(QStringLiteral("0xD0010004")))
      << answer.seen()[0].informativeText.toStdString();
  EXPECT_TRUE(answer.seen()[0].buttons.contains(QStringLiteral("Help")));
  EXPECT_EQ(hub_.countOf("setFrontProcess"), 1u);
  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
  EXPECT_FALSE(sc_->m_bAbsoluteErr.load());
  EXPECT_FALSE(sc_->m_bIsNeedShowDeviceSleepingAlert);
  // The alert leads to the re-enumeration, which clears the need and the error.
  EXPECT_FALSE(sc_->m_bIsNeedDoDeviceChangeByManyScanner);
  EXPECT_EQ(sc_->m_bIsMultiDevError, 0);

  // Nothing pending: no alert, no re-enumeration.
  sc_->m_bIsMultiDevError = kScanTwoMultiError;
  sc_->needAddDeviceByController();
  EXPECT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(sc_->m_bIsMultiDevError, kScanTwoMultiError);
}

TEST_F(ScanControllerUSB, TheFatalUSBErrorExitNeedsAConnectedScanner) {
  sc_->terminateAppWhenUSBDriverError();
  EXPECT_FALSE(hub_.m_bAppExitError);
  EXPECT_EQ(hub_.countOf("setFrontProcess"), 0u);

  sc_->m_IsDeviceConnected.store(true);
  kr::test::KRAlertAnswerer answer({"OK"});
  // A loop the call failed to quit ends with another code.
  EXPECT_EQ(kr::test::execWithGuard([&] { sc_->terminateAppWhenUSBDriverError(); }), 0);
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_TRUE(answer.seen()[0].informativeText.contains(QStringLiteral("0xD0010004")));
  EXPECT_TRUE(hub_.m_bAppExitError);
  EXPECT_TRUE(sc_->m_bAbsoluteErr.load());
  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
  EXPECT_EQ(hub_.countOf("setFrontProcess"), 1u);
}

}  // namespace
