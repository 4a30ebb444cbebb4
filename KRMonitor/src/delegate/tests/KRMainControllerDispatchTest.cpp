// The main-thread command dispatcher, the device-error alerts and construct's
// observer table, over a recording hub, plug-in and scan controller.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRDevCtlScriptedModel.h"
#include "KRLocalizedString.h"
#include "KRMVAboutController.h"
#include "KRMVCommonSettingsController.h"
#include "KRMVWiFiSettingController.h"
#include "KRMainController.h"
#include "KRMonitorBridge.h"
#include "KRRecordingHub.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrFourCC.h"
#include "KrTestSandbox.h"

namespace {

using kr::fourCC;
using kr::test::KRAlertAnswerer;
using Actions = std::vector<std::string>;

// The delegate, counting its dispatches, with construct's other observers
// watched instead of run.
class WatchedDelegate : public KRMainController {
 public:
  using KRMainController::KRMainController;
  // Counted before the base class decides what to do, so a command that is put off counts when it
  // first arrives and again when it is posted once more. waitForDispatches relies on this to see
  // held commands come round.
  void QueueNotification(const KRNotification& n) override {
    ++dispatches;
    KRMainController::QueueNotification(n);
  }
  // Not locked, because the dispatcher and the tests that read it run on the main thread. The
  // observed list below is locked, as its entries can come from other threads.
  size_t dispatches = 0;
  struct Observed {
    KRObserverHandler handler;
    QString name;
    std::thread::id thread;
  };
  // Returns a copy made under the lock, so the caller can walk it while other threads still post.
  std::vector<Observed> observed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return observed_;
  }

 protected:
  // The base class is not called, so quitting, launching tools or changing Wi-Fi settings do not
  // happen in these tests. The handler pointer is kept to show which function the name was bound
  // to.
  void runObserver(KRObserverHandler handler, const KRNotification& n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    observed_.push_back({handler, n.name, std::this_thread::get_id()});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Observed> observed_;
};

// What the scan controller is asked rather than told.
const std::set<QString> kScanQueries = {"checkCanDeviceAdd", "isTimerScan", "getLastScanType", "getBIsMultiDevError"};

// A user information that serves every code that carries one.
const QVariantMap kInfo{{"Device type", 40}, {"HardWare Type", 16}, {"Device Connect", 1}};

// Members are public: the table rows set them up.
class KRMainControllerDispatch : public ::testing::Test {
 public:
  // Tests start with adding devices allowed and nothing open or scanning. The delegate's observers
  // must be registered, or nothing posted through the notification centre would reach it.
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    scan.install();
    scan.setResult("checkCanDeviceAdd", 1);
    hub.m_mavlorinBundle = &bundle;
    delegate.registerObservers();
    g_pMainController = &delegate;
  }
  // The active device and the open window type are cleared before draining, since either can make
  // commands wait and drain() would then run into its time limit. Draining here, while the
  // delegate still exists, keeps leftovers from reaching the next test.
  void TearDown() override {
    g_pobjActiveDeviceCtl = nullptr;
    hub.setWindowType(0);
    EXPECT_TRUE(drain());
    g_pUIController = nullptr;
  }

  // Runs the main loop until everything sent has been dispatched and no
  // deferred command waits.
  bool drain() {
    // Work can sit in three places: in the queue, handed over but not yet dispatched, or put off
    // by the delegate. All three have to be empty at the same moment. The result is false if that
    // takes longer than 20 seconds.
    KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
    return QTest::qWaitFor(
        [&] { return q.pendingCount() == 0 && q.handedOverCount() == 0 && !delegate.hasDeferredCommands(); }, 20000);
  }
  // Runs the main loop until the dispatcher has run `count` more times.
  bool waitForDispatches(size_t count) {
    // The target is relative to the count on entry, so dispatches that have already run do not
    // help to reach it. Call it before the main loop has had a chance to deliver what you are
    // waiting for.
    const size_t target = delegate.dispatches + count;
    return QTest::qWaitFor([&] { return delegate.dispatches >= target; }, 20000);
  }

