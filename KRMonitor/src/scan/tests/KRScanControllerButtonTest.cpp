// The scan controller's button thread against the simulated scanner (the
// edition's model attached through the real arrival path, a constructed scan
// controller, the recording hub): a press gives one 'sclk', window type 17
// keeps the scanner unasked, stalled polls drop the scanner after
// USB_ERROR_TIMES + 1 counted ones, a poll that is no stall resets the count,
// a busy device lock ends the thread cleanly. A scripted controller shows the
// transport's device lock of each poll; the thread start's failures, scanClick and
// the error-counting condition are checked without a thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRAppGlobals.h"
#include "KRDevCtl.h"
#include "KRDevCtlScriptedModel.h"
#include "KRDevErrorCodes.h"
#include "KRNotificationCenter.h"
#include "KRScanController.h"
#include "KRScanControllerTestSeam.h"
#include "KRScanControllerTestSupport.h"
#include "KRUSBDriver.h"
#include "KRUSBDriverTestSeam.h"
#include "KRUSBSimSupport.h"
#include "KrBundleCore.h"
#include "KrRecordingUIController.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;
using kr::test::hardwareStatusCommands;
using kr::test::Observed;
using kr::test::runUntil;
using kr::test::usbReportsWithConnect;

constexpr uint32_t kLocation = 0x14d00000;
// Generous: the polls run every 100 ms; sanitizers and a loaded machine slow them.
constexpr auto kWait = 30s;

// Waits until everything handed to the main loop from other threads so far
// has been delivered: a marker handed over from a thread of its own arrives
// after it (the hand-over keeps arrival order).
bool drainHandedOver() {
  Observed marker("ButtonTestMarker");
  std::thread([] {
    KRNotification n;
    n.name = QStringLiteral("ButtonTestMarker");
    KRNotificationQueue::defaultQueue().enqueueNotificationOnMainThread(n, KRPostASAP);
  }).join();
  return runUntil([&] { return marker.count() >= 1; });
}

class ButtonThreadSim : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    USB_ERROR_TIMES = 20;
    hub.construct();
    sc = std::make_unique<KRScanController>(&hub);
  }
  void TearDown() override {
    if (sc) sc->releaseScanObserver();
    sc.reset();
    sim.stop();
    KRUSBSetTransferTimeoutsForTesting(0, 0);
  }

  // Starts the scanner, constructs the scan controller and waits until the
  // scanner sits opened in slot 1.
  void attach() {
    ASSERT_TRUE(kr::test::startSimAt(sim, "button-sim", kLocation));
    ASSERT_EQ(sc->construct(), 0);
    ASSERT_TRUE(runUntil([&] { return usbReportsWithConnect(hub, 1) >= 1; })) << "the scanner was not attached";
    std::lock_guard<std::mutex> lock(*g_Lock);
    ASSERT_NE(sc->m_DeviceCtl, nullptr);
    ASSERT_TRUE(sc->m_DeviceCtl->GetDeviceConnectStatus());
    ASSERT_EQ(sc->m_uiConnectingDeviceLocationID, kLocation);
  }

  // Runs `body` while no poll is under way.
  void betweenPolls(const std::function<void()>& body) {
    std::lock_guard<std::mutex> lock(*g_Lock);
    body();
  }

  // Waits until `n` more polls have taken the device lock.
  bool waitForPolls(uint64_t n) {
    const uint64_t target = KRButtonPollLockCountsForTesting().taken + n;
    return runUntil([&] { return KRButtonPollLockCountsForTesting().taken >= target; });
  }

  // The lock counts while no poll is under way.
  KRButtonPollLockCounts countsBetweenPolls() {
    KRButtonPollLockCounts counts;
    betweenPolls([&] { counts = KRButtonPollLockCountsForTesting(); });
    return counts;
  }

  // Stalls every transfer of the bulk-IN pipe from the next poll on; the lock
  // counts of the polls so far.
  KRButtonPollLockCounts stallFromNextPoll() {
    KRButtonPollLockCounts counts;
    betweenPolls([&] {
      EXPECT_TRUE(sim.control("stall in"));
      counts = KRButtonPollLockCountsForTesting();
    });
    return counts;
  }

  kr::test::KrRecordingUIController hub;
  std::unique_ptr<KRScanController> sc;
  kr::test::KRUSBSim sim;
};

