// The partner continue-scan dialog, offscreen, over the recording scan
// controller: a modeless alert whose answers continue or finish the job, the
// scanner's button as the continue button, closing without acting, the
// job-end commands of the mobile and overhead models, and the hub's scan start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <vector>

#include "KRAlert.h"
#include "KRContinueScanWndControllerForMavlorin.h"
#include "KRDevCtlScriptedModel.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRSheetAlert.h"
#include "KRUIController.h"
#include "KRWindowTestSupport.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"
#include "KrTestScreenshot.h"

namespace {

using kr::test::KRDevCtlScriptedModel;
using kr::test::KRWindowTestPlugIn;
using kr::test::PostedCount;
using kr::test::pumpNotifications;

// A hub with the continue dialog made as at start-up, recording the calls the
// dialog makes of it that belong to other parts of the hub.
class TestHub : public KRUIController {
 public:
  TestHub() { createContinueScanWindow(); }
  void setFrontProcess() override { ++frontRequests; }
  void updateDockMenu() override { ++dockMenuUpdates; }
  void openErrorWindowWhenSleepOrPowerOff() override {
    ++sleepOrPowerOffErrors;
    if (realSleepOrPowerOffError) KRUIController::openErrorWindowWhenSleepOrPowerOff();
  }
  int32_t openErrorWindow(int32_t errorNumber, uint32_t, bool) override {
    errorsOpened.push_back(errorNumber);
    return 0;
  }
  int frontRequests = 0;
  int dockMenuUpdates = 0;
  int sleepOrPowerOffErrors = 0;
  // The hub's own sleep-or-power-off error runs (it closes the dialog from
  // inside the alert's answer); the error numbers it opens are recorded.
  bool realSleepOrPowerOffError = false;
  std::vector<int> errorsOpened;
};

class KRContinueScanWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    scan.install();
    scan.setHardwareType(16);
    putSlots(16, -1);
    g_pobjActiveDeviceCtl = &models_[0];
    hub.m_mavlorinBundle = &bundle;
  }
  void TearDown() override {
    g_pobjActiveDeviceCtl = nullptr;
    scan.m_DeviceCtl = nullptr;
    scan.m_DeviceCtl2 = nullptr;
    KRSetHelpOpener({});
  }

  // Opened scanners of the given hardware types in the scan controller's two
  // slots (-1: none), so that the hub's device type is theirs.
  void putSlots(int first, int second) {
    KRDevCtl** fields[2] = {&scan.m_DeviceCtl, &scan.m_DeviceCtl2};
    const int types[2] = {first, second};
    for (int s = 0; s < 2; ++s) {
      *fields[s] = nullptr;
      if (types[s] < 0) continue;
      models_[s].SetDeviceType(static_cast<uint8_t>(types[s]));
      models_[s].m_bDeviceOpened.store(true);
      *fields[s] = &models_[s];
    }
  }

  KRContinueScanWndControllerForMavlorin* dialog() { return hub.continueScanWindow(); }
  KRSheetAlert* alert() { return dialog()->continueScanAlert(); }
  size_t callCount(const char* method) { return scan.callsOf(QString::fromLatin1(method)).size(); }

  KRDevCtlScriptedModel models_[2];
  kr::test::KrFakeScanController scan;
  KRWindowTestPlugIn bundle;
  TestHub hub;
};

}  // namespace

TEST_F(KRContinueScanWindow, OpensAsAModelessAlertAndTheCallReturnsAtOnce) {
  std::vector<QUrl> helpPages;
  KRSetHelpOpener([&](const QUrl& url) { return helpPages.push_back(url), true; });
  scan.m_iScanFinishFlag = 2;
  hub.setWindowTypeWhenWindowOpen(kKRWindowTypeNone);
  PostedCount addDevice(QStringLiteral("AddDeviceByController"));

  EXPECT_EQ(hub.openContinueScanWindow(39, 0), 0);

  // Back at once with the alert standing as a window of its own.
  ASSERT_NE(alert(), nullptr);
  EXPECT_TRUE(alert()->isRunning());
  EXPECT_TRUE(alert()->isVisible());
  EXPECT_EQ(alert()->parentWidget(), nullptr);
  EXPECT_EQ(alert()->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(hub.isContinueScanWindowOpenning());
  EXPECT_EQ(scan.m_iContinueScanWndOpenning, 1);
  // The dialog has no window type of its own.
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeNone);
  EXPECT_EQ(hub.scanWindowStatus(), 2);
  EXPECT_GE(hub.frontRequests, 1);
  EXPECT_EQ(bundle.settingsEnabled(), std::vector<bool>{false});

  EXPECT_EQ(alert()->messageText(), KRLocalizedString(QStringLiteral("ContinueWndTitle")));
  EXPECT_EQ(alert()->informativeText(), KRLocalizedString(QStringLiteral("ContinueWndContext")));
  ASSERT_EQ(alert()->buttons().size(), 2);
  EXPECT_EQ(alert()->buttons()[0]->text(), KRLocalizedString(QStringLiteral("SheetWindowContinueScanText")));
  EXPECT_EQ(alert()->buttons()[1]->text(), KRLocalizedString(QStringLiteral("SheetWindowFinishScanText")));
  EXPECT_TRUE(alert()->buttons()[0]->isDefault());
  EXPECT_FALSE(alert()->showsHelp());
  EXPECT_FALSE(alert()->helpButton()->isVisible());

  // The event loop goes on while the job waits for the answer.
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  pumpNotifications();
  EXPECT_TRUE(timerRan);
  EXPECT_TRUE(alert()->isRunning());
  EXPECT_EQ(addDevice.count, 1);
  EXPECT_EQ(callCount("continueScan"), 0u);
  EXPECT_EQ(callCount("finishScan"), 0u);

  // The help request (the alert's delegate) opens the page of "ContinueScanURL".
  EXPECT_TRUE(dialog()->alertShowHelp());
  ASSERT_EQ(helpPages.size(), 1u);
  EXPECT_TRUE(helpPages[0].toString().endsWith("/" + KRLocalizedString(QStringLiteral("ContinueScanURL"))))
      << helpPages[0].toString().toStdString();
  EXPECT_TRUE(alert()->isRunning());

  EXPECT_FALSE(kr::test::saveScreenshot(alert(), QStringLiteral("continue-scan-dialog")).isEmpty());
}