  // A code as the bridge's senders post it: with its user information when
  // the code takes one, plainly otherwise; "AddDeviceByController", which no
  // sender posts, by name on the main thread's queue.
  static void send(uint32_t code, const std::optional<QVariantMap>& info = kInfo) {
    const KRMonitorCommand* row = KRMonitorFindCommand(code);
    ASSERT_NE(row, nullptr);
    // The order of the branches decides for a row with several senders: no coalescing first, then
    // with user information, then plain. Without user information the first two are passed over,
    // even if the row has them.
    if ((row->senders & KRMonitorNoCoalescing) && info) {
      SendNotificationQueueToMonitorNoCoalescing(code, 2, &*info);
    } else if ((row->senders & KRMonitorInfo) && info) {
      SendNotificationQueueToMonitorToUSerInfo(code, 2, &*info);
    } else if (row->senders & KRMonitorPlain) {
      SendNotificationQueueToMonitor(code, 2);
    } else {
      KRNotification n{QString::fromLatin1(row->name), nullptr, info};
      KRNotificationQueue::defaultQueue().enqueueNotification(n, KRPostASAP, KRNotificationCoalescingOnName);
    }
  }
  // Goes round the bridge and its queue, so a test can post a name without the user information
  // that its code is normally sent with.
  static void sendByName(const char* name, const std::optional<QVariantMap>& info) {
    KRNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name), nullptr, info);
  }

  // Every action of the hub, the scan controller and the plug-in (not the
  // Dock refreshes, not the scan controller's queries), sorted.
  Actions actions() const {
    // The prefixes keep equal method names of the three recorders apart. Sorting gives up the
    // order of the calls, so the expected lists must be written in sorted order. Duplicates stay,
    // so a handler that runs twice shows up as two entries.
    Actions out;
    for (const auto& c : hub.calls())
      if (c.method != "updateDockIcon" && c.method != "updateDockMenu") out.push_back("hub:" + c.method);
    for (const auto& c : scan.calls())
      if (!kScanQueries.count(c.method)) out.push_back("scan:" + c.method.toStdString());
    for (const auto& c : bundle.calls()) out.push_back("plugin:" + c.method);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Empties the three recorders between the rows of a table. Switches such as isTimerScan or
  // bootStatus are put back by the tests themselves afterwards.
  void clearAll() {
    hub.clear();
    scan.clear();
    bundle.clear();
  }

  kr::test::KrFakeScanController scan;
  kr::test::KRRecordingHub hub;
  kr::test::KRRecordingBundle bundle;
  // Declared last because it takes the addresses of the hub and the scan controller, which must
  // outlive it.
  WatchedDelegate delegate{&hub, &scan};
};

// ----- the dispatch table ------------------------------------------------------------------

struct TableRow {
  uint32_t code;
  Actions expected;  // sorted
  // How often the dispatcher runs for this one code, follow-ups included. It is also the expected
  // number of Dock icon and Dock menu refreshes.
  size_t dispatches = 1;
  // Runs after the recorders and the timer-scan answer have been reset and before the code is
  // sent.
  std::function<void(KRMainControllerDispatch&)> setUp = {};
};

