// The hub's timer-scan countdown (ticks driven by the test), the registration
// of an extension application's settings with its results, and the look-up
// of a running application by its bundle's signature.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "KRMonitorSend.h"
#include "KRUIController.h"
#include "KRUIControllerTimerScanTestSeam.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrFourCC.h"
#include "KrPlistQt.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;
using kr::test::KrFakeScanController;

// The monitor commands the hub posts while a test runs.
std::vector<uint32_t> g_posted;
// Stands in for the real queue sender. The code is appended to the log and the second argument
// dropped, so tests can check which commands went out and in what order, but not what came with
// them. Returning 0 lets the caller carry on.
int recordQueue(uint32_t code, int) {
  g_posted.push_back(code);
  return 0;
}
int recordError(int, bool) { return 0; }
int recordUserInfo(uint32_t, int, const KRDevValueMap*) { return 0; }
int recordPreview(intptr_t, long) { return 0; }
// The members are set by position, so the order must follow that of KRMonitorSenders. SetUp hands
// over the address of this table, which is why it lives at namespace scope and not inside a test.
const KRMonitorSenders kRecordingSenders{recordQueue, recordError, recordUserInfo, recordPreview};

// A bundle folder with an Info.plist holding `info`.
QString makeBundle(const std::string& name, const QVariantMap& info) {
  // The running-application test builds three bundles in a row and still reads the first, so a
  // later call must leave the folders of earlier ones in place.
  const fs::path app = kr::test::freshDir("apps") / name;
  fs::create_directories(app / "Contents/MacOS");
  const QString path = QString::fromStdString(app.string());
  // EXPECT and not ASSERT, because gtest's fatal checks only compile in functions returning void
  // and this one returns the path.
  EXPECT_EQ(kr::plist::writePlistFile(path + "/Contents/Info.plist", info, kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  return path;
}

// Joins a real hub to a fake scan controller that records the calls it gets. Tests either call
// timerFireMethod themselves, so that no real time passes, or let the event loop run the timer.
class KRUIControllerTimerScan : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    g_pUIController = &hub;
    scan.install();
    scan.setHardwareType(16);
    // The log is a global shared by the tests of this program, so codes posted by an earlier test
    // would otherwise be counted here.
    g_posted.clear();
    KRMonitorSetSenders(&kRecordingSenders);
  }
  void TearDown() override {
    // The countdown timer is a child of the application object, not of the fixture. A test that
    // ends with a countdown running must have it stopped here, before the hub goes away.
    hub.timerScanStopTimer();
    KRMonitorSetSenders(nullptr);
    // The process list installed by a test may capture that test's local variables by reference.
    // They are gone by the time TearDown runs, so the list must not stay installed.
    KRSetRunningProcessesForTest({});
    NConfigMethods::CloseConfig();
  }

  // Ticks until the scan controller is told to scan (at most `limit`): the
  // tick numbers (1-based) of the light and the scan, 0 for none.
  std::pair<int, int> tickToScan(int limit) {
    int light = 0;
    for (int tick = 1; tick <= limit; ++tick) {
      // Clearing before each tick means the checks below see the calls of this tick alone, which
      // is what ties a call to a tick number. Calls recorded before the first tick are dropped as
      // well.
      scan.clear();
      hub.timerFireMethod();
      if (!scan.callsOf("setTimerScanFlagAsLightFlag").empty()) {
        EXPECT_EQ(light, 0) << "the light is asked for once";
        light = tick;
      }
      if (!scan.callsOf("setTimerScanFlagAsScanStartFlag").empty()) return {light, tick};
    }
    return {light, 0};
  }

  // Declared before the hub, so it is constructed first and destroyed last.
  KrFakeScanController scan;
  KRUIController hub;
};

// ----- the countdown -------------------------------------------------------------------------

TEST_F(KRUIControllerTimerScan, TenSecondsAskForTheLightWithFourSecondsLeftAndScanOnTheTickAfterTimePassedZero) {
  // The count is kept in tenths of a second, one for each 100 ms tick: 10 seconds give 100. A tick
  // acts on the value it finds and then lowers it, so tick n sees 100 - (n - 1).
  hub.countDownStartWithSecounds(10);
  ASSERT_NE(hub.m_timerScanCountDown, nullptr);
  EXPECT_TRUE(hub.m_timerScanCountDown->isActive());
  EXPECT_EQ(hub.m_timerScanCountDown->interval(), 100);
  EXPECT_FALSE(hub.m_timerScanCountDown->isSingleShot());
  EXPECT_EQ(hub.m_iTimerScanCountdownTime, 100);

  // Tick 61 sees 40 tenths left; tick 102 (10.2 s) the first time below zero.
  EXPECT_EQ(tickToScan(200), std::make_pair(61, 102));
  EXPECT_EQ(hub.m_timerScanCountDown, nullptr);
  EXPECT_EQ(scan.m_iTimerScanFlag.load(), 3);

  // Three seconds never reach the light.
  hub.countDownStartWithSecounds(3);
  // The count starts at 30, already under the 40 at which the light is asked for. Tick 31 sees 0
  // and does nothing yet; tick 32 sees -1 and starts the scan.
  EXPECT_EQ(tickToScan(100), std::make_pair(0, 32));
}

