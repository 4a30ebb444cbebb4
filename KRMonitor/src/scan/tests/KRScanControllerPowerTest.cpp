// System power and user switching of the scan controller: messages injected
// through the scripted power source as the power thread would deliver them,
// scripted controllers in the two slots and the recording hub. Covers the
// refused and the immediate can-sleep, a sleep that cuts a scan, the
// network scanner's release after wake, a readiness failure after wake, the
// session switch while idle and during a scan, and the crossing of a power
// message with a main thread that waits for g_Lock.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "KRDevCtl.h"
#include "KRDevCtlScriptedModel.h"
#include "KRDevCtlTestSeam.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRUSBDriver.h"
#include "KrBundleCore.h"
#include "KrPower.h"
#include "KrPowerScripted.h"
#include "KrRecordingUIController.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;
using kr::power::KrPowerScripted;
using kr::power::KrSessionChange;
using kr::test::runUntil;
using kr::test::usbReportsWithConnect;

constexpr uint32_t kLocation1 = 0x14100000;
constexpr uint32_t kLocation2 = 0x14200000;
constexpr int32_t kConnectedByNetwork = 2;

class PowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    hub.construct();
    sc = std::make_unique<KRScanController>(&hub);
    sc->setPowerSourceForTest(source);
    ASSERT_EQ(sc->construct(), 0);
    ASSERT_TRUE(runUntil([&] { return source->started(); })) << "the power thread did not register";
    transport1.m_ulLocationID = kLocation1;
    transport2.m_ulLocationID = kLocation2;
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(*g_Lock);
      g_pobjActiveDeviceCtl = nullptr;
      sc->m_DeviceCtl = nullptr;
      sc->m_DeviceCtl2 = nullptr;
    }
    sc->releaseScanObserver();
    sc.reset();
    // No scan thread ever ran: the controllers' destructors need not wait for one.
    c1.m_bScanRunning.store(false);
    c2.m_bScanRunning.store(false);
    KRDevCtlSetWaitLimitMsForTest(0);
  }

  // A sleep that cuts a scan releases the scanning controller: its wait for
  // the (absent) scan thread ends after a short bound.
  void scanOn(kr::test::KRDevCtlScriptedModel& ctl) {
    KRDevCtlSetWaitLimitMsForTest(200);
    std::lock_guard<std::mutex> lock(*g_Lock);
    g_pobjActiveDeviceCtl = &ctl;
    ctl.m_bScanRunning.store(true);
  }

  // Puts opened controllers into the slots (null leaves a slot empty).
  void place(kr::test::KRDevCtlScriptedModel* one, kr::test::KRDevCtlScriptedModel* two) {
    std::lock_guard<std::mutex> lock(*g_Lock);
    if (one) {
      one->m_pobjKRUSBDriver = &transport1;
      one->m_bDeviceOpened.store(true);
      sc->m_DeviceCtl = one;
      sc->m_uiConnectingDeviceLocationID = kLocation1;
    }
    if (two) {
      two->m_pobjKRUSBDriver = &transport2;
      two->m_bDeviceOpened.store(true);
      sc->m_DeviceCtl2 = two;
      sc->m_uiConnectingDeviceLocationID2 = kLocation2;
    }
    sc->recomputeDeviceConnected();
  }

  // Delivers `message` from a thread of its own, as the power thread does,
  // running the main loop meanwhile; false when it does not finish.
  bool deliver(uint32_t message, intptr_t argument = 0) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([src = source, message, argument, done] {
      src->inject(message, argument);
      done->store(true);
    }).detach();
    return runUntil([&] { return done->load(); });
  }

  kr::test::KrRecordingUIController hub;
  // The slots' controllers outlive the controller's threads (TearDown empties the slots).
  kr::test::KRDevCtlScriptedModel c1;
  kr::test::KRDevCtlScriptedModel c2;
  std::shared_ptr<KrPowerScripted> source = std::make_shared<KrPowerScripted>();
  std::unique_ptr<KRScanController> sc;
  KRUSBDriver transport1;
  KRUSBDriver transport2;
};