TEST_F(KRContinueScanWindow, TheScannerButtonContinuesExactlyAsTheContinueButtonOnce) {
  const struct {
    const char* way;
    bool scannerButton;
  } ways[] = {{"scanner button", true}, {"continue button", false}};
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    scan.clear();
    bundle.clear();
    hub.openContinueScanWindow(39, 0);
    hub.m_MonitorStatus = EStatusError;
    ASSERT_NE(alert(), nullptr);

    if (w.scannerButton)
      dialog()->continueScan();
    else
      QTest::mouseClick(alert()->buttons()[0], Qt::LeftButton);

    EXPECT_EQ(callCount("continueScan"), 1u);
    EXPECT_EQ(callCount("setSheetIMGStatusWhenContinueScan"), 1u);
    EXPECT_EQ(callCount("finishScan"), 0u);
    EXPECT_EQ(bundle.settingsEnabled(), (std::vector<bool>{false, true}));
    EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});
    // Answered, but the dialog stays open until the job's next start closes it.
    EXPECT_FALSE(alert()->isVisible());
    EXPECT_TRUE(hub.isContinueScanWindowOpenning());
    EXPECT_EQ(scan.m_iContinueScanWndOpenning, 1);

    // A second press after the answer does nothing more.
    dialog()->continueScan();
    EXPECT_EQ(callCount("continueScan"), 1u);
    EXPECT_EQ(callCount("setSheetIMGStatusWhenContinueScan"), 1u);
    EXPECT_EQ(hub.sleepOrPowerOffErrors, 0);
    hub.closeContinueScanWindow();
  }
}

TEST_F(KRContinueScanWindow, FinishClosesTheDialogAndFinishesTheJobWithTheLaunchFlag) {
  hub.openContinueScanWindow(39, 0);
  hub.setWindowTypeWhenWindowOpen(kKRWindowTypeScanWindow);
  hub.m_MonitorStatus = EStatusError;
  ASSERT_NE(alert(), nullptr);

  QTest::mouseClick(alert()->buttons()[1], Qt::LeftButton);

  const auto finishes = scan.callsOf(QStringLiteral("finishScan"));
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].args, (QVariantList{false, false, true}));
  EXPECT_EQ(callCount("setSheetIMGStatusWhenContinueScan"), 1u);
  EXPECT_EQ(callCount("continueScan"), 0u);
  EXPECT_EQ(bundle.settingsEnabled(), (std::vector<bool>{false, true}));
  EXPECT_FALSE(hub.isContinueScanWindowOpenning());
  EXPECT_EQ(alert(), nullptr);
  EXPECT_EQ(scan.m_iContinueScanWndOpenning, 0);
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeNone);
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});

  // The scanner's button after the finish finds no dialog to press.
  dialog()->continueScan();
  EXPECT_EQ(callCount("continueScan"), 0u);
}

TEST_F(KRContinueScanWindow, ClosingFromTheHubWhileTheAlertIsUpNeitherContinuesNorFinishes) {
  hub.openContinueScanWindow(39, 0);
  ASSERT_NE(alert(), nullptr);

  hub.closeContinueScanWindow();

  EXPECT_FALSE(hub.isContinueScanWindowOpenning());
  EXPECT_EQ(alert(), nullptr);
  EXPECT_EQ(scan.m_iContinueScanWndOpenning, 0);
  EXPECT_EQ(callCount("continueScan"), 0u);
  EXPECT_EQ(callCount("finishScan"), 0u);
  EXPECT_EQ(callCount("setSheetIMGStatusWhenContinueScan"), 0u);
  EXPECT_EQ(hub.sleepOrPowerOffErrors, 0);
  // No answer came: the close enables the plug-in's settings window again.
  EXPECT_EQ(bundle.settingsEnabled(), (std::vector<bool>{false, true}));

  // Closed already: the hub's close and the scanner's button do nothing.
  scan.clear();
  hub.closeContinueScanWindow();
  dialog()->continueScan();
  EXPECT_TRUE(scan.calls().empty());
}