TEST_F(KRMainControllerDispatch, EachCodeReachesExactlyItsHandlerAndRefreshesTheDock) {
  // 'tscp' and 'vcdc' cancel something only while a timer scan runs, so their rows have to switch
  // it on first. An empty list in the table, as for 'bapo' and 'deas', means the code is
  // dispatched and refreshes the Dock but calls no handler.
  const auto timerScan = [](KRMainControllerDispatch& t) { t.scan.setResult("isTimerScan", 1); };
  const std::vector<TableRow> rows = {
      {fourCC("Adbc"), {"scan:needAddDeviceByController"}},
      {fourCC("Comp"), {"scan:DoSearchablePDFFinish"}},
      {fourCC("Eass"), {"plugin:wifiScanningIsSucceed"}},
      {fourCC("Enps"), {"hub:resetMavlorinPowerSaving"}},
      {fourCC("InEr"), {"scan:DoSearchablePDFError"}},
      {fourCC("Lalo"), {"hub:setLaunchAtLogOn"}},
      {fourCC("LoPa"), {"hub:startFeedingWithScanningSide"}},
      {fourCC("OnCS"), {"hub:continueScanWhenCropIsOpenning", "scan:changeActiveDevice"}},
      {fourCC("Rsrc"), {"hub:resetRollerCount"}},
      {fourCC("Stop"), {"scan:DoCancelSearchablePDF"}},
      {fourCC("Uaws"), {"hub:refreshScannerInfo"}},
      {fourCC("Uwfi"), {"hub:updateWifiInfoWhenReceiveNotificationWithUserInfo"}},
      {fourCC("bacs"), {"hub:doScanFinishForKiber"}},
      {fourCC("baip"), {"scan:DoScanCancelForKiber"}},
      {fourCC("bapo"), {}},
      {fourCC("dcoc"), {"hub:deviceChangeForUSB"}},
      {fourCC("deas"), {}},
      {fourCC("dvcg"), {"hub:doDeviceChange"}},
      {fourCC("oerr"), {"hub:openOccupyErrWindow"}},
      {fourCC("rspw"), {"hub:refreshSearchablePDFWindow"}},
      {fourCC("sccl"), {"hub:doScanCancel"}},
      // Followed by one 'Adbc' dispatch.
      {fourCC("scfn"), {"scan:doScanFinish", "scan:needAddDeviceByController"}, 2},
      {fourCC("sclk"), {"hub:doScanClick"}},
      {fourCC("soer"), {"hub:doScanError", "scan:needAddDeviceByController"}, 2},
      {fourCC("krsc"), {"hub:doUpdateScanStatus"}},
      {fourCC("krih"), {"hub:doUpdateScanStatus"}},
      {fourCC("krcs"), {"hub:doUpdateScanStatus"}},
      {fourCC("kras"), {"hub:doUpdateScanStatus"}},
      {fourCC("krso"), {"hub:doUpdateScanStatus"}},
      {fourCC("udss"), {"hub:doUpdateScanStatus"}},
      {fourCC("ussc"), {"hub:doUpdateScanStatus"}},
      {fourCC("sude"), {"scan:terminateAppWhenUSBDriverError"}},
      {fourCC("tscd"), {"hub:timerScanCountdownStart"}},
      {fourCC("tscp"), {"hub:cancelTimerScan"}, 1, timerScan},
      {fourCC("vcds"), {"hub:LenkScanCountdownStart"}},
      {fourCC("vcdc"), {"hub:cancelTimerScan"}, 1, timerScan},
      {fourCC("vofs"), {"scan:finishScan"}},
      {fourCC("vosf"), {"scan:doScanFinish"}},
      {fourCC("wiac"), {"hub:doWifiAutoConnected"}},
  };
  // Guards against a row being lost in an edit, which the loop itself would not notice.
  ASSERT_EQ(rows.size(), 39u);
  for (const TableRow& row : rows) {
    const KRMonitorCommand* command = KRMonitorFindCommand(row.code);
    ASSERT_NE(command, nullptr);
    SCOPED_TRACE(command->name);
    clearAll();
    // Put back for every row, before the row's own set-up; otherwise the timer scan switched on
    // for 'tscp' would carry over to the rows after it.
    scan.setResult("isTimerScan", 0);
    if (row.setUp) row.setUp(*this);
    send(row.code);
    // Also waits for follow-ups: 'scfn' posts 'Adbc' while it is handled, and both dispatches must
    // be over before the refreshes are counted.
    ASSERT_TRUE(drain());
    // drain() knows the queue but not this worker thread, so the refresh may still be on its way
    // when it returns. It has to be awaited before the actions are compared.
    if (row.code == fourCC("Uaws")) {
      // On a thread of its own.
      ASSERT_TRUE(hub.waitFor("refreshScannerInfo", 1, std::chrono::seconds(20)));
      EXPECT_NE(hub.callsOf("refreshScannerInfo")[0].thread, std::this_thread::get_id());
    }
    // Compared as a whole list, so an extra call fails the row just as a missing one does.
    EXPECT_EQ(actions(), row.expected);
    EXPECT_EQ(hub.countOf("updateDockIcon"), row.dispatches);
    EXPECT_EQ(hub.countOf("updateDockMenu"), row.dispatches);
  }
}

