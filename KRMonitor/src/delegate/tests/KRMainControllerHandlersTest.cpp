// The delegate's handlers of the companion programs (quick-launch menu,
// check-scan message, extension applications, crop tool) and the watch of a
// settings application, called directly over a recording hub and scan
// controller. Senders are stand-in programs inside test bundles, so that the
// handler finds their bundle identifier from their executable.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "KRMainController.h"
#include "KRMonitorBridge.h"
#include "KRRecordingHub.h"
#include "KRTempFile.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrFourCC.h"
#include "KrKeyedArchive.h"
#include "KrPlistQt.h"
#include "KrStandinRecord.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;
using kr::fourCC;
using kr::messages::KrAppleEvent;
using std::chrono::milliseconds;

constexpr char kExtAppBundleID[] = "org.example.ExtApp";

// The hub with the monitor status left as the test sets it (its recomputation
// is recorded only) and a settable quick-launch task.
class HandlerHub : public kr::test::KRRecordingHub {
 public:
  // False sends the end of another maker's application through the delegate's own wait handling;
  // true makes the delegate forward it to the menu.
  bool pickPaneRunning = false;
  // Recording without recomputing keeps `m_MonitorStatus` at the value a test stored, so a later
  // check on it sees only what the handler assigned.
  void updateMonitorStatus() override { record("updateMonitorStatus"); }
  bool isPickPaneRunning() const override { return pickPaneRunning; }
};

// Builds the process dictionary of a launch or end notice: the high half is 0 and the low half
// holds the pid, the same split as in `KRProcessSerialNumber{0, pid}`. Pid 4242 gives High=0,
// Low=4242.
QVariantMap pidDictionary(pid_t pid) {
  return {{"NSApplicationProcessSerialNumberHigh", 0},
          {"NSApplicationProcessSerialNumberLow", static_cast<qlonglong>(pid)}};
}

// Packs an extension request as two 32-bit numbers in host byte order, the command at offset 0 and
// its value at offset 4. On a little-endian machine `commandData(768, 1)` is 00 03 00 00 01 00 00
// 00. The length of exactly 8 matters: the handler answers 153 to 4 or 9 bytes.
QByteArray commandData(uint32_t command, uint32_t value) {
  QByteArray bytes(8, '\0');
  std::memcpy(bytes.data(), &command, 4);
  std::memcpy(bytes.data() + 4, &value, 4);
  return bytes;
}

// Creates a small file and returns its path, so that a test can create and name it in one
// expression and later check whether the handler deleted it.
fs::path touch(const fs::path& p) {
  kr::test::writeFile(p, "page");
  return p;
}

// A stand-in program inside "<folder>/ExtApp.app" whose Info.plist names
// `bundleID`; running until the fixture ends.
class KRBundledStandin {
 public:
  // Builds the bundle first and starts the program last, because the handler goes from the
  // sender's pid to its executable and from there to the Info.plist. The program is copied into
  // Contents/MacOS so that the running executable really lies inside the bundle.
  KRBundledStandin(const std::string& bundleID, const std::map<std::string, std::optional<std::string>>& env = {}) {
    const fs::path app = kr::test::freshDir("extapp") / "ExtApp.app";
    const fs::path exe = app / "Contents/MacOS/ExtApp";
    fs::create_directories(exe.parent_path());
    fs::copy_file(kr::test::standinProgram(), exe);
    EXPECT_EQ(kr::plist::writePlistFile(QString::fromStdString((app / "Contents/Info.plist").string()),
                                        QVariantMap{{"CFBundleIdentifier", QString::fromStdString(bundleID)}}),
              kr::plist::PlistStatus::Ok);
    auto environment = env;
    // `emplace` leaves an existing key alone, so values from the caller win. The quick-launch test
    // passes its own KR_STANDIN_BUNDLE_ID this way, while the other tests get the empty default.
    environment.emplace("KR_STANDIN_RECORD", record.file().string());
    environment.emplace("KR_STANDIN_BUNDLE_ID", "");
    EXPECT_TRUE(process.start(exe, {}, environment));
    // Waits up to 10 seconds for the program to report itself ready; an event sent earlier could
    // reach a process that is not yet listening.
    EXPECT_TRUE(record.waitFor(process.pid(), "ready", "", milliseconds(10000)));
  }
  pid_t pid() const { return process.pid(); }
  // Declared before `process`, so it is destroyed after it, and the record outlives the
  // `KrTestProcess` object that writes to it through the child.
  kr::test::KrStandinRecord record{kr::test::freshDir("record") / "record.txt"};
  kr::test::KrTestProcess process;
};