TEST_F(KRUIControllerTimerScan, ASecondStartReplacesTheRunningCountdownAndRestartsTheCount) {
  auto timers = [] {
    return QCoreApplication::instance()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size();
  };
  // Taken as a base because the application object may own other timers. No events are processed
  // in this test, so a replaced timer that was only marked with deleteLater would still be counted
  // at the end.
  const qsizetype before = timers();
  hub.countDownStartWithSecounds(10);
  for (int i = 0; i < 50; ++i) hub.timerFireMethod();
  EXPECT_EQ(hub.m_iTimerScanCountdownTime, 50);
  hub.countDownStartWithSecounds(5);
  ASSERT_NE(hub.m_timerScanCountDown, nullptr);
  EXPECT_TRUE(hub.m_timerScanCountDown->isActive());
  EXPECT_EQ(hub.m_iTimerScanCountdownTime, 50);
  // The first timer is gone: one countdown timer is left.
  EXPECT_EQ(timers(), before + 1);
  // From 50 tenths, tick 11 sees 40 and tick 52 sees -1.
  EXPECT_EQ(tickToScan(100), std::make_pair(11, 52));
}

TEST_F(KRUIControllerTimerScan, TheTimerItselfDrivesTheCountdownToTheScan) {
  // Zero seconds still take two ticks, about 200 ms: the first sees 0, the second -1.
  hub.countDownStartWithSecounds(0);
  QElapsedTimer waited;
  waited.start();
  // The time limit keeps a timer that never fires from hanging the run. The recorded calls are not
  // cleared here, so the count checked afterwards covers the whole wait.
  while (scan.callsOf("setTimerScanFlagAsScanStartFlag").empty() && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(scan.callsOf("setTimerScanFlagAsScanStartFlag").size(), 1u);
  EXPECT_EQ(hub.m_timerScanCountDown, nullptr);
}

TEST_F(KRUIControllerTimerScan, TheIntervalsComeFromTheConfigurationTheSecondOneKeptUntilReset) {
  ASSERT_EQ(NConfigMethods::OpenConfig(16), 0);
  NConfigMethods::SetConfig(62, 4L);
  NConfigMethods::SetConfig(63, 7L);
  hub.LenkScanCountdownStart();
  EXPECT_EQ(hub.m_iTimerScanCountdownTime, 40);
  // Starting from key 62 leaves the kept interval at -1, its value while nothing has been read
  // from key 63.
  EXPECT_EQ(hub.m_iTimerScanInterval, -1);
  hub.timerScanCountdownStart();
  EXPECT_EQ(hub.m_iTimerScanCountdownTime, 70);
  EXPECT_EQ(hub.m_iTimerScanInterval, 7);
  NConfigMethods::SetConfig(63, 9L);
  // The configuration now says 9, but the kept 7 wins and the count is 70 again. Only after the
  // reset is the key read anew, giving 90.
  hub.timerScanCountdownStart();
  EXPECT_EQ(hub.m_iTimerScanCountdownTime, 70);
  hub.resetTimerScanInterval();
  hub.timerScanCountdownStart();
  EXPECT_EQ(hub.m_iTimerScanCountdownTime, 90);
}

TEST_F(KRUIControllerTimerScan, ACancelStopsTheTimersAndTheScanAStopPostsTheScanEnd) {
  hub.countDownStartWithSecounds(10);
  hub.cancelTimerScan();
  EXPECT_EQ(hub.m_timerScanCountDown, nullptr);
  EXPECT_EQ(scan.m_iTimerScanStopFlag, 2);
  EXPECT_EQ(scan.callsOf("cancelScan").size(), 1u);
  EXPECT_TRUE(g_posted.empty());

  hub.countDownStartWithSecounds(10);
  hub.timerScanStoped();
  EXPECT_EQ(hub.m_timerScanCountDown, nullptr);
  EXPECT_EQ(g_posted, (std::vector<uint32_t>{kr::fourCC("scfn")}));
  // Still the one call from the cancel above: a stop posts its command without cancelling the
  // scan, while a cancel does the reverse.
  EXPECT_EQ(scan.callsOf("cancelScan").size(), 1u);
}

// ----- registration ----------------------------------------------------------------------------

class KRUIControllerRegistration : public KRUIControllerTimerScan {
 protected:
  void SetUp() override {
    KRUIControllerTimerScan::SetUp();
    // A fatal check, since the insertion below goes through gPropertyListFenx without testing it.
    // When it fails, gtest skips the test body.
    ASSERT_EQ(NConfigMethods::OpenConfig(16), 0);
    // The extension-application list's entry at position 2 holds id 205.
    const QString id = NConfigMethods::GetExAppListKeyString(static_cast<short>(kKRExtAppFieldCommand));
    gPropertyListFenx->insert(NConfigMethods::GetKeyString(69),
                              QVariantList{QVariantMap{{id, 201}}, QVariantMap{{id, 205}}});
    app = makeBundle("Scan Helper.app", {{"CFBundleIdentifier", "com.example.ScanHelper"}});
    // The last value is the 1-based position in the list above, so 2 yields id 205 and 1 yields
    // 201. With false before it, the settings path is taken relative to the bundle.
    scan.setExtAppEntry("com.example.ScanHelper", {app, "Contents/ScanHelper.krset.plist", false, 2});
  }
  QString app;
};

TEST_F(KRUIControllerRegistration, RegistrationResultsFollowTheStateOfTheManagerAndTheList) {
  EXPECT_EQ(hub.registerMainWindowWithSettings(""), 153u);
  EXPECT_EQ(hub.registerMainWindowWithSettings("com.example.Unknown"), 2u);
  hub.m_MonitorStatus = 6;
  EXPECT_EQ(hub.registerMainWindowWithSettings("com.example.ScanHelper"), 1u);
  hub.m_MonitorStatus = 0;
  scan.m_bExtAppScan = true;
  EXPECT_EQ(hub.registerMainWindowWithSettings("com.example.ScanHelper"), 1u);
  scan.m_bExtAppScan = false;
  EXPECT_FALSE(hub.isRegisterByExtApp());

  // Must be 1 beforehand, or the 0 expected after registering would prove nothing.
  ASSERT_EQ(hub.m_bPickPane, 1);
  EXPECT_EQ(hub.registerMainWindowWithSettings("com.example.ScanHelper"), 0u);
  EXPECT_TRUE(hub.isRegisterByExtApp());
  EXPECT_EQ(hub.m_iRegisterExtAppID, 205);
  EXPECT_EQ(hub.getExtAppPlistPath(), app + "/Contents/ScanHelper.krset.plist");
  EXPECT_EQ(hub.m_strExtAppLocation, app);
  EXPECT_EQ(hub.m_bPickPane, 0);
  EXPECT_NE(gPropertyList, nullptr);  // the test's open configuration stays open

  // The same application again gives 3, with the identifier compared regardless of case. A
  // different one gives 7 and not the 2 of an unknown identifier, because the existing
  // registration is looked at first.
  EXPECT_EQ(hub.registerMainWindowWithSettings("COM.EXAMPLE.scanhelper"), 3u);
  EXPECT_EQ(hub.registerMainWindowWithSettings("com.example.Other"), 7u);
  // Removing the file turns the answer for the registered application from 3 into 153, so
  // recognising a repeat depends on its Info.plist still being readable.
  fs::remove(fs::path(app.toStdString()) / "Contents/Info.plist");
  EXPECT_EQ(hub.registerMainWindowWithSettings("com.example.ScanHelper"), 153u);
}

TEST_F(KRUIControllerRegistration, AnEntryWhoseSettingsFileCannotBeNamedIsNotRegistered) {
  scan.setExtAppEntry("com.example.NoSettings", {app, "", false, 2});
  EXPECT_EQ(hub.registerMainWindowWithSettings("com.example.NoSettings"), kKRShellGeneralFailure);
  EXPECT_FALSE(hub.isRegisterByExtApp());
  // A failed registration leaves the pane setting untouched, so nothing is half registered.
  EXPECT_EQ(hub.m_bPickPane, 1);
  // An installed settings file is taken as it is.
  scan.setExtAppEntry("com.example.Installed", {app, "/prefs/Installed.krset.plist", true, 1});
  EXPECT_EQ(hub.registerMainWindowWithSettings("com.example.Installed"), 0u);
  EXPECT_EQ(hub.getExtAppPlistPath(), "/prefs/Installed.krset.plist");
  EXPECT_EQ(hub.m_iRegisterExtAppID, 201);
}

TEST_F(KRUIControllerRegistration, AReleaseDuringAScanWaitsForTheEndOfTheJob) {
  ASSERT_EQ(NConfigMethods::SetPickPaneMode(1, 3), 0);
  ASSERT_EQ(hub.registerMainWindowWithSettings("com.example.ScanHelper"), 0u);
  EXPECT_EQ(hub.releaseMainWindowWithSettings(""), 153u);
  // Releasing goes by the short name, whereas registering takes the full bundle identifier. A name
  // that does not match gives 4, as does a release with nothing registered.
  EXPECT_EQ(hub.releaseMainWindowWithSettings("Other"), 4u);
  for (uint32_t busy : {1u, 3u, 8u, 9u, 10u}) {
    hub.m_MonitorStatus = busy;
    EXPECT_EQ(hub.releaseMainWindowWithSettings("ScanHelper"), 1u) << busy;
  }

  hub.m_MonitorStatus = 6;
  // In state 6 the release is accepted with 0 but only noted. The registration holds until
  // updateRegisterStatusAfterScan carries it out, unlike the states above, which refuse with 1.
  EXPECT_EQ(hub.releaseMainWindowWithSettings("ScanHelper"), 0u);
  EXPECT_TRUE(hub.isRegisterByExtApp());
  EXPECT_EQ(hub.m_bPickPane, 0);
  hub.m_MonitorStatus = 0;
  hub.updateRegisterStatusAfterScan();
  EXPECT_FALSE(hub.isRegisterByExtApp());
  EXPECT_EQ(hub.m_bPickPane, 1);
  EXPECT_TRUE(hub.getExtAppPlistPath().isEmpty());
  EXPECT_EQ(hub.releaseMainWindowWithSettings("ScanHelper"), 4u);

  // Idle: released at once; the next job's end has nothing to do.
  ASSERT_EQ(hub.registerMainWindowWithSettings("com.example.ScanHelper"), 0u);
  EXPECT_EQ(hub.releaseMainWindowWithSettings("ScanHelper"), 0u);
  EXPECT_FALSE(hub.isRegisterByExtApp());
  EXPECT_EQ(hub.m_bPickPane, 1);
  ASSERT_EQ(hub.registerMainWindowWithSettings("com.example.ScanHelper"), 0u);
  // Without a noted release this call must keep the registration. It also shows that the release
  // deferred earlier left no mark behind.
  hub.updateRegisterStatusAfterScan();
  EXPECT_TRUE(hub.isRegisterByExtApp());
}

// ----- running applications ------------------------------------------------------------------

TEST_F(KRUIControllerTimerScan, ARunningApplicationIsTheProgramWithTheBundlesSignatureInsideThatBundle) {
  const QString viewer = makeBundle("Viewer.app", {{"CFBundleSignature", "VIEW"}});
  const QString other = makeBundle("Other.app", {{"CFBundleSignature", "VIEW"}});
  const QString plain = makeBundle("Plain.app", {{"CFBundleIdentifier", "com.example.Plain"}});
  int walks = 0;
  KRSetRunningProcessesForTest([&] {
    ++walks;
    std::vector<kr::process::KrRegistryEntry> entries(3);
    // Each of the first two entries fails one condition: 101 has the right signature in another
    // bundle, 102 the right bundle with the signature's letters reversed. Only 103 meets both.
    entries[0] = {101, kr::fourCC("VIEW"), "", (other + "/Contents/MacOS/Other").toStdString(), 0};
    entries[1] = {102, kr::fourCC("WEIV"), "", (viewer + "/Contents/MacOS/Viewer").toStdString(), 0};
    entries[2] = {103, kr::fourCC("VIEW"), "", (viewer + "/Contents/MacOS/Viewer").toStdString(), 0};
    return entries;
  });
  EXPECT_EQ(hub.getAppSign(viewer), "VIEW");
  KRProcessSerialNumber psn;
  // The trailing slash must not spoil the match against the program path. The process number
  // found, 103, comes back in the low half.
  EXPECT_TRUE(hub.isAppLaunched(viewer + "/", &psn));
  EXPECT_EQ(psn.highLongOfPSN, 0u);
  EXPECT_EQ(psn.lowLongOfPSN, 103u);
  EXPECT_EQ(walks, 1);

  // No signature, or no bundle: NO without walking.
  EXPECT_TRUE(hub.getAppSign(plain).isEmpty());
  // A missing bundle gives a null string, while a bundle without a signature is only required to
  // give an empty one.
  EXPECT_TRUE(hub.getAppSign(viewer + "/missing.app").isNull());
  EXPECT_FALSE(hub.isAppLaunched(plain, &psn));
  EXPECT_FALSE(hub.isAppLaunched(viewer + "/missing.app", &psn));
  EXPECT_FALSE(hub.isAppLaunched("", &psn));
  EXPECT_EQ(walks, 1);

  // A signature nobody runs.
  KRSetRunningProcessesForTest([&] {
    ++walks;
    return std::vector<kr::process::KrRegistryEntry>{};
  });
  // This bundle has a signature, so the list is walked and the counter rises to 2. The null
  // pointer shows that a caller may ask without wanting the process number.
  EXPECT_FALSE(hub.isAppLaunched(other, nullptr));
  EXPECT_EQ(walks, 2);
}

}  // namespace