// ----- the press -----------------------------------------------------------------------------

TEST_F(ButtonThreadSim, APressGivesExactlyOneScanClickForTheSlotController) {
  ASSERT_NO_FATAL_FAILURE(attach());
  Observed clicks("ScanClick");
  ASSERT_TRUE(sim.control("press button"));
  ASSERT_TRUE(runUntil([&] { return clicks.count() >= 1; })) << "no 'sclk' after the press";
  const KRDevCtl* slot1 = nullptr;
  betweenPolls([&] { slot1 = sc->m_DeviceCtl; });
  ASSERT_TRUE(clicks.seen()[0].userInfo.has_value());
  EXPECT_EQ(clicks.seen()[0].userInfo->value("Device Pointer").toULongLong(),
            static_cast<qulonglong>(reinterpret_cast<uintptr_t>(slot1)));
  // The press was taken by one status read: a few more polls bring no second click.
  const size_t asked = hardwareStatusCommands(sim);
  ASSERT_TRUE(runUntil([&] { return hardwareStatusCommands(sim) >= asked + 3; }));
  ASSERT_TRUE(drainHandedOver());
  EXPECT_EQ(clicks.count(), 1u);
}

TEST_F(ButtonThreadSim, WithWindowType17NoControllerIsAsked) {
  ASSERT_NO_FATAL_FAILURE(attach());
  KRDevCtl* ctl = nullptr;
  size_t mark = 0;
  betweenPolls([&] {
    hub.setWindowType(kKRWindowTypeSkipButtonPoll);
    ctl = sc->m_DeviceCtl;
    mark = sim.frameLog().size();
  });
  // Each poll still takes the device lock and clears the wake-up flag.
  for (int i = 0; i < 3; ++i) {
    ctl->SetWakeUpPending(true);
    ASSERT_TRUE(runUntil([&] { return !ctl->GetWakeUpPending(); })) << "poll " << i;
  }
  size_t asked = 0;
  betweenPolls([&] {
    asked = hardwareStatusCommands(sim, mark);
    hub.setWindowType(0);
  });
  EXPECT_EQ(asked, 0u);
  // Once the window is gone the scanner is asked again.
  EXPECT_TRUE(runUntil([&] { return hardwareStatusCommands(sim, mark) >= 1; }));
}

// ----- stalled polls -------------------------------------------------------------------------

TEST_F(ButtonThreadSim, TwentyStalledPollsKeepTheScannerAndTheTwentyFirstDropsIt) {
  ASSERT_NO_FATAL_FAILURE(attach());
  Observed timeOuts("DeviceTimeOut");
  const KRButtonPollLockCounts before = stallFromNextPoll();
  ASSERT_TRUE(runUntil([&] { return timeOuts.count() >= 1; })) << "the stalled scanner was not dropped";

  const KRButtonPollLockCounts after = countsBetweenPolls();
  // The slot is empty after the drop: no poll follows the 21st.
  EXPECT_EQ(after.taken - before.taken, 21u);
  EXPECT_EQ(timeOuts.count(), 1u);
  ASSERT_TRUE(timeOuts.seen()[0].userInfo.has_value());
  EXPECT_EQ(timeOuts.posted(0).code, kKRDevErrOpenArrivingDevice);
  EXPECT_EQ(usbReportsWithConnect(hub, 0), 1u);
  EXPECT_TRUE(sc->m_arrLcocationIDError.contains(kLocation));
  EXPECT_FALSE(sc->m_DeviceCtl && sc->m_DeviceCtl->GetDeviceConnectStatus());
  // Every poll released the lock it took exactly once, the last one too.
  EXPECT_EQ(after.released - before.released, after.taken - before.taken);
  EXPECT_EQ(after.failed, before.failed);
  EXPECT_FALSE(sc->m_usbDriver->m_semDevice.held());
}