// Each test gets a fresh hub, scan controller and delegate and calls the delegate's handlers
// directly. Results are read from the hub's fields, from the calls recorded by `scan` and from the
// reply event.
class KRMainControllerHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration store reads the manager's Info.plist.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    scan.install();
    // With 0 as the default answer no device is added in passing; the settings notice test raises
    // it to 1 to see the device notification.
    scan.setResult("checkCanDeviceAdd", 0);
    scan.setHardwareType(16);
    g_pUIController = &hub;
  }
  // A failed ASSERT leaves a test early, possibly with the configuration still open, so it is
  // closed here before the next test. The global hub pointer is reset because `hub` dies with the
  // fixture.
  void TearDown() override {
    if (gPropertyList) NConfigMethods::CloseConfig();
    g_pUIController = nullptr;
  }
  // Counts the recorded calls of one method since the last `scan.clear()`. Clearing drops the
  // calls but keeps answers given with `setResult`, which the extension test relies on across its
  // loop.
  size_t scanCalls(const char* method) const { return scan.callsOf(QString::fromLatin1(method)).size(); }
  // The monitor code's notification name as the bridge posts it.
  static QString nameOf(uint32_t code) { return QString::fromLatin1(KRMonitorFindCommand(code)->name); }
  // Runs the main loop until the queue has posted what was sent to it.
  static bool drain() {
    KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
    // Both counts must reach 0: a notification taken from the queue but not yet delivered no
    // longer counts as pending. The result is false after 10 seconds, so callers assert it before
    // looking at their observers.
    return QTest::qWaitFor([&] { return q.pendingCount() == 0 && q.handedOverCount() == 0; }, 10000);
  }
  // A file in the extension temporary folder, as the quick-launch hand-off leaves it.
  static fs::path extAppTempFile(const std::string& name) {
    std::string folder;
    // A result of 0 means that `folder` was filled in. The file must lie in this folder for the
    // close handler to find it by the result file's name.
    EXPECT_EQ(GetTempFolder(folder, kKRExtAppTempSubfolder), 0);
    return touch(fs::path(folder) / name);
  }

  // The order of these three matters: `delegate` receives pointers to the other two, so it is
  // built after them and destroyed before them.
  kr::test::KrFakeScanController scan;
  HandlerHub hub;
  KRMainController delegate{&hub, &scan};
};

// ----- the quick-launch menu's end --------------------------------------------------------------