TEST_F(KRMainControllerDispatch, RowsHandOnWhatTheirHandlersNeed) {
  // 'LoPa': side 1 after a scan of type 2, else 2.
  scan.setResult("getLastScanType", 2);
  send(fourCC("LoPa"));
  // Drained before the scan type is changed, because the handler asks for it when the code is
  // dispatched, not when it is sent.
  ASSERT_TRUE(drain());
  scan.setResult("getLastScanType", 0);
  send(fourCC("LoPa"));
  ASSERT_TRUE(drain());
  const auto sides = hub.callsOf("startFeedingWithScanningSide");
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(sides[0].arg.toInt(), 1);
  EXPECT_EQ(sides[1].arg.toInt(), 2);

  // 'OnCS': the user info's "Device type"; the status codes: the code itself.
  send(fourCC("OnCS"), QVariantMap{{"Device type", 40}});
  send(fourCC("krih"));
  ASSERT_TRUE(drain());
  ASSERT_EQ(scan.callsOf("changeActiveDevice").size(), 1u);
  EXPECT_EQ(scan.callsOf("changeActiveDevice")[0].args, QVariantList{40});
  ASSERT_EQ(hub.countOf("doUpdateScanStatus"), 1u);
  // Seven status codes share this one handler, so the code passed as argument is what tells them
  // apart.
  EXPECT_EQ(hub.callsOf("doUpdateScanStatus")[0].arg.toUInt(), fourCC("krih"));

  // 'vofs': the scan controller's own finish flags; 'Stop' clears the searchable-PDF flag first.
  scan.m_bOCRForDelete = true;
  // The middle flag differs from its neighbours, so handing the flags over in a shifted order
  // would show.
  scan.m_bOCRForDFCKValidate = false;
  scan.m_bOCRForLaunchApp = true;
  // Set beforehand, so that the false checked below can come only from 'Stop'.
  scan.m_bFinishSearchablePDF = true;
  send(fourCC("vofs"));
  send(fourCC("Stop"));
  ASSERT_TRUE(drain());
  ASSERT_EQ(scan.callsOf("finishScan").size(), 1u);
  EXPECT_EQ(scan.callsOf("finishScan")[0].args, (QVariantList{true, false, true}));
  EXPECT_FALSE(scan.m_bFinishSearchablePDF);

  // 'Eass': the last Wi-Fi request's result and password; none gives a null password.
  delegate.m_nWifiSettingReturnCode = 7;
  delegate.m_strScannerPassword = QStringLiteral("scanner-pass");
  send(fourCC("Eass"));
  ASSERT_TRUE(drain());
  delegate.m_nWifiSettingReturnCode = 0;
  // A null string, not an empty one: the check at the end uses isNull(), which an empty but
  // non-null string would fail.
  delegate.m_strScannerPassword = QString();
  send(fourCC("Eass"));
  ASSERT_TRUE(drain());
  const auto wifi = bundle.callsOf("wifiScanningIsSucceed");
  ASSERT_EQ(wifi.size(), 2u);
  EXPECT_EQ(wifi[0].arg.toList()[0].toInt(), 7);
  EXPECT_EQ(wifi[0].arg.toList()[1].toString(), "scanner-pass");
  EXPECT_EQ(wifi[1].arg.toList()[0].toInt(), 0);
  EXPECT_TRUE(wifi[1].arg.toList()[1].toString().isNull());

  // The user information reaches its handler unchanged ('dcoc' as the device dictionary).
  const QVariantMap click{{"Device Pointer", 12345}, {"Scan Mode", 2}};
  send(fourCC("sclk"), click);
  send(fourCC("wiac"), QVariantMap{{"Result", 3}});
  send(fourCC("rspw"), QVariantMap{{"Page", 2}});
  send(fourCC("Uwfi"), QVariantMap{{"Scanner IP", "192.0.2.7"}});
  send(fourCC("dcoc"), QVariantMap{{"HardWare Type", 16}, {"Device Connect", 1}, {"Occupy Status", 0}});
  ASSERT_TRUE(drain());
  EXPECT_EQ(hub.callsOf("doScanClick").at(0).arg.toMap(), click);
  EXPECT_EQ(hub.callsOf("doWifiAutoConnected").at(0).arg.toMap().value("Result").toInt(), 3);
  EXPECT_EQ(hub.callsOf("refreshSearchablePDFWindow").at(0).arg.toMap().value("Page").toInt(), 2);
  EXPECT_EQ(hub.callsOf("updateWifiInfoWhenReceiveNotificationWithUserInfo").at(0).arg.toMap().value("Scanner IP"),
            "192.0.2.7");
  const QVariantMap device = hub.callsOf("deviceChangeForUSB").at(0).arg.toMap();
  EXPECT_EQ(device.value("HardWare Type").toInt(), 16);
  EXPECT_EQ(device.value("Device Connect").toInt(), 1);
  // The value sent is 0, and toInt() on a missing key gives 0 as well, so the presence of the key
  // is what has to be checked.
  EXPECT_TRUE(device.contains("Occupy Status"));
}

TEST_F(KRMainControllerDispatch, TheCountRefreshIsJoinedAndNoneStartsOnceTheRefreshesAreStopped) {
  send(fourCC("Uaws"));
  ASSERT_TRUE(drain());
  hub.waitForDeviceInfoRefresh();
  // Joined: it has run by the time the wait returns.
  ASSERT_EQ(hub.countOf("refreshScannerInfo"), 1u);
  EXPECT_NE(hub.callsOf("refreshScannerInfo")[0].thread, std::this_thread::get_id());

  // From here on the code is still dispatched, but its handler must not start another thread, so
  // the count stays at 1.
  hub.stopDeviceInfoRefresh();
  send(fourCC("Uaws"));
  ASSERT_TRUE(drain());
  // Waits again although nothing should be running: a refresh started in spite of the stop would
  // otherwise still be on its way and the count would be checked too early.
  hub.waitForDeviceInfoRefresh();
  EXPECT_EQ(hub.countOf("refreshScannerInfo"), 1u);
}

struct ConditionRow {
  const char* what;
  // Sets the condition and sends the code in one step, unlike the table above, where the code is a
  // field of its own.
  std::function<void(KRMainControllerDispatch&)> act;
  Actions expected;
};