TEST_F(PowerTest, CanSleepWithoutScannerIsAllowedAtOnceAndTouchesNoController) {
  auto& idle = c1;  // in slot 1, never opened
  {
    std::lock_guard<std::mutex> lock(*g_Lock);
    sc->m_DeviceCtl = &idle;
  }
  ASSERT_TRUE(deliver(kr::power::kKrPowerCanSystemSleep, 5));
  const auto replies = source->replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].allowed);
  EXPECT_EQ(replies[0].argument, 5);
  EXPECT_FALSE(idle.GetSystemSleeping());
  EXPECT_TRUE(idle.callNames().empty());
}

TEST_F(PowerTest, CanSleepDuringScanIsRefusedAndSleepFlagCleared) {
  auto& one = c1;
  place(&one, nullptr);
  scanOn(one);
  ASSERT_TRUE(deliver(kr::power::kKrPowerCanSystemSleep, 9));
  const auto replies = source->replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].allowed);
  EXPECT_FALSE(one.GetSystemSleeping());
  EXPECT_TRUE(one.GetDeviceConnectStatus());
  // The power thread holds the block inhibitor while the scan runs.
  EXPECT_TRUE(runUntil([&] { return source->sleepBlocked(); }, 10s));
  one.m_bScanRunning.store(false);
  EXPECT_TRUE(runUntil([&] { return !source->sleepBlocked(); }, 10s));
}

TEST_F(PowerTest, WillSleepDuringScanReleasesBothSlotsAndMarksTheActiveLocation) {
  auto& one = c1;
  auto& two = c2;
  place(&one, &two);
  scanOn(one);
  ASSERT_TRUE(deliver(kr::power::kKrPowerSystemWillSleep, 3));
  EXPECT_FALSE(one.GetDeviceConnectStatus());
  EXPECT_FALSE(two.GetDeviceConnectStatus());
  EXPECT_FALSE(sc->m_IsDeviceConnected.load());
  EXPECT_EQ(sc->m_uiConnectingDeviceLocationID, 0u);
  EXPECT_EQ(sc->m_uiConnectingDeviceLocationID2, 0u);
  EXPECT_TRUE(sc->m_arrLcocationIDError.contains(kLocation1));
  EXPECT_FALSE(sc->m_arrLcocationIDError.contains(kLocation2));
  EXPECT_TRUE(sc->m_bIsNeedShowDeviceSleepingAlert);
  EXPECT_TRUE(sc->m_bIsDeviceSleep.load());
  EXPECT_TRUE(sc->m_bDeviceNotConnectBySleep.load());
  EXPECT_TRUE(sc->m_bIsDevicePowerOff.load());
  EXPECT_EQ(usbReportsWithConnect(hub, 0), 2u);
  const auto replies = source->replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].allowed);
}

TEST_F(PowerTest, WillSleepWithNetworkScannerShowsNoSleepAlert) {
  auto& one = c1;
  one.SetDevCtlConnectStatus(kConnectedByNetwork);
  place(&one, nullptr);
  scanOn(one);
  ASSERT_TRUE(deliver(kr::power::kKrPowerSystemWillSleep));
  EXPECT_FALSE(one.GetDeviceConnectStatus());
  EXPECT_FALSE(sc->m_bIsNeedShowDeviceSleepingAlert);
  EXPECT_FALSE(sc->m_arrLcocationIDError.contains(kLocation1));
  EXPECT_EQ(hub.wifiReports().size(), 1u);
}

TEST_F(PowerTest, PoweredOnReleasesNetworkScannerAndReportsIt) {
  auto& one = c1;
  one.SetDevCtlConnectStatus(kConnectedByNetwork);
  place(&one, nullptr);
  ASSERT_TRUE(deliver(kr::power::kKrPowerSystemHasPoweredOn));
  EXPECT_FALSE(one.GetDeviceConnectStatus());
  EXPECT_FALSE(sc->m_IsDeviceConnected.load());
  const auto reports = hub.wifiReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].value(QStringLiteral("DeviceInfo_DeviceConnect")).toBool());
}