TEST_F(KRMainControllerHandlers, QuickLaunchCloseCodesDeleteTheJobAndOpenTheSettingsOnTheirTab) {
  // Each row is one close. With reopen 0, code 34 opens the settings on tab 4, 17 opens them on
  // tab 3, and 65544 deletes the pages without a window. A reopen value of 0x10000001 overrules
  // the code: the same 34 then deletes nothing and opens nothing. Codes 0 and 5 keep the pages as
  // well.
  const struct {
    qlonglong reopen;
    qlonglong code;
    // Whether the scanned page itself is removed; the hand-off's settings file follows a different
    // rule, computed in `nonZero` below.
    bool deletes;
    long tab;  // -1: no window, the tab left alone
  } cases[] = {
      {0, 34, true, 4},           {0, 17, true, 3}, {0, 65544, true, -1},
      {0x10000001, 34, false, -1}, {0, 0, false, -1}, {0, 5, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The configuration is opened before the handler runs, so the handler must use it and leave it
    // open. Entries 50 and 60 start at 0 in each round, so a value from the previous row cannot
    // pass for a new one.
    ASSERT_EQ(NConfigMethods::OpenConfig(16), 0);
    NConfigMethods::SetConfig(50, 0L);
    NConfigMethods::SetConfig(60, 0L);
    const fs::path dir = kr::test::freshDir("job");
    const fs::path page = touch(dir / "page1.pdf");
    scan.setResultFileURLs({QUrl::fromLocalFile(QString::fromStdString(page.string()))});
    // This path is only listed and not created on disk; the check afterwards is that the list ends
    // up empty.
    scan.m_arrBizTempFile.add(dir / "card.jpg");
    const fs::path settings = extAppTempFile("ScanResult_1.plist");
    hub.m_urlScanResultFilePath = QUrl::fromLocalFile(QString::fromStdString(settings.string()));
    hub.m_bPPLaunched = true;
    hub.m_MonitorStatus = EStatusIdle;
    // Cleared last, so that only calls made by the handler are counted below.
    scan.clear();

    delegate.PPNotification({"PPCLOSE", nullptr, QVariantMap{{"PPREOPENERROR", c.reopen}, {"PPReturnCode", c.code}}});

    EXPECT_EQ(fs::exists(page), !c.deletes);
    // The settings file goes on a non-zero code that is not overruled by reopening. Row {0, 5}
    // shows the difference from the pages: 5 is non-zero, so the settings file is removed, yet
    // `deletes` is false and page1.pdf stays.
    const bool nonZero = c.reopen != 0x10000001 && c.code != 0;
    EXPECT_EQ(fs::exists(settings), !nonZero) << "the hand-off's settings named after the result file";
    // The result list is emptied and the sheets are released for every row, even where the page
    // stays on disk.
    EXPECT_TRUE(scan.getResultFileURLs().isEmpty());
    ASSERT_EQ(scan.callsOf("releaseSheetArray").size(), 1u);
    EXPECT_EQ(scan.callsOf("releaseSheetArray")[0].args, QVariantList{true});
    EXPECT_EQ(scan.m_arrBizTempFile.count(), 0u);
    EXPECT_FALSE(hub.m_bPPLaunched);
    // Starting from -1 shows that `GetConfig` really delivered a value, since both 0 and 1 are
    // expected results.
    long tab = -1, shown = -1;
    NConfigMethods::GetConfig(50, &tab);
    NConfigMethods::GetConfig(60, &shown);
    EXPECT_EQ(hub.m_MonitorStatus.load(), c.tab >= 0 ? EStatusMainWindow : EStatusIdle);
    EXPECT_EQ(tab, c.tab >= 0 ? c.tab : 0);
    EXPECT_EQ(shown, c.tab >= 0 ? 1 : 0);
    EXPECT_NE(gPropertyList, nullptr) << "an open configuration stays open";
    NConfigMethods::CloseConfig();
  }
}

// Counterpart to the test above: no configuration is open beforehand, so the handler has to open
// one for tab 4 and close it again, leaving `gPropertyList` null.
TEST_F(KRMainControllerHandlers, QuickLaunchCloseOpensAndClosesTheConfigurationItself) {
  hub.m_MonitorStatus = EStatusIdle;
  delegate.PPNotification({"PPCLOSE", nullptr, QVariantMap{{"PPREOPENERROR", 0}, {"PPReturnCode", 34}}});
  EXPECT_EQ(hub.m_MonitorStatus.load(), EStatusMainWindow);
  EXPECT_EQ(gPropertyList, nullptr);
  EXPECT_EQ(hub.countOf("updateDockIcon"), 1u);
  EXPECT_EQ(hub.countOf("updateDockMenu"), 1u);
}

// The event variant deletes only what the job wrote, whatever the scan-result
// file (which the receiving application may rewrite) lists.
TEST_F(KRMainControllerHandlers, QuickLaunchCloseEventDeletesOnlyTheJobsOwnFiles) {
  const fs::path dir = kr::test::freshDir("job");
  const fs::path page = touch(dir / "page1.jpg");
  const fs::path userFile = touch(kr::test::freshDir("home") / "thesis.txt");
  scan.setResultFileURLs({QUrl::fromLocalFile(QString::fromStdString(page.string()))});
  const QString resultFile = QString::fromStdString((dir / "ScanResult_2.plist").string());
  // The file lists the job's page, a user's file and the number 7. The number checks that an entry
  // which is not a path is tolerated; the user's file checks that being listed here is no reason
  // for deletion.
  ASSERT_EQ(kr::plist::writePlistFile(
                resultFile,
                QVariantMap{{"FILES", QVariantList{QString::fromStdString(page.string()),
                                                   QString::fromStdString(userFile.string()), 7}}},
                kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  hub.m_urlScanResultFilePath = QUrl::fromLocalFile(resultFile);

  // Wraps the two close values as the menu sends them: a dictionary under "PPCloseData", archived
  // to bytes and stored in the event's PPPa parameter.
  auto closeEvent = [](const QVariant& reopen, const QVariant& code) {
    QByteArray data;
    EXPECT_EQ(kr::archive::archive({{"PPCloseData", QVariantMap{{"PPREOPENERROR", reopen}, {"PPReturnCode", code}}}},
                                   &data),
              kr::archive::kArchiveOk);
    KrAppleEvent e(fourCC("PPAE"), fourCC("PPCl"));
    e.setParam(fourCC("PPPa"), data);
    return e;
  };
  // Reopened: nothing goes, no window.
  delegate.handlePickPaneTerminateAEEventCallback(closeEvent(0x10000001, 65544), nullptr);
  EXPECT_TRUE(fs::exists(page));
  EXPECT_EQ(hub.m_MonitorStatus.load(), EStatusIdle);

  // The page is listed again so that the second close has something to delete, whatever the first
  // one did to the list.
  scan.setResultFileURLs({QUrl::fromLocalFile(QString::fromStdString(page.string()))});
  hub.m_bPPLaunched = true;
  delegate.handlePickPaneTerminateAEEventCallback(closeEvent(0, 65544), nullptr);
  EXPECT_FALSE(fs::exists(page));
  EXPECT_TRUE(fs::exists(userFile)) << "listed in the scan-result file, but no file of the job";
  EXPECT_FALSE(hub.m_bPPLaunched);
  // Code 65544 deletes without opening the settings, so the status stays idle as in the
  // notification variant.
  EXPECT_EQ(hub.m_MonitorStatus.load(), EStatusIdle);

  // Unreadable data: the menu's flag and the refresh only.
  hub.m_bPPLaunched = true;
  // Without this, a `releaseSheetArray` call from the closes above would be counted against the
  // unreadable event.
  scan.clear();
  KrAppleEvent garbage(fourCC("PPAE"), fourCC("PPCl"));
  garbage.setParam(fourCC("PPPa"), QByteArray("not an archive"));
  delegate.handlePickPaneTerminateAEEventCallback(garbage, nullptr);
  EXPECT_FALSE(hub.m_bPPLaunched);
  EXPECT_TRUE(fs::exists(userFile));
  EXPECT_EQ(scanCalls("releaseSheetArray"), 0u);
}

// ----- the check-scan message ---------------------------------------------------------------------

TEST_F(KRMainControllerHandlers, CheckScanAnswersTheManagerStatusAndTheCloseClearsTheFlag) {
  for (uint32_t status : {EStatusIdle, EStatusScanning}) {
    hub.m_MonitorStatus = status;
    // The expected value is asked of the hub itself under the same status, so the test fixes that
    // the reply agrees with `checkCanScan()` and not which statuses allow a scan.
    const int expected = hub.checkCanScan() ? 1 : 0;
    KrAppleEvent reply;
    delegate.checkCanScanAEEventCallback(KrAppleEvent(fourCC("krcs"), fourCC("clcs")), &reply);
    QVariantMap top;
    // The answer is an archive inside the csrk parameter, so it must be unpacked before
    // ManagerStatus can be read.
    ASSERT_EQ(kr::archive::unarchive(reply.param(fourCC("csrk")).toByteArray(), &top), kr::archive::kArchiveOk);
    EXPECT_EQ(top.value("ManagerStatus").toInt(), expected) << status;
  }
  hub.setCheckScanMassageOpenning(true);
  delegate.checkScanMessageClosedCallbak(KrAppleEvent(fourCC("krcs"), fourCC("cscl")), nullptr);
  EXPECT_FALSE(hub.checkScanMassageOpenning());
}

// ----- extension applications ------------------------------------------------------------------------

TEST_F(KRMainControllerHandlers, ExtensionRequestsAreAnsweredByTheirCodes) {
  KRBundledStandin sender(kExtAppBundleID);
  // A distinctive answer: 6 in the reply can be told apart from the handler's own codes 5, 153 and
  // 4 in this table.
  scan.setResult("doExtAppScan", 6);
  const pid_t self = getpid();  // a process outside any bundle
  // The rows show one fault at a time. Missing data gives 5, a sender without a bundle or data of
  // the wrong length gives 153, and a scan without registration gives 4. Only a complete,
  // registered command 768 passes on the scan controller's 6; an unknown command such as 1024
  // gives 5 again.
  const struct {
    const char* what;
    pid_t from;
    std::optional<QByteArray> data;
    bool registered;
    int32_t expected;
  } cases[] = {
      {"no command", sender.pid(), std::nullopt, true, 5},
      {"sender outside a bundle", self, commandData(768, 1), true, 153},
      {"no sender", 0, commandData(768, 1), true, 153},
      {"4 bytes", sender.pid(), QByteArray(4, '\1'), true, 153},
      {"9 bytes", sender.pid(), QByteArray(9, '\1'), true, 153},
      {"scan while not registered", sender.pid(), commandData(768, 1), false, 4},
      {"scan", sender.pid(), commandData(768, 1), true, 6},
      {"unknown command", sender.pid(), commandData(1024, 0), true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scan.clear();
    hub.m_bRegisterByExtApp = c.registered;
    KrAppleEvent request(fourCC("krec"), fourCC("krid"));
    if (c.data) request.setParam(fourCC("aapk"), *c.data);
    request.senderPid = c.from;
    KrAppleEvent reply;
    // The handler returns 0 for every row; success or refusal is told only by the rcpk parameter
    // of the reply.
    EXPECT_EQ(delegate.staticAEEventHandlerCallback(request, &reply), 0);
    EXPECT_EQ(reply.param(fourCC("rcpk")).toInt(), c.expected);
    const bool scanned = c.expected == 6;
    // Refused requests must not reach the scan controller at all, so the count is checked for each
    // row and not just the code.
    ASSERT_EQ(scanCalls("doExtAppScan"), scanned ? 1u : 0u);
    if (scanned) {
      EXPECT_EQ(scan.callsOf("doExtAppScan")[0].args, (QVariantList{768u, 1u, QString(kExtAppBundleID)}));
    }
  }
  // Without a reply event the request still runs.
  hub.m_bRegisterByExtApp = true;
  scan.clear();
  KrAppleEvent request(fourCC("krec"), fourCC("krid"));
  request.setParam(fourCC("aapk"), commandData(768, 0));
  request.senderPid = sender.pid();
  EXPECT_EQ(delegate.staticAEEventHandlerCallback(request, nullptr), 0);
  EXPECT_EQ(scanCalls("doExtAppScan"), 1u);
}

TEST_F(KRMainControllerHandlers, RegisterAndReleaseAnswerTheHubsResultForTheSendersBundle) {
  KRBundledStandin sender(kExtAppBundleID);
  for (uint32_t status : {EStatusIdle, EStatusManipulateWindow}) {
    for (uint32_t command : {256u, 512u}) {
      hub.m_MonitorStatus = status;
      hub.m_bRegisterByExtApp = false;
      // The hub is called directly first to learn its answer for this status and command, 256 for
      // registering and 512 for releasing. That call can change the registration flag, so the flag
      // is cleared again before the handler runs from the same start.
      const uint32_t expected = command == 256u ? hub.registerMainWindowWithSettings(kExtAppBundleID)
                                                : hub.releaseMainWindowWithSettings(kExtAppBundleID);
      hub.m_bRegisterByExtApp = false;
      KrAppleEvent request(fourCC("krec"), fourCC("krid"));
      request.setParam(fourCC("aapk"), commandData(command, 0));
      request.senderPid = sender.pid();
      KrAppleEvent reply;
      delegate.staticAEEventHandlerCallback(request, &reply);
      EXPECT_EQ(reply.param(fourCC("rcpk")).toUInt(), expected) << command << " at status " << status;
    }
  }
}

TEST_F(KRMainControllerHandlers, AnotherMakersApplicationEndsTheWaitWhenItIsTheLaunchedOne) {
  KRBundledStandin sender(kExtAppBundleID);
  KrAppleEvent ended(fourCC("sfec"), fourCC("sfid"));
  ended.senderPid = sender.pid();
  // Arms a wait with the process and bundle that were launched, and clears the recorded calls so
  // that each of the four cases counts from zero.
  const auto wait = [&](const KRProcessSerialNumber& launching, const QString& launchedBundle) {
    hub.m_iExtAppWaiting = 1;
    hub.m_psnLaunching = launching;
    scan.m_strAppBundleID = launchedBundle;
    scan.clear();
  };
  const KRProcessSerialNumber senderPSN{0, static_cast<uint32_t>(sender.pid())};
  // The test's own pid serves as a live process that is certainly not the sender.
  const KRProcessSerialNumber otherPSN{0, static_cast<uint32_t>(getpid())};

  wait(senderPSN, QString());
  delegate.staticAEEventHandlerFor3rdExtAppCallback(ended, nullptr);
  EXPECT_EQ(hub.m_iExtAppWaiting, 0);
  EXPECT_EQ(hub.m_psnLaunching.lowLongOfPSN, 0u);
  EXPECT_EQ(scanCalls("clearLaunchedExtAppInfo"), 1u);

  // The bundle identifier matches here, but a process number is known and differs, so the wait
  // goes on. The identifier decides only when no process number is set, as in the next two cases.
  wait(otherPSN, QString(kExtAppBundleID));
  delegate.staticAEEventHandlerFor3rdExtAppCallback(ended, nullptr);
  EXPECT_EQ(hub.m_iExtAppWaiting, 1) << "another process was launched";

  // An empty process number makes the handler compare bundle identifiers; capitals are used to
  // show that case does not matter.
  wait({}, QStringLiteral("ORG.EXAMPLE.EXTAPP"));
  delegate.staticAEEventHandlerFor3rdExtAppCallback(ended, nullptr);
  EXPECT_EQ(hub.m_iExtAppWaiting, 0) << "the bundle identifier matches, case aside";

  wait({}, QStringLiteral("org.example.Other"));
  delegate.staticAEEventHandlerFor3rdExtAppCallback(ended, nullptr);
  EXPECT_EQ(hub.m_iExtAppWaiting, 1);
  EXPECT_EQ(scanCalls("clearLaunchedExtAppInfo"), 0u);

  // The check-finished event ends a wait, and only a wait.
  delegate.ExtAppCheckFinishedAECallback(KrAppleEvent(fourCC("krec"), fourCC("krwt")), nullptr);
  EXPECT_EQ(hub.m_iExtAppWaiting, 0);
  scan.clear();
  delegate.ExtAppCheckFinishedAECallback(KrAppleEvent(fourCC("krec"), fourCC("krwt")), nullptr);
  EXPECT_EQ(scanCalls("clearLaunchedExtAppInfo"), 0u);
}

TEST_F(KRMainControllerHandlers, AnotherMakersApplicationIsReportedToTheRunningQuickLaunchMenu) {
  KRBundledStandin menu(KR_PICKPANE_BUNDLE_ID, {{"KR_STANDIN_BUNDLE_ID", KR_PICKPANE_BUNDLE_ID}});
  hub.pickPaneRunning = true;
  hub.m_iExtAppWaiting = 1;
  KrAppleEvent ended(fourCC("sfec"), fourCC("sfid"));
  // No process is looked up by this number; it only has to reappear in the forwarded event as the
  // low half, with 0 as the high half.
  ended.senderPid = 4242;
  delegate.staticAEEventHandlerFor3rdExtAppCallback(ended, nullptr);
  // The event crosses to another process, so the test waits for its arrival before counting;
  // afterwards exactly one must be recorded.
  ASSERT_TRUE(menu.record.waitFor(menu.pid(), "event", "krec krwt", milliseconds(10000)));
  const std::vector<std::string> events = menu.record.events(menu.pid(), "krec krwt");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("sfrc={CheckResult=1,NSApplicationProcessSerialNumberHigh=0,"
                           "NSApplicationProcessSerialNumberLow=4242}"),
            std::string::npos)
      << events[0];
  EXPECT_EQ(hub.m_iExtAppWaiting, 1) << "the menu takes it from here";
}

TEST_F(KRMainControllerHandlers, ApplicationEndIsIgnoredInTheSettingsOrForAnotherProcess) {
  const KRProcessSerialNumber launching{0, 4242};
  const auto arm = [&] {
    hub.m_iExtAppWaiting = 1;
    hub.m_psnLaunching = launching;
  };
  // Armed once for all three calls: the first two must leave the wait at 1, so the last one still
  // has something to end.
  arm();
  hub.m_MonitorStatus = EStatusMainWindow;
  // A missing dictionary names no process; with the settings window open it must not end the wait.
  delegate.noteApplicationDidTermainal(std::nullopt);
  EXPECT_EQ(hub.m_iExtAppWaiting, 1);
  hub.m_MonitorStatus = EStatusIdle;
  // One off from the awaited 4242, so the notice is for another process and is ignored even though
  // the status is idle again.
  delegate.noteApplicationDidTermainal(pidDictionary(4243));
  EXPECT_EQ(hub.m_iExtAppWaiting, 1);
  delegate.noteApplicationDidTermainal(pidDictionary(4242));
  EXPECT_EQ(hub.m_iExtAppWaiting, 0);
  EXPECT_EQ(hub.m_psnLaunching.lowLongOfPSN, 0u);
}

// ----- the crop tool ----------------------------------------------------------------------------------

TEST_F(KRMainControllerHandlers, CropQuitWithAResultReportsItAndWithoutFinishesTheScan) {
  int errors = 0;
  // Counts the error notification. The lambda refers to the local `errors`, so the observer has to
  // be removed before the test returns.
  const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
      nameOf(fourCC("soer")), nullptr, [&](const KRNotification&) { ++errors; });
  // On a quit with an error the sheets are adjusted from this index on, so 3 must come back as the
  // argument of `modifySheetImgFromIndexToEnd`.
  scan.setLenkImgIndex(3);
  KrAppleEvent quit(fourCC("krtc"), fourCC("rqqt"));
  // The non-zero result 36 must turn up in the scan's last return and in the hub's crop error
  // code, and it blocks `finishScan`.
  quit.setParam(fourCC("rsl2"), 36);
  // Any non-zero value would do to show that the handler resets the window type to 0.
  hub.setWindowType(21);
  delegate.handleCropQuitAEEventCallback(quit, nullptr);
  // The error goes through the notification queue, so `errors` is reliable only after the loop has
  // run.
  ASSERT_TRUE(drain());
  EXPECT_EQ(scan.callsOf("setQuitCropDoFinishScan").at(0).args, QVariantList{false});
  EXPECT_EQ(scan.callsOf("modifySheetImgFromIndexToEnd").at(0).args, QVariantList{3LL});
  EXPECT_EQ(scan.m_lastKRReturn.load(), 36u);
  EXPECT_EQ(hub.getCropErrorCode(), 36);
  EXPECT_EQ(hub.countOf("setFrontProcess"), 1u);
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), 0);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(scanCalls("finishScan"), 0u);

  scan.clear();
  hub.clear();
  // The 36 of the first part is removed by hand; otherwise the later check for 0 would fail on the
  // old value.
  scan.m_lastKRReturn = 0;
  quit.setParam(fourCC("rsl2"), 0);
  delegate.handleCropQuitAEEventCallback(quit, nullptr);
  ASSERT_TRUE(drain());
  ASSERT_EQ(scanCalls("finishScan"), 1u);
  EXPECT_EQ(scan.callsOf("finishScan")[0].args, (QVariantList{false, false, true}));
  EXPECT_EQ(scanCalls("modifySheetImgFromIndexToEnd"), 0u);
  EXPECT_EQ(scan.m_lastKRReturn.load(), 0u);
  // Still 1 from the first part: a quit with result 0 finishes the scan and reports no error.
  EXPECT_EQ(errors, 1);
  KRNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(KRMainControllerHandlers, CropOpenFinishAndGetInfo) {
  hub.setWindowType(21);
  delegate.handleCropOpenIndicatorAEEventCallback(KrAppleEvent(fourCC("krtc"), fourCC("opin")), nullptr);
  EXPECT_EQ(hub.countOf("setFrontProcess"), 1u);
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), 0);

  // The finish hands its delete flag to the hub (delete: the sheet goes;
  // keep: the crop tool's result is read back) and replies 0.
  for (int deleteFlag : {0, 1}) {
    SCOPED_TRACE(deleteFlag);
    scan.m_arrSheetImage.clear();
    scan.m_arrSheetImage.append(new KR_SHEET_IMG{});
    scan.clear();
    // Each round ends in EStatusError, so the status is set back for the second round to prove the
    // change again.
    hub.m_MonitorStatus = EStatusIdle;
    KrAppleEvent finish(fourCC("krtc"), fourCC("fini"));
    finish.setParam(fourCC("kdif"), deleteFlag);
    KrAppleEvent reply;
    delegate.handleCropFinishAEEventCallback(finish, &reply);
    // The presence check comes first because `toInt()` on an empty QVariant also gives 0 and would
    // hide a missing reply.
    ASSERT_TRUE(reply.hasParam(fourCC("rsl1")));
    EXPECT_EQ(reply.param(fourCC("rsl1")).toInt(), 0);
    EXPECT_EQ(hub.m_MonitorStatus.load(), EStatusError);
    // The flag picks one of two paths: 1 removes the sheet and reads nothing back, 0 keeps it and
    // reads the crop tool's settings once.
    EXPECT_EQ(scanCalls("removeSheetImageForKRCrop"), deleteFlag ? 1u : 0u);
    EXPECT_EQ(scanCalls("getSettingFromKRCropPlist"), deleteFlag ? 0u : 1u);
  }

  KrAppleEvent info(fourCC("krtc"), fourCC("gtin"));
  info.setParam(fourCC("gtdx"), 2);
  // No overhead sheet to hand over: no path in the reply.
  scan.m_arrSheetImage.clear();
  KrAppleEvent none;
  delegate.handleGetInfoAEEventCallback(info, &none);
  EXPECT_FALSE(none.hasParam(fourCC("path")));
  // The first overhead sheet: the crop information file written for it.
  auto* sheet = new KR_SHEET_IMG{};
  // This value makes the sheet count as an overhead one; with the list empty, the same request
  // produced no path.
  sheet->iHardwareType = 40;
  scan.m_arrSheetImage.append(sheet);
  KrAppleEvent infoReply;
  delegate.handleGetInfoAEEventCallback(info, &infoReply);
  ASSERT_TRUE(infoReply.hasParam(fourCC("path")));
  // Only the file name is fixed, since the folder in front of it depends on the run.
  EXPECT_TRUE(infoReply.param(fourCC("path")).toString().endsWith("/CropInfo.plist"))
      << infoReply.param(fourCC("path")).toString().toStdString();
  scan.m_arrSheetImage.clear();
}