TEST_F(ButtonThreadSim, APollThatTimesOutResetsTheCount) {
  KRUSBSetTransferTimeoutsForTesting(300, 300);
  ASSERT_NO_FATAL_FAILURE(attach());
  Observed timeOuts("DeviceTimeOut");
  const uint64_t firstStall = stallFromNextPoll().taken;
  ASSERT_TRUE(waitForPolls(5));
  uint64_t stalled = 0;
  size_t mark = 0;
  betweenPolls([&] {
    stalled = KRButtonPollLockCountsForTesting().taken - firstStall;
    mark = sim.frameLog().size();
    EXPECT_TRUE(sim.control("reset"));
    EXPECT_TRUE(sim.control("withhold in"));
  });
  ASSERT_LT(stalled, 21u);
  // One poll whose read is never answered: it times out (0xE0004051, no stall).
  ASSERT_TRUE(waitForPolls(1));
  uint64_t secondStall = 0;
  betweenPolls([&] {
    EXPECT_TRUE(sim.control("withhold off"));
    EXPECT_TRUE(sim.control("stall in"));
    secondStall = KRButtonPollLockCountsForTesting().taken;
  });
  const std::vector<std::string> log = sim.frameLog();
  EXPECT_TRUE(std::any_of(log.begin() + static_cast<std::ptrdiff_t>(mark), log.end(),
                          [](const std::string& l) { return l.find("withheld") != std::string::npos; }));
  EXPECT_EQ(timeOuts.count(), 0u);

  ASSERT_TRUE(runUntil([&] { return timeOuts.count() >= 1; }));
  // The count began again after the timed-out poll: 21 more stalls to the drop.
  EXPECT_EQ(countsBetweenPolls().taken - secondStall, 21u);
  EXPECT_EQ(usbReportsWithConnect(hub, 0), 1u);
}

TEST_F(ButtonThreadSim, WhileTheManagerIsBusyStallsAreNotCountedAndTheCountIsKept) {
  ASSERT_NO_FATAL_FAILURE(attach());
  Observed timeOuts("DeviceTimeOut");
  const uint64_t start = stallFromNextPoll().taken;
  ASSERT_TRUE(waitForPolls(5));
  uint64_t counted = 0;
  uint64_t busyFrom = 0;
  betweenPolls([&] {
    busyFrom = KRButtonPollLockCountsForTesting().taken;
    counted = busyFrom - start;
    hub.setMonitorStatus(kKRMonitorStatusScanning);
  });
  ASSERT_LT(counted, 21u);
  ASSERT_TRUE(waitForPolls(25));  // more than the limit, none counted
  uint64_t busyTo = 0;
  betweenPolls([&] {
    busyTo = KRButtonPollLockCountsForTesting().taken;
    hub.setMonitorStatus(kKRMonitorStatusIdle);
  });
  EXPECT_EQ(timeOuts.count(), 0u);
  EXPECT_EQ(usbReportsWithConnect(hub, 0), 0u);

  ASSERT_TRUE(runUntil([&] { return timeOuts.count() >= 1; }));
  // The stalls counted before the busy spell still count.
  EXPECT_EQ(counted + (countsBetweenPolls().taken - busyTo), 21u);
}

TEST_F(ButtonThreadSim, ALimitOfZeroDropsAtTheFirstStall) {
  USB_ERROR_TIMES = 0;
  ASSERT_NO_FATAL_FAILURE(attach());
  Observed timeOuts("DeviceTimeOut");
  const uint64_t start = stallFromNextPoll().taken;
  ASSERT_TRUE(runUntil([&] { return timeOuts.count() >= 1; }));
  EXPECT_EQ(countsBetweenPolls().taken - start, 1u);
}

// ----- a busy device lock -------------------------------------------------------------------

TEST_F(ButtonThreadSim, ClearingTheActiveFlagWhileTheDeviceLockIsBusyEndsTheThreadCleanly) {
  ASSERT_NO_FATAL_FAILURE(attach());
  KRDevCtl* ctl = nullptr;
  betweenPolls([&] { ctl = sc->m_DeviceCtl; });
  // Another transport of this process holds the scanner's device lock.
  KRUSBDriver other;
  other.m_ulLocationID = kLocation;
  betweenPolls([&] { ASSERT_EQ(other.LockDevice(), 0); });
  const uint64_t busy = KRButtonPollLockCountsForTesting().busy;
  ASSERT_TRUE(runUntil([&] { return KRButtonPollLockCountsForTesting().busy >= busy + 2; }));
  EXPECT_TRUE(ctl->GetButtonChecking());

  sc->m_bButtonDetectorThreadActive.store(false);
  int joined = EBUSY;
  kr::test::waitUntil([&] { return (joined = pthread_tryjoin_np(sc->m_threadButtonDetector, nullptr)) != EBUSY; },
                      kWait);
  ASSERT_EQ(joined, 0) << "the button thread did not end";
  sc->m_bButtonThreadStarted = false;

  EXPECT_FALSE(ctl->GetButtonChecking());
  ASSERT_TRUE(g_Lock->try_lock()) << "g_Lock was left held";
  g_Lock->unlock();
  EXPECT_EQ(other.UnlockDevice(), 0);
}

