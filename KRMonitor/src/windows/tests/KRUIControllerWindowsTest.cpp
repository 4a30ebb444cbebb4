// The hub's status methods and openers, offscreen, over the recording scan controller.
#include <gtest/gtest.h>

#include <memory>

#include "KRAlertTestApp.h"
#include "KRAlertWindowController.h"
#include "KRCropMessageWndController.h"
#include "KRUIController.h"
#include "KRWindowTestSupport.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

namespace {

using kr::test::PostedNames;
using kr::test::pumpNotifications;

// The alert window, counting the closes the hub asks for.
class CountingAlertWindow : public KRAlertWindowController {
 public:
  // The real close still runs after the count, so the window's open state stays true to what the
  // hub did.
  int32_t closeWindow() override {
    ++closes;
    return KRAlertWindowController::closeWindow();
  }
  int closes = 0;
};

// A hub whose windows a test hands in, and which counts its Dock icon refreshes.
class TestHub : public KRUIController {
 public:
  // The hub takes ownership. A test that wants to look at the window later keeps a raw pointer
  // from before the move, which is valid as long as the hub keeps the window.
  void useAlertWindow(std::unique_ptr<KRAlertWindowController> w) { m_pAlertWnd = std::move(w); }
  void useCropWindow(std::unique_ptr<KRCropMessageWndController> w) { m_pCropMsgWnd = std::move(w); }
  void updateDockIcon() override { ++dockIconUpdates; }
  int dockIconUpdates = 0;
};

// Extension-application settings that carry a dictionary.
class DictionaryConfig : public KRExtAppConfigIface {
 public:
  explicit DictionaryConfig(QVariantMap d) : dict(std::move(d)) {}
  // The comma expression sets the output first and then returns 4097, so the caller's variable is
  // never left unset.
  unsigned getIntConfig(unsigned, int* value) override { return *value = 0, 4097; }
  unsigned getStringConfig(unsigned, QString* value) override { return value->clear(), 4097; }
  // Points into this object, so the config has to outlive any use of the pointer.
  const QVariantMap* getConfigDictionary() const override { return &dict; }
  QVariantMap dict;
};

class KRUIControllerWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    scan.install();
  }
  // Declared before the hub, so the hub is destroyed first.
  kr::test::KrFakeScanController scan;
  TestHub hub;
};

}  // namespace

TEST_F(KRUIControllerWindows, ScanCancelMarksTheJobCancelledAndPostsTheErrorPath) {
  scan.m_errSendMavlorin = -1004;
  scan.m_lastKRReturn = 0;
  scan.setFlushSheetCount(3);
  hub.m_bIsScanning = true;
  hub.m_MonitorStatus = EStatusScanning;
  PostedNames posted;

  hub.doScanCancel();
  // Posted notifications are delivered only when pumped, so the names must not be counted before
  // this.
  pumpNotifications();

  EXPECT_TRUE(scan.m_bScanCanceled.load());
  EXPECT_FALSE(hub.m_bIsScanning);
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusError});
  EXPECT_EQ(scan.callsOf(QStringLiteral("flushScanPapeNumber")).size(), 1u);
  // The count is the 3 that the flush reported, taken over as the number of scanned sheets.
  EXPECT_EQ(scan.m_ulScannedPaperCount.load(), 3);
  // The delivery error, sign-extended as the last result.
  EXPECT_EQ(scan.m_lastKRReturn, static_cast<uint32_t>(-1004));
  EXPECT_EQ(posted.names.count(QStringLiteral("OcurError")), 1);
  EXPECT_EQ(hub.dockIconUpdates, 1);
}

// The flag, the status and the notification belong to the hub and change without a controller. The
// fake still exists but is no longer reachable through the global, so it must show neither a
// cancel nor a flush.
TEST_F(KRUIControllerWindows, ScanCancelWithoutAScanControllerStillEndsInTheErrorPath) {
  g_pScanController = nullptr;
  hub.m_bIsScanning = true;
  PostedNames posted;
  hub.doScanCancel();
  pumpNotifications();
  EXPECT_FALSE(hub.m_bIsScanning);
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusError});
  EXPECT_EQ(posted.names.count(QStringLiteral("OcurError")), 1);
  EXPECT_FALSE(scan.m_bScanCanceled.load());
  EXPECT_TRUE(scan.callsOf(QStringLiteral("flushScanPapeNumber")).empty());
}