TEST_F(KRMainControllerDispatch, ConditionsSkipOrLimitTheirRows) {
  const std::vector<ConditionRow> rows = {
      {"'bacs' during a timer scan",
       [](auto& t) {
         t.scan.setResult("isTimerScan", 1);
         send(fourCC("bacs"));
       },
       {}},
      {"'tscp' and 'vcdc' without a timer scan",
       [](auto&) {
         send(fourCC("tscp"));
         send(fourCC("vcdc"));
       },
       {}},
      {"'Uaws' while the scanner boots",
       [](auto& t) {
         t.hub.bootStatus = true;
         send(fourCC("Uaws"));
       },
       {}},
      {"'rspw' while the OCR alert answered 1",
       [](auto& t) {
         t.hub.ocrAlertReturnCode = 1;
         send(fourCC("rspw"));
       },
       {}},
      {"'Adbc' when no device may be added",
       [](auto& t) {
         t.scan.setResult("checkCanDeviceAdd", 0);
         send(fourCC("Adbc"));
       },
       {}},
      {"'soer' when no device may be added",
       [](auto& t) {
         // The scan error is still handled; just the follow-up that adds a device is left out. The
         // expected list therefore has one entry where the dispatch table has two.
         t.scan.setResult("checkCanDeviceAdd", 0);
         send(fourCC("soer"));
       },
       {"hub:doScanError"}},
      {"'sclk' while the reset sheet is open",
       [](auto& t) {
         t.hub.setResetScannerSheetOpen(true);
         send(fourCC("sclk"));
       },
       {}},
      {"'sclk' and 'wiac' without user info",
       [](auto&) {
         // Sent by name because send() would hand over its default user information, and its
         // absence is the condition under test.
         sendByName("ScanClick", std::nullopt);
         sendByName("WifiAutoConnectedNotification", std::nullopt);
       },
       {}},
  };
  for (const ConditionRow& row : rows) {
    SCOPED_TRACE(row.what);
    clearAll();
    // Each row may leave a switch turned, and these live in the recorders for the whole test.
    // Without the reset the booting scanner of one row would also silence 'Uaws' in a later one.
    scan.setResult("isTimerScan", 0);
    scan.setResult("checkCanDeviceAdd", 1);
    hub.bootStatus = false;
    hub.ocrAlertReturnCode = 0;
    hub.setResetScannerSheetOpen(false);
    row.act(*this);
    ASSERT_TRUE(drain());
    EXPECT_EQ(actions(), row.expected);
  }
}

// Unlike 'rspw', which is dropped in this state, the two completion codes are posted again after
// the answer is reset, so the scan still gets finished.
TEST_F(KRMainControllerDispatch, TheOCRCompletionIsHeldBackOnceWhileTheOCRAlertAnswered1) {
  for (uint32_t code : {fourCC("vosf"), fourCC("vofs")}) {
    clearAll();
    hub.ocrAlertReturnCode = 1;
    send(code);
    ASSERT_TRUE(drain());
    // Delivered twice: the first only resets the answer, the second completes.
    EXPECT_EQ(hub.countOf("updateDockIcon"), 2u);
    EXPECT_EQ(hub.countOf("resetOCRAlertReturnCode"), 1u);
    EXPECT_EQ(scan.callsOf(code == fourCC("vosf") ? "doScanFinish" : "finishScan").size(), 1u);
  }
}

TEST_F(KRMainControllerDispatch, NamesOutsideTheTableOnlyRefreshTheDockOrReachTheirOwnReceiver) {
  // A name the bridge does not know: the Dock refresh and nothing else.
  delegate.QueueNotification(KRNotification{QStringLiteral("Not a monitor name"), nullptr, std::nullopt});
  EXPECT_EQ(hub.names(), (std::vector<std::string>{"updateDockMenu", "updateDockIcon"}));
  EXPECT_TRUE(scan.calls().empty());

  // Not observed at all; 'soip' goes to the hub.
  clearAll();
  SendNotificationQueueToMonitor(fourCC("dcms"), 2);
  SendNotificationQueueToMonitor(fourCC("ThEr"), 2);
  const QVariantMap preview{{"ScanPreviewHandle", 1}};
  SendNotificationQueueToMonitorToUSerInfo(fourCC("soip"), 2, &preview);
  ASSERT_TRUE(drain());
  // The absence of Dock refreshes shows that none of the three posts went through the dispatcher,
  // not even the one the hub received.
  EXPECT_EQ(hub.names(), (std::vector<std::string>{"setOriginalImagePreviewForLenk"}));
  EXPECT_EQ(hub.callsOf("setOriginalImagePreviewForLenk")[0].arg.toMap(), preview);
  EXPECT_TRUE(scan.calls().empty());
}

// ----- deferral --------------------------------------------------------------------------

