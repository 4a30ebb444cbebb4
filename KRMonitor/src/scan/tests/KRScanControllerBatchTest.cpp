// Batch commands on the simulated edition's scanner through the real USB layer
// (the batch-mode MODE SELECT in the frame log at begin and end, the power-off
// timer reset during and outside a job start, a lock that stays busy or a
// controller released while it is busy, no scanner in slot 1), the job start's
// batch begin on the scanner (the partner refusal after it, no new begin for a
// continuation, a begin that fails or does not take, the end a job given up
// sends), the menu codes, the carrier-sheet domain and the mobile model's scan
// button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRAppGlobals.h"
#include "KRDevCtl.h"
#include "KRDevCtlGorsk.h"
#include "KRDevCtlKiber.h"
#include "KRDevCtlTestSeam.h"
#include "KRDevErrorCodes.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRUSBDriver.h"
#include "KRUSBSimSupport.h"
#include "KrBundleCore.h"
#include "KrFourCC.h"
#include "KrPrefs.h"
#include "KrRecordingPlugIn.h"
#include "KrRecordingUIController.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLoc = 0x14100000;

// The batch-mode page 2C with its mode byte, as its MODE SELECT carries it
// (4-byte header, then the page): 4 begin, 5 end.
const std::string kBegin = "data=000000002c060400";
const std::string kEnd = "data=000000002c060500";

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    hub_.construct();
    hub_.setMavlorinBundle(&plugIn_);
    sc_ = std::make_unique<KRScanController>(&hub_);
  }
  void TearDown() override {
    sc_.reset();
    g_pobjActiveDeviceCtl = nullptr;
    NConfigMethods::CloseConfig();
  }

  // Constructs the scan controller with the edition's scanner attached in slot 1.
  void attach() {
    ASSERT_EQ(sc_->construct(), 0);
    ASSERT_TRUE(kr::test::startSimAt(sim_, "batch", kLoc));
    ASSERT_TRUE(kr::test::runUntil([&] { return hub_.countOf("deviceChangeForUSB") >= 1; }));
    ASSERT_NE(sc_->m_GorskDevCtl, nullptr);
    ASSERT_TRUE(sc_->m_GorskDevCtl->GetDeviceConnectStatus());
    ASSERT_EQ(sc_->m_DeviceCtl, sc_->m_GorskDevCtl);
  }
  // Frame-log lines containing `part`, from line `from` on.
  size_t logged(const std::string& part, size_t from = 0) const {
    const std::vector<std::string> log = sim_.frameLog();
    size_t n = 0;
    for (size_t i = from; i < log.size(); ++i)
      if (log[i].find(part) != std::string::npos) ++n;
    return n;
  }
  size_t logSize() const { return sim_.frameLog().size(); }
  // Partner profiles (JPEG, 300 dpi) and the common save-to-folder settings.
  void writePartner(int saveToFolder, const QString& folder = {}) {
    const QString domain = QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID));
    const QVariantMap profile = {{"File Format", 0}, {"Resolutions", 1}, {"QTbl", 1}, {"Button Defination", 0}};
    ASSERT_EQ(kr::prefs::KrPrefsDomain(domain).replace(
                  {{"ScanMode", 2},
                   {"Common", QVariantMap{{"Should Save to Folder", saveToFolder}, {"Save Folder", folder}}},
                   {"Document", profile},
                   {"Business Card", profile},
                   {"Receipt", profile},
                   {"Photograph", profile}}),
              kr::prefs::PrefsStatus::Ok);
  }

  kr::test::KrRecordingUIController hub_;
  kr::test::KrRecordingPlugIn plugIn_;
  std::unique_ptr<KRScanController> sc_;
  kr::test::KRUSBSim sim_;
};