// ----- the settings application's watch ------------------------------------------------------------

TEST_F(KRMainControllerHandlers, SettingsApplicationWatchOverItsCases) {
  kr::test::KrTestProcess child;
  ASSERT_TRUE(child.start(kr::test::standinProgram(), {}, {{"KR_STANDIN_BUNDLE_ID", ""}}));
  const QVariantMap running = pidDictionary(child.pid());
  // The two answers are independent. An unusable dictionary counts as ended and not launched here,
  // the child counts as running and launched here, and the test process itself is running but was
  // not started by itself.
  const struct {
    const char* what;
    std::optional<QVariantMap> dict;
    bool terminal;
    bool launchedHere;
  } cases[] = {
      {"no dictionary", std::nullopt, true, false},
      {"no process number", QVariantMap{{"NSApplicationPath", "x"}}, true, false},
      {"this process's child", running, false, true},
      {"a process this one did not start", pidDictionary(getpid()), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KRMainController::applicationSettingTerminal(c.dict), c.terminal) << c.what;
    EXPECT_EQ(KRMainController::applicationSettingLaunchedByKorrivan(c.dict), c.launchedHere) << c.what;
  }
  // The child must be gone before the same dictionary is asked again; both answers then turn round
  // although the dictionary is unchanged.
  ASSERT_TRUE(child.stop(SIGTERM, milliseconds(10000)).has_value());
  EXPECT_TRUE(KRMainController::applicationSettingTerminal(running)) << "ended";
  EXPECT_FALSE(KRMainController::applicationSettingLaunchedByKorrivan(running)) << "ended";
}