TEST_F(KRMainControllerDispatch, DeviceCommandsWaitWhileTheDeviceScansAndRunOnceAfter) {
  kr::test::KRDevCtlScriptedModel controller;
  controller.SetScanRunning(true);
  // The delegate finds the scanning device through this global pointer; without it there would be
  // nothing to wait for.
  g_pobjActiveDeviceCtl = &controller;

  // One code posted 100 times by a device thread, in bursts while the first
  // ones already wait; one with user info.
  const QVariantMap wifi{{"Scanner IP", "192.0.2.9"}};
  SendNotificationQueueToMonitorToUSerInfo(fourCC("Uwfi"), 2, &wifi);
  // Ten bursts of ten make the 100 posts. Each thread is joined and a dispatch awaited before the
  // next burst, so the later bursts arrive while an earlier 'dvcg' is already being held.
  for (int burst = 0; burst < 10; ++burst) {
    std::thread([] {
      for (int i = 0; i < 10; ++i) SendNotificationQueueToMonitor(fourCC("dvcg"), 2);
    }).join();
    ASSERT_TRUE(waitForDispatches(1));
  }
  // What does not touch the device runs at once.
  send(fourCC("dcoc"));
  // 'dcoc' accounts for one of the four dispatches. The others come from held commands that are
  // posted again while the scan goes on, and the check below shows that they are still held back.
  ASSERT_TRUE(waitForDispatches(4));
  EXPECT_EQ(actions(), (Actions{"hub:deviceChangeForUSB"}));

  // The device must be idle before draining, since drain() also waits for the commands put off and
  // these can't run until then.
  controller.SetScanRunning(false);
  ASSERT_TRUE(drain());
  // The 100 posts end in a single run, because a code that is already waiting is not put off a
  // second time.
  EXPECT_EQ(hub.countOf("doDeviceChange"), 1u);
  const auto updates = hub.callsOf("updateWifiInfoWhenReceiveNotificationWithUserInfo");
  ASSERT_EQ(updates.size(), 1u);
  // A command held back for the device keeps its user information, in contrast to one held back by
  // an open alert, which is posted again plainly.
  EXPECT_EQ(updates[0].arg.toMap(), wifi);
  EXPECT_EQ(hub.countOf("deviceChangeForUSB"), 1u);
}

TEST_F(KRMainControllerDispatch, ExactlyTheDeviceCommandsWaitWhileTheDeviceScans) {
  // 'Enps', 'Lalo', 'Rsrc', 'Uaws', 'Uwfi' and 'dvcg'.
  const std::set<std::string> deviceCommands = {"MavlorinPowerSaving", "Launchatlogon", "Resetrollcount",
                                                "UpdateScannerInfo", "UpdateWifiInfoWhenReceiveNotifi", "DevChange"};
  // These are skipped because the loop waits for a dispatch or a deferral, and a code the
  // dispatcher does not serve would bring neither before the time limit.
  const std::set<uint32_t> notDispatched = {fourCC("soip"), fourCC("asdl"), fourCC("asdt"), fourCC("dcms"),
                                            fourCC("ThEr")};
  kr::test::KRDevCtlScriptedModel controller;
  g_pobjActiveDeviceCtl = &controller;
  // Idle again however the test ends (the controller waits for a running scan when released).
  struct Idle {
    kr::test::KRDevCtlScriptedModel& c;
    // Also runs when an ASSERT leaves the test early. As it is declared after the controller it is
    // destroyed first, so the scan is ended and the global pointer cleared while the controller
    // still exists.
    ~Idle() {
      c.SetScanRunning(false);
      g_pobjActiveDeviceCtl = nullptr;
    }
  } idle{controller};
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  std::set<std::string> waited;
  // Walks the bridge's own table instead of a list kept here, so a command added there is checked
  // without touching this test.
  for (const KRMonitorCommand& c : KRMonitorCommandTable()) {
    if (notDispatched.count(c.code)) continue;
    SCOPED_TRACE(c.name);
    clearAll();
    controller.SetScanRunning(true);
    // Taken before the send, so the dispatch of this very command is what reaches it.
    const size_t target = delegate.dispatches + 1;
    send(c.code);
    // Either the command waits for its re-post, or it ran and nothing is left.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return delegate.hasDeferredCommands() ||
                 (delegate.dispatches >= target && q.pendingCount() == 0 && q.handedOverCount() == 0);
        },
        20000));
    // This command ran at once in spite of the scan. It is left out of `waited`, and the
    // comparison at the end decides whether that was right.
    if (!delegate.hasDeferredCommands()) continue;
    waited.insert(c.name);
    EXPECT_EQ(actions(), Actions{});
    // Released for this command; the next turn of the loop starts the scan again.
    controller.SetScanRunning(false);
    ASSERT_TRUE(drain());
    if (c.code == fourCC("Uaws")) {
      ASSERT_TRUE(hub.waitFor("refreshScannerInfo", 1, std::chrono::seconds(20)));
    }
    EXPECT_EQ(actions().size(), 1u);
  }
  // Compares the sets in both directions: a device command that did not wait fails, and so does
  // any other command that did.
  EXPECT_EQ(waited, deviceCommands);
}