TEST_F(Batch, BeginAndEndSendTheBatchModePageOnce) {
  attach();
  const size_t from = logSize();
  EXPECT_EQ(sc_->sentJobEndCommandForGorsk(true), 0u);
  EXPECT_TRUE(sc_->m_GorskDevCtl->GetBatchMode());
  EXPECT_EQ(sc_->sentJobEndCommandForGorsk(true), 0u) << "already on: nothing more is sent";
  EXPECT_EQ(sc_->sentJobEndCommandForGorsk(false), 0u);
  EXPECT_FALSE(sc_->m_GorskDevCtl->GetBatchMode());
  EXPECT_EQ(logged(kBegin, from), 1u);
  EXPECT_EQ(logged(kEnd, from), 1u);
}

TEST_F(Batch, ThePowerOffTimerResetSendsOnlyTheBeginWhileAJobStarts) {
  attach();
  struct Row {
    bool jobStarting;
    size_t begins, ends;
  };
  for (const Row& r : {Row{false, 1, 1}, Row{true, 1, 0}}) {
    SCOPED_TRACE(r.jobStarting);
    sc_->sentJobEndCommandForGorsk(false);
    sc_->m_bJobStarting.store(r.jobStarting);
    const size_t from = logSize();
    EXPECT_EQ(sc_->ResetPowerOffTimer(), 0u);
    EXPECT_EQ(logged(kBegin, from), r.begins);
    EXPECT_EQ(logged(kEnd, from), r.ends);
    EXPECT_TRUE(sc_->m_GorskDevCtl->m_bPowerOffTimerReset);
  }
  sc_->m_bJobStarting.store(false);
}

TEST_F(Batch, ALockThatStaysBusyOrAControllerReleasedMeanwhileEndsTheWait) {
  attach();
  KRDevCtl* ctl = sc_->m_GorskDevCtl;
  // Another command sequence holds the device lock.
  std::unique_lock<std::mutex> guard(*g_Lock);  // keeps the button thread out
  ASSERT_EQ(ctl->LockDeviceWithRetry(), 0);
  const size_t from = logSize();
  const std::vector<std::pair<const char*, std::function<uint32_t()>>> commands = {
      {"power-off timer reset", [&] { return sc_->ResetPowerOffTimer(); }},
      {"batch begin", [&] { return sc_->sentJobEndCommandForGorsk(true); }},
      {"power-off time", [&] { return sc_->setDeviceShouldSleep(true, 15); }},
  };
  // Busy for the whole wait bound: given up with the lock's code.
  KRDevCtlSetWaitLimitMsForTest(30);
  for (const auto& [name, command] : commands) EXPECT_EQ(command(), kKRDevErrLockBusy) << name;
  KRDevCtlSetWaitLimitMsForTest(0);

  // Released while the lock is busy (the bound is now minutes): the wait
  // ends without the lock's code. Released before the wait began, the
  // command has nothing to talk to: 0.
  for (const auto& [name, command] : commands) {
    std::atomic<bool> calling{false};
    std::thread release([&] {
      while (!calling.load()) std::this_thread::yield();
      std::this_thread::sleep_for(20ms);
      ctl->m_bDeviceOpened.store(false);
    });
    calling.store(true);
    const uint32_t rc = command();
    release.join();
    ctl->m_bDeviceOpened.store(true);
    EXPECT_TRUE(rc == kKRDevErrNotOpened || rc == 0) << name << " " << std::hex << rc;
  }
  EXPECT_EQ(ctl->ReleaseDeviceLock(), 0);
  EXPECT_EQ(logged("command op=0x15", from), 0u) << "nothing was sent";
}