TEST_F(KRMainControllerHandlers, SettingsApplicationNoticesSetAndClearTheirFlags) {
  KRBundledStandin settingsApp("org.example.Settings");
  // Notices with no dictionary or an empty one name no process, so neither may set the flag.
  delegate.handleApplicationSettingDidLaunch({"AppSettingDidLaunchNotification", nullptr, std::nullopt});
  delegate.handleApplicationSettingDidLaunch({"AppSettingDidLaunchNotification", nullptr, QVariantMap{}});
  EXPECT_FALSE(hub.m_bAppSetWndLaunched);
  delegate.handleApplicationSettingDidLaunch(
      {"AppSettingDidLaunchNotification", nullptr, pidDictionary(settingsApp.pid())});
  EXPECT_TRUE(hub.m_bAppSetWndLaunched);
  EXPECT_TRUE(settingsApp.record.waitFor(settingsApp.pid(), "event", "misc actv", milliseconds(10000)))
      << "brought to the front";

  hub.m_iExtAppWaiting = 1;
  // Replaces the 0 from `SetUp`, so that the end of the settings application also leads to a
  // device being added.
  scan.setResult("checkCanDeviceAdd", 1);
  int added = 0;
  const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
      "AddDeviceByController", nullptr, [&](const KRNotification&) { ++added; });
  delegate.handleApplicationSettingDidTermainal(
      {"AppSettingDidTerminalNotification", nullptr, pidDictionary(settingsApp.pid())});
  KRNotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_FALSE(hub.m_bAppSetWndLaunched);
  EXPECT_EQ(hub.m_iExtAppWaiting, 0);
  EXPECT_EQ(scanCalls("clearLaunchedExtAppInfo"), 1u);
  // Counted without `drain()`: this notification arrives during the handler call, unlike the
  // queued crop error.
  EXPECT_EQ(added, 1);
  EXPECT_EQ(hub.countOf("updateMonitorStatus"), 1u);
  EXPECT_EQ(hub.countOf("updateDockMenu"), 1u);
}

}  // namespace