TEST_F(KRMainControllerDispatch, EveryCodeWaitsWhileACommonAlertIsOpen) {
  hub.setWindowType(kKRWindowTypeCommonAlert);
  send(fourCC("dvcg"));
  send(fourCC("scfn"));
  send(fourCC("Uwfi"), QVariantMap{{"Scanner IP", "192.0.2.9"}});
  send(fourCC("sclk"));  // cannot be posted again without user info: lost
  send(fourCC("dcoc"));  // likewise
  // Eight dispatches are the five codes sent plus one return of each of the three that can be
  // posted again: 'dvcg', 'scfn' and 'Uwfi'.
  ASSERT_TRUE(waitForDispatches(8));
  // Not even the Dock is refreshed.
  EXPECT_EQ(actions(), Actions{});
  // actions() leaves the Dock refreshes out, so the raw list of calls is needed to show that there
  // were none.
  EXPECT_TRUE(hub.calls().empty());

  hub.setWindowType(0);
  ASSERT_TRUE(drain());
  // Four actions from three commands, because 'scfn' is followed by 'Adbc' as usual. 'sclk' and
  // 'dcoc' do not appear, as they were lost.
  EXPECT_EQ(actions(), (Actions{"hub:doDeviceChange", "hub:updateWifiInfoWhenReceiveNotificationWithUserInfo",
                                "scan:doScanFinish", "scan:needAddDeviceByController"}));
  // Posted again plainly: the user info is gone.
  EXPECT_FALSE(hub.callsOf("updateWifiInfoWhenReceiveNotificationWithUserInfo")[0].arg.isValid());
}

// ----- the device-error alerts -----------------------------------------------------------

class KRMainControllerErrorAlerts : public KRMainControllerDispatch {
 protected:
  void SetUp() override {
    KRMainControllerDispatch::SetUp();
    g_pUIController = &hub;  // the alert bracket and the answerer read its window type
    // The hook runs in the middle of the alert's sequence. The error flag is cleared again by the
    // time raise() returns, so this is the moment to catch its value.
    hub.onCall = [this](const std::string& method) {
      if (method == "setFrontProcess") absoluteErrAtFront = scan.m_bAbsoluteErr.load();
    };
  }
  // Posts the error notification of `code` and answers whatever alert comes.
  std::vector<kr::test::KRAlertSeen> raise(uint32_t code) {
    // Set up before the error is posted, because the alert appears while drain() runs the main
    // loop and needs an answer for the loop to get on. An empty result means that no alert came.
    KRAlertAnswerer answerer({"OK"});
    SendNotificationErrorCodeToMonitor(static_cast<int>(code), true);
    EXPECT_TRUE(drain());
    return answerer.seen();
  }
  bool absoluteErrAtFront = false;
};

TEST_F(KRMainControllerErrorAlerts, EachDeviceErrorShowsItsMessageAndHelp) {
  struct Case {
    uint32_t code;
    const char* messageKey;
    const char* helpKey;
  };
  for (const Case& c : {Case{0xD0010002u, "MoreThanOneScanner", "AlertMoreThanOneScannerURL"},
                        Case{0xD00400A0u, "FailToCreateDevice", "AlertFailToCreateDeviceURL"},
                        Case{0xD00400A1u, "DeviceUsed", "AlertDeviceUsedURL"}}) {
    SCOPED_TRACE(c.messageKey);
    clearAll();
    // A member of the fixture that clearAll() does not touch; a true left by the case before would
    // hide a missing flag in this one.
    absoluteErrAtFront = false;
    const auto seen = raise(c.code);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, KRLocalizedString("QorKrMon"));
    const QString message = KRLocalizedString(QString::fromLatin1(c.messageKey));
    // A missing translation comes back as the key itself. Without this check the text below would
    // be compared with its own key and prove nothing.
    ASSERT_NE(message, QString::fromLatin1(c.messageKey));
    // The text names the device error code.
    EXPECT_EQ(seen[0].informativeText,
              QString(message).replace("%08X", QString::number(c.code, 16).toUpper()));
    EXPECT_TRUE(seen[0].buttons.contains("Help"));
    EXPECT_TRUE(KRLocalizedStringIfPresent(QString::fromLatin1(c.helpKey)).has_value());
    EXPECT_EQ(seen[0].windowType, kKRWindowTypeCommonAlert);
    // Brought to the front with the absolute error set, cleared once answered.
    EXPECT_EQ(hub.names(), (std::vector<std::string>{"setFrontProcess"}));
    EXPECT_TRUE(absoluteErrAtFront);
    EXPECT_FALSE(scan.m_bAbsoluteErr.load());
  }
}

TEST_F(KRMainControllerErrorAlerts, UsedByAnotherHostForTheEditionsModelNamesItTwice) {
  const auto seen = raise(0xD00400A3u);
  ASSERT_EQ(seen.size(), 1u);
  const QString name = KRUIController::creatDeviceNameByNameFormat(16);
  // An empty name would make the count below meaningless. The message has two placeholders for the
  // name; both must be filled and no "%@" may remain.
  ASSERT_FALSE(name.isEmpty());
  EXPECT_EQ(seen[0].informativeText.count(name), 2);
  EXPECT_FALSE(seen[0].informativeText.contains("%@"));
  EXPECT_TRUE(KRLocalizedStringIfPresent("AlertDeviceUsedYumboURL").has_value());
}