TEST_F(Batch, NoScannerInSlotOneSendsNothingAndTouchesNoLock) {
  // Not constructed: no transport lock is free to take or left taken.
  EXPECT_EQ(sc_->sentJobEndCommandForGorsk(true), 0u);
  EXPECT_EQ(sc_->ResetPowerOffTimer(), 0u);
  EXPECT_EQ(sc_->setDeviceShouldSleep(false, 15), 0u);
  attach();
  std::unique_lock<std::mutex> guard(*g_Lock);  // keeps the button thread out
  ASSERT_EQ(sc_->m_usbDriver->LockDevice(), 0) << "the lock was left free";
  KRDevCtl* held = sc_->m_DeviceCtl;
  sc_->m_DeviceCtl = nullptr;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(sc_->sentJobEndCommandForGorsk(true), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "no wait for the busy lock";
  sc_->m_DeviceCtl = held;
  EXPECT_EQ(sc_->m_usbDriver->UnlockDevice(), 0);
}

// ----- the job start on the scanner -------------------------------------------------------------

TEST_F(Batch, TheJobStartSendsTheBeginBeforeThePartnerRefusalAndAContinuationSendsNone) {
  attach();
  writePartner(0);
  plugIn_.applicationPresent = false;
  const size_t from = logSize();
  sc_->doScan(0, false);
  const auto dialogs = hub_.callsOf("openErrorWindow");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].args.getInt("a0"), 4161);
  EXPECT_EQ(logged(kBegin, from), 1u) << "the batch begin went out first";
  EXPECT_EQ(logged("name=SCAN ", from), 0u) << "no scan was started";
  EXPECT_TRUE(sc_->m_bJobStarting.load());

  // A continuation (refused later, for a lost scanner) sends no second begin.
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  sc_->m_bScanCanceled.store(true);
  sc_->m_IsDeviceConnected.store(false);
  const size_t again = logSize();
  sc_->doScan(0, true);
  EXPECT_EQ(plugIn_.scanStarts(), 1);
  EXPECT_EQ(logged(kBegin, again), 0u);
  ASSERT_EQ(hub_.countOf("doWithError"), 1u);
  EXPECT_EQ(hub_.callsOf("doWithError")[0].args.getInt("a0"), 54);
}

// The refusals of the batch begin: it failed (35 with the scanner's code), or
// the scanner is held by a mobile device or its batch mode did not take (55).
TEST_F(Batch, ABatchBeginThatFailsOrDoesNotTakeRefusesTheStart) {
  attach();
  writePartner(0);
  std::unique_lock<std::mutex> guard(*g_Lock);  // the button poll would see the scanner free again
  KRDevCtl* ctl = sc_->m_GorskDevCtl;
  const struct {
    const char* name;
    std::function<void(kr::test::KRUSBSim&, KRDevCtl&)> setUp;
    int64_t shown;
    bool deviceCode;     // the dialog gets the scanner's code
    std::string begin;   // the begin that went out
    bool batchMode;      // the begin took
  } rows[] = {
      {"begin refused by the scanner",
       [](kr::test::KRUSBSim& sim, KRDevCtl&) { ASSERT_TRUE(sim.control("answer 0x15 sensekey=5 asc=0x26 times=1")); },
       35, true, "op=0x15", false},
      {"held by a mobile device", [](kr::test::KRUSBSim&, KRDevCtl& c) { c.m_bOccupied.store(true); }, 55, false, kBegin, true},
      // A forced begin goes out, and the controller's batch mode stays off.
      {"batch mode not taken", [](kr::test::KRUSBSim&, KRDevCtl& c) { c.m_bForceBatch = true; }, 55, false,
       "data=000000002c060600", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    hub_.clear();
    hub_.setMonitorStatus(kKRMonitorStatusIdle);
    sc_->m_bJobStarting.store(false);
    sc_->sentJobEndCommandForGorsk(false);
    const size_t from = logSize();
    r.setUp(sim_, *ctl);
    sc_->doScan(0, false);
    ctl->m_bOccupied.store(false);
    ctl->m_bForceBatch = false;

    const auto shown = hub_.callsOf("doWithError");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].args.getInt("a0"), r.shown);
    EXPECT_EQ(shown[0].args.getInt("a1") != 0, r.deviceCode);
    EXPECT_GE(logged(r.begin, from), 1u);
    EXPECT_EQ(logged("name=SCAN ", from), 0u) << "no scan was started";
    EXPECT_EQ(ctl->GetBatchMode(), r.batchMode);
    EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
    EXPECT_FALSE(sc_->m_bScanOrProcessing.load());
    EXPECT_TRUE(sc_->m_bJobStarting.load()) << "the dialog's stop ends the job";
  }
}