TEST_F(KRContinueScanWindow, ClosingSendsTheJobEndCommandsOfTheDeviceType) {
  const struct {
    int first, second;  // hardware types in slots 1 and 2 (-1: none)
    int deviceType;
    size_t kiber, lenk;
  } rows[] = {
      {30, -1, 30, 1, 0},
      {35, -1, 35, 1, 0},
      {-1, 40, 40, 0, 1},
      {30, 40, 170, 1, 1},  // the pair meets both tests
      {16, -1, 16, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.deviceType);
    putSlots(r.first, r.second);
    ASSERT_EQ(hub.getScanIntValueWithType(kDeviceType), r.deviceType);
    hub.openContinueScanWindow(39, 0);
    scan.clear();

    hub.closeContinueScanWindow();

    EXPECT_EQ(callCount("sentJobEndCommandForKiber"), r.kiber);
    EXPECT_EQ(callCount("sentJobEndCommandForLenk"), r.lenk);
  }
}

TEST_F(KRContinueScanWindow, ContinuingWithTheScannerGoneOpensTheSleepOrPowerOffError) {
  const struct {
    const char* what;
    bool controller;
  } cases[] = {{"no active device controller", false}, {"the scanner closed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scan.clear();
    hub.sleepOrPowerOffErrors = 0;
    models_[0].m_bDeviceOpened.store(false);
    g_pobjActiveDeviceCtl = c.controller ? &models_[0] : nullptr;
    hub.openContinueScanWindow(39, 0);

    dialog()->continueScan();

    EXPECT_EQ(hub.sleepOrPowerOffErrors, 1);
    EXPECT_EQ(callCount("continueScan"), 0u);
    EXPECT_EQ(callCount("setSheetIMGStatusWhenContinueScan"), 1u);
    hub.closeContinueScanWindow();
  }
}

TEST_F(KRContinueScanWindow, ContinuingWithTheScannerGoneClosesTheDialogFromItsAnswerAndReportsTheDisconnection) {
  hub.realSleepOrPowerOffError = true;
  models_[0].m_bDeviceOpened.store(false);
  hub.m_bIsScanning = true;
  hub.openContinueScanWindow(39, 0);
  ASSERT_NE(alert(), nullptr);

  // The answer closes the dialog, whose alert goes while its button is being released.
  QTest::mouseClick(alert()->buttons()[0], Qt::LeftButton);

  EXPECT_EQ(hub.errorsOpened, std::vector<int>{54});
  EXPECT_FALSE(hub.isContinueScanWindowOpenning());
  EXPECT_EQ(alert(), nullptr);
  EXPECT_EQ(scan.m_iContinueScanWndOpenning, 0);
  EXPECT_FALSE(hub.m_bIsScanning);
  EXPECT_TRUE(scan.m_bScanCanceled.load());
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusError});
  EXPECT_EQ(callCount("continueScan"), 0u);
  EXPECT_EQ(callCount("finishScan"), 0u);
  EXPECT_EQ(bundle.settingsEnabled(), (std::vector<bool>{false, true}));
}

TEST_F(KRContinueScanWindow, TheScanStartClosesAnOpenDialogAndSetsTheScanningStatus) {
  // Nothing open: only the scanning flag.
  hub.m_MonitorStatus = EStatusIdle;
  EXPECT_EQ(hub.openScanWindow(), 0);
  EXPECT_TRUE(hub.m_bIsScanning);
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});
  EXPECT_EQ(hub.dockMenuUpdates, 0);
  hub.closeScanWindow();

  // After the continue answer the dialog is still open: the next start closes it.
  hub.openContinueScanWindow(39, 0);
  dialog()->continueScan();
  ASSERT_TRUE(hub.isContinueScanWindowOpenning());
  hub.m_MonitorStatus = EStatusError;
  scan.clear();
  const int menuUpdatesBefore = hub.dockMenuUpdates;

  EXPECT_EQ(hub.openScanWindow(), 0);

  EXPECT_FALSE(hub.isContinueScanWindowOpenning());
  EXPECT_EQ(alert(), nullptr);
  EXPECT_EQ(scan.m_iContinueScanWndOpenning, 0);
  EXPECT_TRUE(hub.m_bIsScanning);
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusScanning});
  EXPECT_GT(hub.dockMenuUpdates, menuUpdatesBefore);
  EXPECT_EQ(callCount("continueScan"), 0u);
  EXPECT_EQ(callCount("finishScan"), 0u);
}