TEST_F(KRMainControllerErrorAlerts, NothingIsShownWhileACommonAlertIsOpen) {
  hub.setWindowType(kKRWindowTypeCommonAlert);
  // raise() expects its drain to succeed while the alert window is still marked as open. The error
  // is therefore dropped, not held back like the dispatcher's commands, which would keep the drain
  // from finishing.
  EXPECT_TRUE(raise(0xD00400A1u).empty());
  EXPECT_EQ(actions(), Actions{});
  EXPECT_FALSE(scan.m_bAbsoluteErr.load());
}

TEST_F(KRMainControllerErrorAlerts, TheMultiDeviceRules) {
  struct Case {
    const char* what;
    int multiDevice;
    bool continueOpen;
    bool errorOpen;
    uint32_t monitorStatus;
    bool alert;
    Actions expected;
  };
  // The first three rows share the multi-device error and show no alert. The last one sets both
  // windows and status 10 but no multi-device error, which shows that those three matter only
  // together with that error.
  const std::vector<Case> cases = {
      {"continue dialog open: error dialog 24 in its place", 1, true, false, 0, false,
       {"hub:closeContinueScanWindow", "hub:openErrorWindow"}},
      {"error dialog already open", 1, false, true, 0, false, {}},
      {"multi-feed status", 1, false, false, 10, false, {}},
      {"no multi-device error: the alert", 0, true, true, 10, true, {"hub:setFrontProcess"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearAll();
    scan.setResult("getBIsMultiDevError", c.multiDevice);
    hub.continueScanWindowOpen = c.continueOpen;
    hub.errorWindowOpen = c.errorOpen;
    hub.m_MonitorStatus = c.monitorStatus;
    EXPECT_EQ(raise(0xD0010002u).size(), c.alert ? 1u : 0u);
    EXPECT_EQ(actions(), c.expected);
    // Both conditions are needed: the last row has the continue dialog open as well, but opens no
    // error window, so reading its first call would be out of range.
    if (c.continueOpen && c.multiDevice) {
      EXPECT_EQ(hub.callsOf("openErrorWindow")[0].arg.toList(), (QVariantList{24, 0, false}));
    }
  }
}

// ----- construct's observer table --------------------------------------------------------

TEST_F(KRMainControllerDispatch, TheDelegatesOwnObserversRunTheirHandlersOnThePostingThread) {
  using D = KRMainController;
  // The rows are posted in this order and compared by position below. Two names share one handler
  // at the end, so the name has to be checked along with the function.
  const std::vector<std::pair<QString, D::KRObserverHandler>> table = {
      {"PPCLOSE", &D::PPNotification},
      {"RefreshWindowNotification", &D::refreshOCRWindow},
      {kKRMVNoteEnergySaverChanged, &D::bundlePowerSavingNotification},
      {kKRMVNoteUpdatePageRollerCount, &D::bundleUpdatePageRollerCount},
      {kKRMVNoteResetRollerCount, &D::bundleResetRollCountNotification},
      {kKRMVNoteExitKorrivan, &D::bundleQuitTheApplication},
      {"Receive Scan Data", &D::receiveDataAfterScan},
      {kKRMVNoteOpenResetWindow, &D::openResetScannerInfoSheet},
      {kKRMVNoteEnableWiFiScanning, &D::clickEnableWifiButton},
      {kKRMVNoteDisableWiFiScanning, &D::clickDisableWifiButton},
      {kKRMVNoteGetScannerInfo, &D::updateWifiViewInfo},
      {kKRMVNoteUpdateFirmware, &D::launchFirmwareTool},
      {"CheckSpecifyScannerExist_Yes", &D::getSpecifyScannerExist},
      {"CheckSpecifyScannerExist_No", &D::getSpecifyScannerExist},
  };
  // From a thread that is not the main thread: each handler runs there, before the post returns.
  std::thread::id poster;
  std::thread([&] {
    poster = std::this_thread::get_id();
    // Posted without user information. Delivery happens inside the call on this thread, so no main
    // loop has to run before the results are read.
    for (const auto& [name, handler] : table) KRNotificationCenter::defaultCenter().postNotificationName(name, nullptr);
  }).join();
  const auto observed = delegate.observed();
  // Fatal on a mismatch, because the loop below indexes both lists with the same counter.
  ASSERT_EQ(observed.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].first.toStdString());
    EXPECT_EQ(observed[i].name, table[i].first);
    EXPECT_TRUE(observed[i].handler == table[i].second);
    EXPECT_EQ(observed[i].thread, poster);
  }

  // Gone once removed.
  delegate.removeObservers();
  KRNotificationCenter::defaultCenter().postNotificationName("PPCLOSE", nullptr);
  // Since posting delivers before it returns, an unchanged count right after the post is proof
  // that the observer is gone.
  EXPECT_EQ(delegate.observed().size(), table.size());
}

}  // namespace