// A new job given up without a dialog to finish it sends the batch end it
// began at once.
TEST_F(Batch, ANewJobGivenUpWithoutADialogEndsTheBatchItBegan) {
  attach();
  writePartner(0);
  KRDevCtl* active = g_pobjActiveDeviceCtl;
  ASSERT_NE(active, nullptr);
  const struct {
    const char* name;
    std::function<void(kr::test::KrRecordingUIController&)> setUp;
    size_t alerts;
  } rows[] = {
      {"scan window cannot open", [](kr::test::KrRecordingUIController& h) { h.setAnswer("openScanWindow", 1); }, 1},
      {"no active controller", [](kr::test::KrRecordingUIController&) { g_pobjActiveDeviceCtl = nullptr; }, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    hub_.setMonitorStatus(kKRMonitorStatusIdle);
    r.setUp(hub_);
    QStringList presses;
    for (size_t i = 0; i < r.alerts; ++i) presses << "OK";
    kr::test::KRAlertAnswerer answerer(presses);
    const size_t from = logSize();

    sc_->doScan(0, false);

    g_pobjActiveDeviceCtl = active;
    hub_.setAnswer("openScanWindow", 0);
    EXPECT_EQ(answerer.seen().size(), r.alerts);
    EXPECT_EQ(logged(kBegin, from), 1u);
    EXPECT_EQ(logged(kEnd, from), 1u);
    EXPECT_EQ(logged("name=SCAN ", from), 0u);
    EXPECT_FALSE(sc_->m_bJobStarting.load());
    EXPECT_FALSE(sc_->m_GorskDevCtl->GetBatchMode());
    EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusIdle);
  }
}

// ----- menu codes, carrier sheet, mobile model ---------------------------------------------------

