#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <thread>
#include <vector>

#include "KRCommandEvent.h"
#include "KRMainControllerIface.h"
#include "KRMonitorBridge.h"
#include "KRNotificationCenter.h"
#include "KrFakeScanController.h"
#include "KrFourCC.h"

namespace {

using kr::fourCC;

// Turns the main loop at least twice, then goes on while the queue still holds pending or
// handed-over requests. The cap of 100 turns makes a queue that does not drain show up as a failed
// expectation and not as a hang.
void pump() {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  for (int i = 0; i < 100 && (i < 2 || q.pendingCount() || q.handedOverCount()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Stands in for the main controller: only its identity matters here.
class IdentityController : public KRMainControllerIface {
 public:
  void QueueNotification(const KRNotification&) override {}
  void handleErrorQueue(const KRNotification&) override {}
};

// Records every notification posted on the default centre.
class Deliveries {
 public:
  // An empty name and a null object set no filter, so this observer sees whatever the default
  // centre posts.
  Deliveries() {
    token_ = KRNotificationCenter::defaultCenter().addObserver(QString(), nullptr, [this](const KRNotification& n) {
      seen.push_back(n);
      threads.push_back(QThread::currentThread());
    });
  }
  // The callback holds this pointer, so it has to be taken off the centre before the vectors it
  // writes to go away.
  ~Deliveries() { KRNotificationCenter::defaultCenter().removeObserver(token_); }
  QStringList names() const {
    QStringList out;
    for (const auto& n : seen) out << n.name;
    return out;
  }
  // Grows in step with threads: threads[i] is the thread on which seen[i] was delivered.
  std::vector<KRNotification> seen;
  std::vector<QThread*> threads;

 private:
  KRObserverToken token_;
};

// The global controller pointer refers to a member of this fixture, so it is valid only between
// SetUp and TearDown.
class KRMonitorBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Delivers leftovers of an earlier test first, so that they cannot be counted by a Deliveries
    // created in this one.
    pump();
    g_pMainController = &controller_;
  }
  void TearDown() override {
    // What the test left queued is delivered while the controller is still set; only then is the
    // pointer cleared, before controller_ is destroyed.
    pump();
    g_pMainController = nullptr;
  }
  IdentityController controller_;
};

struct Row {
  // Four letters and the closing zero.
  const char code[5];
  const char* name;
  // Bit mask of the senders that take the code; the bits can be combined, as in P | I.
  unsigned senders;
};
constexpr unsigned P = KRMonitorPlain, I = KRMonitorInfo, N = KRMonitorNoCoalescing, B = KRMonitorByName;
// The rows must stand in the order of KRMonitorCommandTable(), since the test compares them index
// by index. That is ascending code order, with capitals before small letters as in ASCII.
const Row kExpected[] = {
    {"Adbc", "AddDeviceByController", B},
    {"Comp", "SearchablePDFDoFinish", P},
    {"Eass", "EnableScannerInThread", P},
    {"Enps", "MavlorinPowerSaving", P},
    {"InEr", "SearchablePDFInitError", P},
    {"Lalo", "Launchatlogon", P},
    {"LoPa", "Scan Start and Load Paper", P},
    {"OnCS", "Scan on Crop window", I},
    {"Rsrc", "Resetrollcount", P},
    {"Stop", "CancelDoSearchablePDF", P},
    {"ThEr", "CreateSearchablePDFThreadError", P},
    {"Uaws", "UpdateScannerInfo", P},
    {"Uwfi", "UpdateWifiInfoWhenReceiveNotifi", P | I},
    {"asdl", "AppSettingDidLaunchNotification", I},
    {"asdt", "AppSettingDidTerminalNotification", I},
    {"bacs", "ScanButtonAtContinueScanWndOpenning", P},
    {"baip", "ScanButtonAtImageProcessing", P},
    {"bapo", "ScanButtonAtPaperOut", P},
    {"dcms", "Open Preference Window Notification", P},
    {"dcoc", "Device Change Occupy", I},
    {"deas", "DevSleep", P},
    {"dvcg", "DevChange", P},
    {"kras", "StatusAppStarting", P},
    {"krcs", "StatusCarrierSheet", P},
    {"krih", "StatusImageHandling", P},
    {"krsc", "StatusScanning", P},
    {"krso", "ScanPaperOver", P},
    {"oerr", "OccupyError", P},
    {"rspw", "RefreshSearchablePDFWindow", N},
    {"sccl", "ScanCancel", P},
    {"scfn", "ScanFinish", P},
    {"sclk", "ScanClick", I},
    {"soer", "OcurError", P},
    {"soip", "Set Original Image Preview for Lenk", I},
    {"sude", "TerminateAppWhenUSBError", P},
    {"tscd", "Timer Scan Countdown Start", P},
    {"tscp", "Timer Scan Pause", P},
    {"udss", "UpdateScanStatus", P},
    {"ussc", "kUpdateScanSheetCount", P},
    {"vcdc", "Lenk Scan Countdown Canel", P},
    {"vcds", "Lenk Scan Countdown Start", P},
    {"vofs", "Scan Finish For OCR", P},
    {"vosf", "Do Scan Finish For OCR", P},
    {"wiac", "WifiAutoConnectedNotification", I},
};

// Sends each code through all three senders and counts what arrives. 'Uwfi' (P | I) gives 0, 0,
// -50 and two deliveries; 'rspw' (N) gives -50, -50, 0 and one; 'Adbc' carries only the by-name
// bit, so it is refused three times and gives none.
TEST_F(KRMonitorBridgeTest, TheFullCodeTableWithTheSendersThatAcceptEachCode) {
  // Fatal on a mismatch, because the loop below indexes both tables with the same i.
  ASSERT_EQ(KRMonitorCommandTable().size(), std::size(kExpected));
  const QVariantMap info{{"key", "value"}};
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    const Row& r = kExpected[i];
    uint32_t c = 0;
    ASSERT_TRUE(kr::fourCCFromString(r.code, &c));
    SCOPED_TRACE(r.code);
    EXPECT_EQ(KRMonitorCommandTable()[i].code, c);
    EXPECT_STREQ(KRMonitorCommandTable()[i].name, r.name);
    EXPECT_EQ(GetCommandIDFromNotificationName(QString::fromLatin1(r.name)), c);

    // Each sender accepts exactly its codes, and an accepted code is delivered under its name.
    Deliveries d;
    EXPECT_EQ(SendNotificationQueueToMonitor(c, 2), (r.senders & P) ? 0 : -50);
    // Emptying the queue between the sends keeps a code that two senders take from meeting its own
    // waiting copy, with which it could be folded into one delivery.
    pump();
    EXPECT_EQ(d.seen.size(), (r.senders & P) ? 1u : 0u);
    EXPECT_EQ(SendNotificationQueueToMonitorToUSerInfo(c, 2, &info), (r.senders & I) ? 0 : -50);
    pump();
    EXPECT_EQ(SendNotificationQueueToMonitorNoCoalescing(c, 2, &info), (r.senders & N) ? 0 : -50);
    pump();
    const size_t expected = ((r.senders & P) ? 1 : 0) + ((r.senders & I) ? 1 : 0) + ((r.senders & N) ? 1 : 0);
    ASSERT_EQ(d.seen.size(), expected);
    for (const KRNotification& n : d.seen) {
      EXPECT_EQ(n.name, QString::fromLatin1(r.name));
      EXPECT_EQ(n.object, g_pMainController);
    }
  }
  // The sums cross-check the mask column: 35 + 8 + 1 makes 44, which is also the number of rows,
  // since 'Uwfi' is counted twice and 'Adbc' not at all.
  size_t plain = 0, withInfo = 0, noCoalescing = 0;
  for (const KRMonitorCommand& c : KRMonitorCommandTable()) {
    plain += (c.senders & P) ? 1 : 0;
    withInfo += (c.senders & I) ? 1 : 0;
    noCoalescing += (c.senders & N) ? 1 : 0;
  }
  EXPECT_EQ(plain, 35u);
  EXPECT_EQ(withInfo, 8u);
  EXPECT_EQ(noCoalescing, 1u);
}

TEST_F(KRMonitorBridgeTest, NameLookupIsExactAndCaseSensitive) {
  // A code packs its four letters with the first in the highest byte: 's' 73, 'c' 63, 'l' 6C, 'k'
  // 6B. An unknown name gives 0.
  EXPECT_EQ(GetCommandIDFromNotificationName("ScanClick"), 0x73636C6Bu);
  EXPECT_EQ(GetCommandIDFromNotificationName("scanclick"), 0u);
  EXPECT_EQ(GetCommandIDFromNotificationName("ScanClick "), 0u);
  EXPECT_EQ(GetCommandIDFromNotificationName(""), 0u);
  // This name belongs to an error notification, which is not part of the command table.
  EXPECT_EQ(GetCommandIDFromNotificationName("DeviceIsUsed"), 0u);
  // The lookup finds a code even when none of the three senders accepts it.
  EXPECT_EQ(GetCommandIDFromNotificationName("AddDeviceByController"), fourCC("Adbc"));
}

// Seven posts give five deliveries. The second 'udss' and the second 'sclk' are folded into their
// waiting first copies and keep the earlier place, while both 'rspw' posts survive with their own
// pages.
TEST_F(KRMonitorBridgeTest, WorkerPostsLandOnTheMainThreadCoalescedExceptRspw) {
  Deliveries d;
  const QVariantMap first{{"Device Pointer", 1}};
  const QVariantMap second{{"Device Pointer", 2}};
  const QVariantMap p1{{"FinishedPage", 1}};
  const QVariantMap p2{{"FinishedPage", 2}};
  std::thread worker([&] {
    EXPECT_EQ(SendNotificationQueueToMonitor(fourCC("udss"), 2), 0);
    EXPECT_EQ(SendNotificationQueueToMonitorToUSerInfo(fourCC("sclk"), 2, &first), 0);
    EXPECT_EQ(SendNotificationQueueToMonitorNoCoalescing(fourCC("rspw"), 2, &p1), 0);
    EXPECT_EQ(SendNotificationQueueToMonitor(fourCC("udss"), 2), 0);
    EXPECT_EQ(SendNotificationQueueToMonitorToUSerInfo(fourCC("sclk"), 2, &second), 0);
    EXPECT_EQ(SendNotificationQueueToMonitorNoCoalescing(fourCC("rspw"), 2, &p2), 0);
    EXPECT_EQ(SendNotificationQueueToMonitor(fourCC("scfn"), 2), 0);
  });
  // Joining without turning the loop works only because these senders return without waiting for
  // the main thread.
  worker.join();
  EXPECT_TRUE(d.seen.empty());  // nothing before the main loop turns
  pump();
  // Fatal on a mismatch, because the checks below index into seen.
  ASSERT_EQ(d.names(), (QStringList{"UpdateScanStatus", "ScanClick", "RefreshSearchablePDFWindow",
                                    "RefreshSearchablePDFWindow", "ScanFinish"}));
  EXPECT_EQ(d.seen[1].userInfo->value("Device Pointer").toInt(), 1);  // the first one is kept
  EXPECT_EQ(d.seen[2].userInfo->value("FinishedPage").toInt(), 1);
  EXPECT_EQ(d.seen[3].userInfo->value("FinishedPage").toInt(), 2);
  for (QThread* t : d.threads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
  EXPECT_FALSE(d.seen[0].userInfo.has_value());
}

TEST_F(KRMonitorBridgeTest, ArrivalOrderHoldsAcrossManyCodesFromTwoWorkers) {
  Deliveries d;
  // Each plain code is posted once, so nothing can be folded and the table order must come back
  // unchanged.
  std::vector<uint32_t> posted;
  for (const KRMonitorCommand& c : KRMonitorCommandTable())
    if (c.senders & KRMonitorPlain) posted.push_back(c.code);
  // The first worker's codes arrive before the second's, which are 'rspw' progress notes.
  std::thread first([&] {
    for (uint32_t c : posted) SendNotificationQueueToMonitor(c, 2);
  });
  first.join();
  std::thread second([&] {
    for (int page = 0; page < 50; ++page) {
      // This dictionary is gone after its loop pass, yet its page is checked after the pump, so
      // the notification must carry its own copy.
      const QVariantMap info{{"FinishedPage", page}};
      SendNotificationQueueToMonitorNoCoalescing(fourCC("rspw"), 2, &info);
    }
  });
  second.join();
  pump();
  // The 35 plain codes come first and the 50 progress notes after them, so page p is found at
  // index 35 + p.
  ASSERT_EQ(d.seen.size(), posted.size() + 50);
  for (size_t i = 0; i < posted.size(); ++i)
    EXPECT_EQ(GetCommandIDFromNotificationName(d.seen[i].name), posted[i]) << i;
  for (int page = 0; page < 50; ++page)
    EXPECT_EQ(d.seen[posted.size() + static_cast<size_t>(page)].userInfo->value("FinishedPage").toInt(), page);
}

// On the main thread the second 'udss' is folded while it is being queued, so one request is
// pending before any loop turn. The handed-over count stays 0, as that route is for requests from
// workers.
TEST_F(KRMonitorBridgeTest, PostingOnTheMainThreadEnqueuesWithoutARoundTrip) {
  Deliveries d;
  EXPECT_EQ(SendNotificationQueueToMonitor(fourCC("udss"), 2), 0);
  EXPECT_EQ(SendNotificationQueueToMonitor(fourCC("udss"), 2), 0);
  EXPECT_EQ(KRNotificationQueue::defaultQueue().pendingCount(), 1u);
  EXPECT_EQ(KRNotificationQueue::defaultQueue().handedOverCount(), 0u);
  EXPECT_TRUE(d.seen.empty());  // delivered when the loop comes round, not inside the sender
  pump();
  EXPECT_EQ(d.names(), QStringList{"UpdateScanStatus"});
}

// A refused call must return -50 and leave the queue untouched. Refusal has three causes here: a
// code that is not in the table, a code that belongs to another sender, and a null dictionary
// where user information is required.
TEST_F(KRMonitorBridgeTest, BadInputQueuesNothing) {
  Deliveries d;
  const QVariantMap info{{"k", 1}};
  EXPECT_EQ(SendNotificationQueueToMonitor(fourCC("sclk"), 2), -50);  // needs user information
  EXPECT_EQ(SendNotificationQueueToMonitor(fourCC("Adbc"), 2), -50);  // posted by name only
  EXPECT_EQ(SendNotificationQueueToMonitor(fourCC("zzzz"), 2), -50);
  // Zero is also what the name lookup returns for an unknown name, so a failed lookup passed on is
  // refused here.
  EXPECT_EQ(SendNotificationQueueToMonitor(0, 2), -50);
  EXPECT_EQ(SendNotificationQueueToMonitorToUSerInfo(fourCC("scfn"), 2, &info), -50);
  EXPECT_EQ(SendNotificationQueueToMonitorToUSerInfo(fourCC("sclk"), 2, nullptr), -50);
  EXPECT_EQ(SendNotificationQueueToMonitorNoCoalescing(fourCC("rspw"), 2, nullptr), -50);
  EXPECT_EQ(SendNotificationQueueToMonitorNoCoalescing(fourCC("udss"), 2, &info), -50);
  EXPECT_EQ(KRNotificationQueue::defaultQueue().pendingCount(), 0u);
  pump();
  EXPECT_TRUE(d.seen.empty());
  // 'Uwfi' goes either way; an empty dictionary is user information.
  const QVariantMap empty;
  EXPECT_EQ(SendNotificationQueueToMonitor(fourCC("Uwfi"), 2), 0);
  // Without this turn the next 'Uwfi' would be queued while the plain one still waits, and the two
  // might arrive as one.
  pump();
  EXPECT_EQ(SendNotificationQueueToMonitorToUSerInfo(fourCC("Uwfi"), 2, &empty), 0);
  pump();
  ASSERT_EQ(d.seen.size(), 2u);
  EXPECT_FALSE(d.seen[0].userInfo.has_value());
  EXPECT_TRUE(d.seen[1].userInfo.has_value());
}

// These codes have the top bit set, so they turn negative as a signed int: 0xD0010002 becomes
// -805240830. The user information has to carry that signed value as an Int, not as a wider
// positive number.
TEST_F(KRMonitorBridgeTest, ErrorCodesWithANotificationCarryTheCode) {
  struct Case {
    uint32_t code;
    const char* name;
  };
  for (const Case c : {Case{0xD0010002, "MultiDeviceConnect"}, Case{0xD00400A0, "DeviceTimeOut"},
                       Case{0xD00400A1, "DeviceIsUsed"}, Case{0xD00400A3, "DeviceIsUsed"}}) {
    // Made anew for each case, so the count starts at zero and the previous recorder is already
    // unregistered.
    Deliveries d;
    EXPECT_EQ(SendNotificationErrorCodeToMonitor(static_cast<int>(c.code), true), 0);
    pump();
    ASSERT_EQ(d.seen.size(), 1u) << c.name;
    EXPECT_EQ(d.seen[0].name, QString::fromLatin1(c.name));
    EXPECT_EQ(d.seen[0].object, g_pMainController);
    const QVariant v = d.seen[0].userInfo->value("Error Code Keystring");
    EXPECT_EQ(v.typeId(), QMetaType::Int);
    EXPECT_EQ(v.toInt(), static_cast<int32_t>(c.code));
    EXPECT_LT(v.toInt(), 0);
  }
  Deliveries d;
  // The three calls succeed but queue nothing: one has the flag off, one has an error code without
  // a notification, and one has no error at all.
  EXPECT_EQ(SendNotificationErrorCodeToMonitor(static_cast<int>(0xD00400A3u), false), 0);
  EXPECT_EQ(SendNotificationErrorCodeToMonitor(static_cast<int>(0xD0040004u), true), 0);
  EXPECT_EQ(SendNotificationErrorCodeToMonitor(0, true), 0);
  pump();
  EXPECT_TRUE(d.seen.empty());
  // The error notifications coalesce like the plain ones.
  SendNotificationErrorCodeToMonitor(static_cast<int>(0xD00400A1u), true);
  // Both codes map to "DeviceIsUsed", so the second is folded into the first and the information
  // of 0xD00400A1 is the one delivered.
  SendNotificationErrorCodeToMonitor(static_cast<int>(0xD00400A3u), true);
  pump();
  ASSERT_EQ(d.seen.size(), 1u);
  EXPECT_EQ(d.seen[0].userInfo->value("Error Code Keystring").toInt(), static_cast<int32_t>(0xD00400A1u));
}

// The preview bypasses the queue. The call reaches the scan controller on the worker's own thread,
// and afterwards there is neither a handed-over request nor a delivery.
TEST_F(KRMonitorBridgeTest, SetPreview2MonitorCallsTheScanControllerAtOnceOnTheCallingThread) {
  kr::test::KrFakeScanController scan;
  EXPECT_EQ(SetPreview2Monitor(7, 4096), 0);  // no scan controller yet: nothing happens
  scan.install();
  Deliveries d;
  std::thread::id workerId;
  std::thread worker([&] {
    workerId = std::this_thread::get_id();
    // A size above 4294967295 shows whether all 64 bits get through; cut to 32 bits it would
    // arrive as 705032704.
    EXPECT_EQ(SetPreview2Monitor(1234, 5000000000L), 0);
    // Synchronous: the call is recorded before the sender returns.
    EXPECT_EQ(scan.callsOf("addScanPreviewImage").size(), 1u);
  });
  // The join also makes workerId and the recorded calls ready to be read on this thread.
  worker.join();
  const auto calls = scan.callsOf("addScanPreviewImage");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].thread, workerId);
  const QVariantMap preview = calls[0].args.at(0).toMap();
  EXPECT_EQ(preview.value("ScanPreviewHandle").typeId(), QMetaType::LongLong);
  EXPECT_EQ(preview.value("ScanPreviewHandle").toLongLong(), 1234);
  EXPECT_EQ(preview.value("ScanPreviewHandleSize").toLongLong(), 5000000000LL);
  EXPECT_EQ(KRNotificationQueue::defaultQueue().handedOverCount(), 0u);
  pump();
  EXPECT_TRUE(d.seen.empty());
}

// Installed on the application object, it sees events before their receivers do and notes the id
// of each command event.
class CommandCatcher : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // The type check has to come first, because the cast is valid only for command events.
    if (e->type() == KRCommandEvent::eventType()) ids.push_back(static_cast<KRCommandEvent*>(e)->commandID());
    // The base class returns false, so the event still goes on to its receiver.
    return QObject::eventFilter(watched, e);
  }
  std::vector<uint32_t> ids;
};

// An accepted command is posted and shows up only when the loop runs; the refused one returns -50
// and leaves no id behind.
TEST_F(KRMonitorBridgeTest, SendCommondToMonitorPostsACommandEvent) {
  CommandCatcher catcher;
  QCoreApplication::instance()->installEventFilter(&catcher);
  EXPECT_EQ(SendCommondToMonitor(fourCC("quit"), 1), 0);
  EXPECT_EQ(SendCommondToMonitor(fourCC("abcd"), 3), -50);
  QCoreApplication::processEvents();
  QCoreApplication::instance()->removeEventFilter(&catcher);
  EXPECT_EQ(catcher.ids, std::vector<uint32_t>{fourCC("quit")});
}

}  // namespace