// ----- the device lock of a poll (scripted controller) ---------------------------------------

TEST(ButtonThreadLock, EachPollTakesAndReleasesTheTransportsLockNeverTheNetworkModelsOwn) {
  // The network model's button check takes its own device lock itself: a
  // poll that held it already would wait for itself.
  constexpr uint32_t kScriptedLocation = 0x14e00000;
  const struct {
    const char* name;
    bool transport;
  } cases[] = {{"with a transport", true}, {"without one", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    kr::test::KrRecordingUIController hub;
    hub.construct();
    auto sc = std::make_unique<KRScanController>(&hub);
    ASSERT_EQ(sc->construct(), 0);
    kr::test::KRDevCtlScriptedModel ctl;
    ctl.m_bDeviceOpened.store(true);
    KRUSBDriver transport;
    transport.m_ulLocationID = kScriptedLocation;
    if (c.transport) ctl.m_pobjKRUSBDriver = &transport;
    KRResetButtonPollLockCountsForTesting();
    {
      std::lock_guard<std::mutex> lock(*g_Lock);
      sc->m_DeviceCtl = &ctl;
    }
    ASSERT_TRUE(runUntil([&] { return ctl.countOf("DoButtonDectect") >= 3; }));
    {
      // The cycle holds g_Lock for its whole poll: none is half done now.
      std::lock_guard<std::mutex> lock(*g_Lock);
      sc->m_DeviceCtl = nullptr;
    }
    const size_t polls = ctl.countOf("DoButtonDectect");
    EXPECT_EQ(ctl.callNames(), std::vector<std::string>(polls, "DoButtonDectect"));
    const KRButtonPollLockCounts counts = KRButtonPollLockCountsForTesting();
    if (c.transport) {
      EXPECT_EQ(counts.taken, polls);
      EXPECT_EQ(counts.released, polls);
      KRUSBDriver other;
      other.m_ulLocationID = kScriptedLocation;
      EXPECT_EQ(other.LockDevice(), 0) << "a poll left the transport's lock held";
      other.UnlockDevice();
    } else {
      EXPECT_EQ(counts.failed, polls);
      EXPECT_EQ(counts.released, 0u);
    }
    EXPECT_FALSE(ctl.networkLocked());
    EXPECT_FALSE(ctl.GetButtonChecking());
    ctl.m_pobjKRUSBDriver = nullptr;
    sc->releaseScanObserver();
  }
}

TEST(ButtonThreadLock, OnlyAStalledCommandStatusOrDataInFailureCounts) {
  // With a limit of 0 the first counted poll drops the scanner.
  constexpr uint32_t kSlotLocation = 0x14f00000;
  const struct {
    const char* name;
    uint32_t result;
    uint32_t lastError;
    bool counted;
  } cases[] = {{"command phase, stalled", kKRDevErrSendCommand, kKRUSBErrPipeStalled, true},
               {"status phase, stalled", kKRDevErrReceiveStatus, kKRUSBErrPipeStalled, true},
               {"data-in phase, stalled", kKRDevErrReceiveData, kKRUSBErrPipeStalled, true},
               {"data-out phase, stalled", kKRDevErrSendData, kKRUSBErrPipeStalled, false},
               {"status not good, stalled", kKRDevErrNotGoodStatus, kKRUSBErrPipeStalled, false},
               {"command phase, timed out", kKRDevErrSendCommand, kKRUSBErrTransactionTimeout, false}};
  USB_ERROR_TIMES = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    kr::test::KrRecordingUIController hub;
    hub.construct();
    auto sc = std::make_unique<KRScanController>(&hub);
    ASSERT_EQ(sc->construct(), 0);
    KRUSBDriver usb;
    usb.m_ulLocationID = kSlotLocation;
    usb.m_ulLastError = c.lastError;
    kr::test::KRDevCtlScriptedModel ctl;
    ctl.m_pobjKRUSBDriver = &usb;
    ctl.m_bDeviceOpened.store(true);
    ctl.setResult("DoButtonDectect", static_cast<int>(c.result));
    {
      std::lock_guard<std::mutex> lock(*g_Lock);
      sc->m_DeviceCtl = &ctl;
      sc->m_uiConnectingDeviceLocationID = kSlotLocation;
    }
    auto dropped = [&] { return sc->m_arrLcocationIDError.contains(kSlotLocation); };
    ASSERT_TRUE(runUntil([&] { return dropped() || ctl.countOf("DoButtonDectect") >= 3; }));
    {
      std::lock_guard<std::mutex> lock(*g_Lock);
      EXPECT_EQ(dropped(), c.counted);
      EXPECT_EQ(ctl.GetDeviceConnectStatus(), !c.counted);
      sc->m_DeviceCtl = nullptr;
    }
    sc->releaseScanObserver();
  }
  USB_ERROR_TIMES = 20;
}