TEST_F(Batch, MenuCodesScanOnlyFromAnIdleMonitorAndAlwaysRefreshTheDockMenu) {
  struct Row {
    uint32_t code;
    uint32_t status;
    bool updatesStatus;  // doUpdateScanStatus with the code
  };
  const Row rows[] = {{kr::fourCC("Dusc"), kKRMonitorStatusScanning, false}, {kr::fourCC("Sisc"), kKRMonitorStatusScanning, false},
                      {kr::fourCC("udss"), kKRMonitorStatusIdle, true},      {kr::fourCC("ussc"), kKRMonitorStatusIdle, true},
                      {kr::fourCC("sscs"), kKRMonitorStatusIdle, true},      {kr::fourCC("zzzz"), kKRMonitorStatusIdle, false},
                      {kr::fourCC("V2sc"), kKRMonitorStatusIdle, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    hub_.clear();
    hub_.setMonitorStatus(r.status);
    sc_->sendCommondToMonitor(r.code);
    EXPECT_EQ(hub_.countOf("updateDockMenu"), 1u);
    const auto updates = hub_.callsOf("doUpdateScanStatus");
    ASSERT_EQ(updates.size(), r.updatesStatus ? 1u : 0u);
    if (r.updatesStatus) {
      EXPECT_EQ(static_cast<uint32_t>(updates[0].args.getInt("a0")), r.code);
    }
    EXPECT_EQ(plugIn_.scanStarts(), 0);
  }
  sc_->m_bFinishSearchablePDF = true;
  sc_->sendCommondToMonitor(kr::fourCC("Stop"));
  EXPECT_FALSE(sc_->m_bFinishSearchablePDF);

  // Idle with a scanner: the menu's side reaches the job start, counters
  // cleared first (the job is then refused for a save folder that is gone).
  attach();
  writePartner(1, QString::fromStdString((kr::test::freshDir("gone") / "missing").string()));
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  sc_->m_bScanCanceled.store(true);
  sc_->m_ulScannedPaperCount.store(5);
  sc_->m_GorskDevCtl->m_ulSheetCount.store(4);
  sc_->m_GorskDevCtl->m_bLongPageScan.store(true);
  sc_->sendCommondToMonitor(kr::fourCC("Sisc"));
  EXPECT_EQ(plugIn_.scanStarts(), 1) << "a new job";
  EXPECT_EQ(sc_->m_lastScanType, 2u);
  ASSERT_EQ(hub_.countOf("doWithError"), 1u);
  EXPECT_EQ(hub_.callsOf("doWithError")[0].args.getInt("a0"), 22);
  EXPECT_EQ(sc_->m_ulScannedPaperCount.load(), 0);
  EXPECT_FALSE(sc_->m_GorskDevCtl->m_bLongPageScan.load());
}

TEST_F(Batch, TheCarrierSheetSettingsAreWrittenToTheUnitsDomainAndReadBack) {
  const std::string name = kr::bundle::mainBundle().infoString("CFBundleUniteID").value_or("");
  ASSERT_FALSE(name.empty());
  kr::prefs::KrPrefsDomain unit(QString::fromStdString(name));
  unit.remove();
  int mode = -7, code = -7, custom = -7;
  EXPECT_EQ(sc_->readCurrentCarrierSheetSettings(&mode, &code, &custom), 0);
  EXPECT_EQ((std::vector<int>{mode, code, custom}), (std::vector<int>{-7, -7, -7})) << "absent values stay";

  EXPECT_EQ(sc_->writeCurrentCarrierSheetSettings(1, 5, 3, false), 0);
  QVariantMap stored;
  ASSERT_EQ(unit.read(&stored), kr::prefs::PrefsStatus::Ok);
  EXPECT_EQ(stored.size(), 3);
  EXPECT_EQ(stored.value("Process Mode").toInt(), 1);
  EXPECT_EQ(stored.value("Page Size Code").toInt(), 5);
  EXPECT_EQ(stored.value("Custom Pagesize Code").toInt(), 3);
  EXPECT_EQ(sc_->readCurrentCarrierSheetSettings(&mode, &code, &custom), 0);
  EXPECT_EQ((std::vector<int>{mode, code, custom}), (std::vector<int>{1, 5, 3}));
  EXPECT_EQ(sc_->readCurrentCarrierSheetSettings(nullptr, &code, nullptr), 0) << "null outputs are skipped";

  // From the configuration: its kinds 36 to 38.
  ASSERT_EQ(NConfigMethods::OpenConfig(kKRHardwareTypeEdition), 0);
  long fromConfig[3] = {};
  NConfigMethods::GetConfig(36, &fromConfig[0]);
  NConfigMethods::GetConfig(37, &fromConfig[1]);
  NConfigMethods::GetConfig(38, &fromConfig[2]);
  EXPECT_EQ(sc_->writeCurrentCarrierSheetSettings(9, 9, 9, true), 0);
  EXPECT_EQ(sc_->readCurrentCarrierSheetSettings(&mode, &code, &custom), 0);
  EXPECT_EQ((std::vector<long>{mode, code, custom}), (std::vector<long>{fromConfig[0], fromConfig[1], fromConfig[2]}));
}

TEST_F(Batch, TheMobileModelsScanButtonFinishesAPendingHalfOrOnlyMarksThePress) {
  sc_->DoScanCancelForKiber();
  EXPECT_EQ(sc_->m_iScanButtonClickedStatusKiber, 1);
  EXPECT_EQ(hub_.countOf("doScanFinishForKiber"), 0u);

  auto* kiber = new KRDevCtlKiber();
  kiber->m_lA3HalfSheetIndex.store(0);
  sc_->m_KiberDevCtl = kiber;  // owned by the scan controller from now on
  sc_->DoScanCancelForKiber();
  EXPECT_EQ(sc_->m_iScanButtonClickedStatusKiber, 2);
  EXPECT_EQ(hub_.countOf("doScanFinishForKiber"), 1u);
}

}  // namespace