TEST_F(KRUIControllerWindows, StatusEndAndTheMainWindowMoveTheMonitorStatus) {
  hub.m_MonitorStatus = EStatusError;
  hub.statusEndNotify();
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});

  // openMainWindow only from idle.
  const struct {
    uint32_t before, after;
  } cases[] = {{EStatusIdle, EStatusMainWindow},  {EStatusMainWindow, EStatusMainWindow},
               {EStatusScanning, EStatusScanning}, {EStatusError, EStatusError},
               {EStatusCropMessage, EStatusCropMessage}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.before);
    hub.m_MonitorStatus = k.before;
    hub.openMainWindow();
    EXPECT_EQ(hub.m_MonitorStatus.load(), k.after);
  }
  // Opening the main window from idle moved the status alone; no window object came of it.
  EXPECT_EQ(hub.transWindow(), nullptr);
}

TEST_F(KRUIControllerWindows, TheScanWindowCallsSetAndClearTheScanningFlag) {
  hub.m_MonitorStatus = EStatusIdle;
  // Type 2 answers with the scanning flag, checked here before, during and after the scan window
  // call.
  EXPECT_FALSE(hub.getBoolValueWithType(2));
  EXPECT_EQ(hub.openScanWindow(7), 0);
  EXPECT_TRUE(hub.m_bIsScanning);
  EXPECT_TRUE(hub.getBoolValueWithType(2));
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});  // no continue dialog to close
  hub.closeScanWindow();
  EXPECT_FALSE(hub.m_bIsScanning);
  EXPECT_FALSE(hub.getBoolValueWithType(2));
}

TEST_F(KRUIControllerWindows, TheAlertOpenerClosesAnOpenAlertWindowBeforeOpeningIt) {
  EXPECT_EQ(hub.openAlertWindowWithErrorCode(81), static_cast<int32_t>(kKRShellGeneralFailure));  // no window

  auto owned = std::make_unique<CountingAlertWindow>();
  CountingAlertWindow* alert = owned.get();
  hub.useAlertWindow(std::move(owned));
  kr::test::KRAlertAnswerer answer({QStringLiteral("OK")});  // answers a failure alert, if any

  ASSERT_EQ(hub.openAlertWindowWithErrorCode(81), 0);
  // The first opening finds the window closed and asks for no close. The second must close it
  // exactly once before showing 82, in the same window object.
  EXPECT_EQ(alert->closes, 0);
  EXPECT_TRUE(alert->isWindowOpenning());
  EXPECT_EQ(alert->errorCode(), 81);

  ASSERT_EQ(hub.openAlertWindowWithErrorCode(82), 0);
  EXPECT_EQ(alert->closes, 1);
  EXPECT_TRUE(alert->isWindowOpenning());
  EXPECT_EQ(alert->errorCode(), 82);
  // An empty list shows that neither opening brought up a failure alert for the answerer to press
  // OK on.
  EXPECT_TRUE(answer.seen().empty());
  alert->closeWindow();
}

TEST_F(KRUIControllerWindows, TheCropOpenersReachTheCropMessageWindow) {
  DictionaryConfig config({{"NeedAENotify", 0}, {"AENotifyBundleID", "org.example.none"}});
  hub.setExtAppConfigToCropWnd(&config);  // no window yet: nothing
  hub.openCropWindow();

  auto owned = std::make_unique<KRCropMessageWndController>(&hub);
  KRCropMessageWndController* crop = owned.get();
  hub.useCropWindow(std::move(owned));
  // The configuration given before the window existed was not kept, so it has to be handed over
  // again.
  hub.setExtAppConfigToCropWnd(&config);
  EXPECT_EQ(crop->configDictionary(), config.dict);
  // A null configuration empties the window's dictionary instead of leaving the old one in place.
  hub.setExtAppConfigToCropWnd(nullptr);
  EXPECT_TRUE(crop->configDictionary().isEmpty());

  EXPECT_FALSE(crop->isWindowOpenning());
  hub.openCropWindow();
  EXPECT_TRUE(crop->isWindowOpenning());
  crop->closeWindow();
  EXPECT_FALSE(crop->isWindowOpenning());
}