// A scripted controller whose button check can report a press.
class PressingModel : public kr::test::KRDevCtlScriptedModel {
 public:
  int DoButtonDectect(bool* pressed) override {
    const int rc = KRDevCtlScriptedModel::DoButtonDectect(pressed);
    if (pressed) *pressed = pressing.load();
    return rc;
  }
  std::atomic<bool> pressing{false};
};

TEST(ButtonThreadLock, OnlyAnAwakeOpenedIdleControllerIsPolledAndAPressEndsTheCycle) {
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  kr::test::KrRecordingUIController hub;
  hub.construct();
  KRScanController sc(&hub);
  ASSERT_EQ(sc.construct(), 0);
  PressingModel ctl;                         // slot 1
  kr::test::KRDevCtlScriptedModel overhead;  // slot 2
  ctl.m_bDeviceOpened.store(true);
  overhead.m_bDeviceOpened.store(true);
  {
    std::lock_guard<std::mutex> lock(*g_Lock);
    sc.m_DeviceCtl = &ctl;
    sc.m_DeviceCtl2 = &overhead;
  }
  // Both slots are asked while nothing keeps them away.
  ASSERT_TRUE(runUntil([&] { return ctl.countOf("DoButtonDectect") >= 2 && overhead.countOf("DoButtonDectect") >= 2; }));

  const struct {
    const char* name;
    std::function<void(bool)> set;
    bool slot1Asked;
    bool slot2Asked;
  } cases[] = {
      {"slot 1 sleeping", [&](bool on) { ctl.SetSystemSleeping(on); }, false, true},
      {"slot 1 closed", [&](bool on) { ctl.m_bDeviceOpened.store(!on); }, false, true},
      {"slot 1 scanning", [&](bool on) { ctl.SetScanRunning(on); }, false, false},
      {"slot 2 scanning", [&](bool on) { overhead.SetScanRunning(on); }, false, false},
      // A press in slot 1 ends the cycle's polls.
      {"slot 1 pressed", [&](bool on) { ctl.pressing.store(on); }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Between polls: every poll from here on sees the change.
    KRButtonPollLockCounts before;
    {
      std::lock_guard<std::mutex> lock(*g_Lock);
      c.set(true);
      ctl.clearCalls();
      overhead.clearCalls();
      before = KRButtonPollLockCountsForTesting();
    }
    // The cycle under way may end after the read: two more are whole cycles.
    ASSERT_TRUE(runUntil([&] { return KRButtonPollLockCountsForTesting().cycles >= before.cycles + 3; }));
    {
      std::lock_guard<std::mutex> lock(*g_Lock);
      EXPECT_EQ(ctl.countOf("DoButtonDectect") > 0, c.slot1Asked);
      EXPECT_EQ(overhead.countOf("DoButtonDectect") > 0, c.slot2Asked);
      // A slot that is not asked is not locked either.
      if (!c.slot1Asked && !c.slot2Asked) {
        EXPECT_EQ(KRButtonPollLockCountsForTesting().taken, before.taken);
      }
      c.set(false);
    }
  }
  {
    std::lock_guard<std::mutex> lock(*g_Lock);
    sc.m_DeviceCtl = nullptr;
    sc.m_DeviceCtl2 = nullptr;
  }
  sc.releaseScanObserver();
}

// ----- without a thread ----------------------------------------------------------------------

TEST(ButtonThreadStart, EachFailingStepGivesItsConsoleLineAndNoThread) {
  kr::test::KrRecordingUIController hub;
  hub.construct();
  KRScanController sc(&hub);
  kr::test::ConsoleLines console;
  for (const auto& [step, text] :
       {std::pair{1, "init_thread_attr"}, {2, "Set thread cancel type"}, {3, "Create thread"}}) {
    SCOPED_TRACE(text);
    console.clear();
    KRSetButtonThreadFailureForTesting(step);
    EXPECT_EQ(sc.CreateButtonDetectorThread(), kKRDevErrCreateThread);
    EXPECT_FALSE(sc.m_bButtonDetectorThreadActive.load());
    EXPECT_FALSE(sc.m_bButtonThreadStarted);
    EXPECT_TRUE(console.contains("0xd0010006")) << console.text();
    EXPECT_TRUE(console.contains(text)) << console.text();
  }
  KRSetButtonThreadFailureForTesting(0);
}

TEST(ButtonThreadStart, TheStartedThreadIsJoinableAndEndsWithTheController) {
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  kr::test::KrRecordingUIController hub;
  hub.construct();
  auto sc = std::make_unique<KRScanController>(&hub);
  ASSERT_EQ(sc->construct(), 0);
  EXPECT_TRUE(sc->m_bButtonThreadStarted);
  EXPECT_TRUE(sc->m_bButtonDetectorThreadActive.load());
  // A cycle runs and ends before the thread is joined.
  ASSERT_TRUE(runUntil([] { return KRButtonPollLockCountsForTesting().cycles >= 1; }));
  sc->releaseScanObserver();
  EXPECT_FALSE(sc->m_bButtonThreadStarted);
}

TEST(ScanClick, OnlyAnOpenedControllerPostsItsAddress) {
  kr::test::KrRecordingUIController hub;
  hub.construct();
  KRScanController sc(&hub);
  Observed clicks("ScanClick");
  kr::test::KRDevCtlScriptedModel ctl;

  EXPECT_EQ(sc.scanClick(nullptr), kKRScanErrMissing);
  EXPECT_EQ(sc.scanClick(&ctl), kKRScanErrMissing);  // its device is closed
  ASSERT_TRUE(drainHandedOver());
  EXPECT_EQ(clicks.count(), 0u);

  ctl.m_bDeviceOpened.store(true);
  EXPECT_EQ(sc.scanClick(&ctl), kKRScanResultOK);
  ASSERT_TRUE(runUntil([&] { return clicks.count() >= 1; }, 5s));
  ASSERT_TRUE(clicks.seen()[0].userInfo.has_value());
  const QVariant pointer = clicks.seen()[0].userInfo->value("Device Pointer");
  EXPECT_EQ(pointer.typeId(), QMetaType::ULongLong);
  EXPECT_EQ(pointer.toULongLong(), static_cast<qulonglong>(reinterpret_cast<uintptr_t>(&ctl)));
}

TEST(ButtonThreadErrors, StallsCountWhileTheMonitorIsIdleOrShowsAShortTask) {
  kr::test::KrRecordingUIController hub;
  hub.construct();
  KRScanController sc(&hub);
  const struct {
    uint32_t status;
    bool scanOrProcessing;
    bool counts;
  } cases[] = {{0, false, true},  {0, true, false},  {1, false, true}, {1, true, true},  {4, true, true},
               {5, false, true},  {6, false, false}, {7, false, false}, {8, false, false}, {10, false, false},
               {11, false, false}, {11, true, false}};
  for (const auto& c : cases) {
    hub.setMonitorStatus(c.status);
    sc.m_bScanOrProcessing.store(c.scanOrProcessing);
    EXPECT_EQ(sc.checkManagerStatusCanExecUSBError(), c.counts)
        << "status " << c.status << " scanning " << c.scanOrProcessing;
  }
}

}  // namespace