TEST_F(PowerTest, PoweredOnReadinessFailureDetachesOnlyThatScanner) {
  auto& one = c1;
  place(&one, nullptr);
  one.SetSystemSleeping(true);
  one.setResult("DoCheckScanReady", static_cast<int>(0xD0010003u));
  ASSERT_TRUE(deliver(kr::power::kKrPowerSystemHasPoweredOn));
  EXPECT_EQ(one.countOf("DoCheckScanReady"), 1u);
  EXPECT_FALSE(one.GetSystemSleeping());
  EXPECT_FALSE(one.GetDeviceConnectStatus());
  EXPECT_FALSE(sc->m_IsDeviceConnected.load());
  EXPECT_EQ(sc->m_uiConnectingDeviceLocationID, 0u);
  EXPECT_EQ(usbReportsWithConnect(hub, 0), 1u);

  // A scanner that is ready stays.
  auto& ready = c2;
  place(&ready, nullptr);
  ready.SetSystemSleeping(true);
  ASSERT_TRUE(deliver(kr::power::kKrPowerSystemHasPoweredOn));
  EXPECT_EQ(ready.countOf("DoCheckScanReady"), 1u);
  EXPECT_TRUE(ready.GetDeviceConnectStatus());
  EXPECT_EQ(sc->m_DeviceCtl, &ready);
  EXPECT_TRUE(ready.GetWakeUpPending());
}

TEST_F(PowerTest, SessionResignReleasesWhileIdleAndKeepsScannerDuringScan) {
  const struct {
    const char* name;
    uint32_t monitorStatus;
    bool released;
  } cases[] = {{"idle", 0, true}, {"scanning", 6, false}, {"error", 7, false}, {"busy", 11, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kr::test::KRDevCtlScriptedModel one;
    place(&one, nullptr);
    hub.clear();
    hub.setMonitorStatus(c.monitorStatus);
    sc->switchHandler(KrSessionChange::ResignedActive);
    EXPECT_FALSE(sc->m_bCurrentUser.load());
    EXPECT_EQ(one.GetDeviceConnectStatus(), !c.released);
    EXPECT_EQ(usbReportsWithConnect(hub, 0), c.released ? 1u : 0u);
    EXPECT_EQ(sc->m_uiConnectingDeviceLocationID, c.released ? 0u : kLocation1);
    std::lock_guard<std::mutex> lock(*g_Lock);
    sc->m_DeviceCtl = nullptr;
    sc->recomputeDeviceConnected();
  }
  hub.setMonitorStatus(0);
  sc->m_arrLcocationIDOtherUsedError.add(kLocation2);
  sc->switchHandler(KrSessionChange::BecameActive);
  EXPECT_TRUE(sc->m_bCurrentUser.load());
  EXPECT_TRUE(sc->m_bIsNeedDoDeviceChangeBySwitchHandler.load());
  EXPECT_TRUE(sc->m_arrLcocationIDOtherUsedError.empty());
}

TEST_F(PowerTest, SessionChangeFromThePowerThreadReachesTheMainThread) {
  auto& one = c1;
  place(&one, nullptr);
  hub.setMonitorStatus(0);
  std::thread([src = source] { src->injectSession(KrSessionChange::ResignedActive); }).join();
  EXPECT_TRUE(runUntil([&] { return !one.GetDeviceConnectStatus(); }));
  EXPECT_FALSE(sc->m_bCurrentUser.load());
}

// The main thread waits for g_Lock (as an attach does) while a power message
// asks it to stop the automatic connection: both must get through.
TEST_F(PowerTest, PowerMessageCrossingMainThreadWaitingForLockFinishes) {
  auto& one = c1;
  place(&one, nullptr);
  std::atomic<bool> holderHas{false};
  std::thread holder([&] {
    std::lock_guard<std::mutex> lock(*g_Lock);
    holderHas = true;
    std::this_thread::sleep_for(300ms);
  });
  while (!holderHas) std::this_thread::sleep_for(1ms);
  std::atomic<bool> mainGotLock{false};
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        std::lock_guard<std::mutex> lock(*g_Lock);
        mainGotLock = true;
      },
      Qt::QueuedConnection);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread power([src = source, done] {
    src->inject(kr::power::kKrPowerSystemWillSleep);
    done->store(true);
  });
  const bool finished = runUntil([&] { return done->load() && mainGotLock.load(); }, 20s);
  holder.join();
  if (finished) {
    power.join();
  } else {
    power.detach();
  }
  ASSERT_TRUE(finished) << "the power message and the main thread waited for each other";
  EXPECT_EQ(source->replies().size(), 1u);
}

}  // namespace
