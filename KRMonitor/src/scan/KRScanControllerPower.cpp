// System sleep, wake and user switching.
//
// The power thread runs a Qt event loop on which the power source (logind,
// or the one a test installs) delivers the system's power messages and this
// session's switches. Power messages go to SystemPowerCallback on that
// thread; session switches are handed to the main thread (switchHandler).
//
// The callback holds g_Lock while it touches the device slots, and the main
// thread takes g_Lock in the USB and the network attach. So the callback
// makes its waiting main-thread calls (the auto-connect cycle's stop and
// start) only while it does not hold g_Lock: the stop before taking it, the
// start after releasing it. Neither thread can then wait for the other.
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <thread>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlGorsk.h"
#include "KRMonitorSend.h"
#include "KRNotificationCenter.h"
#include "KRScanController.h"
#include "KrFourCC.h"
#include "KrPower.h"

namespace {

using kr::power::KrSessionChange;

constexpr uint32_t kMsgCanSleep = kr::power::kKrPowerCanSystemSleep;
constexpr uint32_t kMsgWillSleep = kr::power::kKrPowerSystemWillSleep;
constexpr uint32_t kMsgWillNotSleep = kr::power::kKrPowerSystemWillNotSleep;
constexpr uint32_t kMsgPoweredOn = kr::power::kKrPowerSystemHasPoweredOn;

constexpr uint8_t kHardwareTypeEdition = 16;
constexpr uint8_t kHardwareTypeNorlai = 23;
constexpr uint8_t kHardwareTypeKiber = 30;
constexpr uint32_t kMonitorStatusRelease = 10;
constexpr uint32_t kMonitorStatusError = 7;

// How often the power thread brings the sleep block in line with the scan state.
constexpr int kSleepBlockSyncMs = 500;
// Waits of the callback: the button poll's end, the device locks after wake.
constexpr auto kButtonPollWait = std::chrono::milliseconds(100);
constexpr auto kLockRetry = std::chrono::milliseconds(3);

void logLine(const std::string& text) {
  if (LOG_MODE == 1) kr::log::consoleWrite(text + "\n");
}

bool isOpened(const KRDevCtl* ctl) { return ctl && ctl->GetDeviceConnectStatus(); }

void setSystemSleeping(KRDevCtl* a, KRDevCtl* b, bool on) {
  if (a) a->SetSystemSleeping(on);
  if (b) b->SetSystemSleeping(on);
}

// Runs `fn` on the main thread and waits until it has run (directly when
// this is the main thread; not at all without an application object). The
// wait ends early when the power thread is asked to stop: the main thread
// may be joining it then and would never run `fn`.
template <typename Fn>
void runOnMainAndWait(KRScanController& sc, Fn fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread()) {
    fn();
    return;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  QMetaObject::invokeMethod(
      app,
      [fn, done] {
        fn();
        done->store(true);
      },
      Qt::QueuedConnection);
  auto stopping = [&sc] {
    std::lock_guard<std::mutex> lock(sc.m_powerThreadMutex);
    return sc.m_bPowerThreadStop;
  };
  while (!done->load() && !stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The device lock of `ctl`'s transport, retried every 3 ms; false when it
// stays busy past the controllers' wait limit (the check is skipped then).
bool lockDeviceRetrying(KRDevCtl* ctl) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKRDevCtlWaitLimitMs);
  while (ctl->TryLockDevice() != 0) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(kLockRetry);
  }
  return true;
}

// The network model's own lock, retried the same way.
bool lockNetworkRetrying(KRDevCtlYumboWifiOps* ops) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKRDevCtlWaitLimitMs);
  while (ops->LockDevice() != 0) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(kLockRetry);
  }
  return true;
}

class PowerListener final : public kr::power::KrPowerListener {
 public:
  void powerMessage(uint32_t messageType, intptr_t argument) override {
    SystemPowerCallback(nullptr, 0, messageType, reinterpret_cast<void*>(argument));
  }
  void sessionChanged(KrSessionChange change) override {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The controller may be gone by the time the main loop runs this.
    QMetaObject::invokeMethod(
        app,
        [change] {
          if (KRScanController* sc = KRTheScanController()) sc->switchHandler(change);
        },
        Qt::QueuedConnection);
  }
};

}  // namespace

// ----- the power thread ----------------------------------------------------------------------

void KRScanController::setPowerSourceForTest(std::shared_ptr<kr::power::KrPowerSource> source) {
  m_powerSource = std::move(source);
}

void KRScanController::startSystemPowerThread() {
  if (m_powerThread.joinable() || !QCoreApplication::instance()) return;
  {
    std::lock_guard<std::mutex> lock(m_powerThreadMutex);
    m_bPowerThreadStop = false;
  }
  if (!m_powerSource) m_powerSource = kr::power::defaultPowerSource();
  if (!m_powerListener) m_powerListener = std::make_unique<PowerListener>();
  m_powerThread = std::thread([this] { CreateSystemPowerThread(); });
}

void KRScanController::CreateSystemPowerThread() {
  QEventLoop loop;
  kr::power::KrPowerSource* source = m_powerSource.get();
  // A failed registration leaves the manager without sleep handling.
  if (!source || !source->start(m_powerListener.get())) return;
  m_PowerNotifyPort = 1;

  // The block inhibitor stands for refusing can-sleep: held while a scan runs.
  QTimer blockSync;
  bool blocked = false;
  QObject::connect(&blockSync, &QTimer::timeout, [&] {
    // The active controller is only read under g_Lock; a busy lock waits for the next tick.
    if (!g_Lock || !g_Lock->try_lock()) return;
    const bool scanning = !checkCanDeviceSleep();
    g_Lock->unlock();
    if (scanning != blocked) source->setSleepBlocked(scanning);
    blocked = scanning;
  });
  blockSync.start(kSleepBlockSyncMs);

  bool stop = false;
  {
    std::lock_guard<std::mutex> lock(m_powerThreadMutex);
    stop = m_bPowerThreadStop;
    if (!stop) m_sysPowerRunLoop = &loop;
  }
  if (!stop) loop.exec();
  {
    std::lock_guard<std::mutex> lock(m_powerThreadMutex);
    m_sysPowerRunLoop = nullptr;
  }
  blockSync.stop();
  if (blocked) source->setSleepBlocked(false);
  source->stop();
  m_PowerNotifyPort = 0;
}

void KRScanController::stopSystemPowerThread() {
  if (!m_powerThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_powerThreadMutex);
    m_bPowerThreadStop = true;
    if (auto* loop = static_cast<QEventLoop*>(m_sysPowerRunLoop))
      QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
  }
  if (std::this_thread::get_id() == m_powerThread.get_id()) {
    m_powerThread.detach();
    return;
  }
  m_powerThread.join();
}

// ----- the checks ----------------------------------------------------------------------------

bool KRScanController::checkCanDeviceSleep() {
  const QCoreApplication* app = QCoreApplication::instance();
  if (m_pUIController && app && QThread::currentThread() == app->thread()) m_pUIController->updateMonitorStatus();
  KRDevCtl* active = g_pobjActiveDeviceCtl;
  return !active || !active->GetScanRunning();
}

bool KRScanController::checkDoReleaseDeviceSleep() {
  if (!m_pUIController) return false;
  const QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) m_pUIController->updateMonitorStatus();
  const uint32_t status = m_pUIController->m_MonitorStatus.load();
  if (status == kMonitorStatusRelease) return true;
  if (status != kMonitorStatusError) return false;
  const int window = m_pUIController->getScanIntValueWithType(kKRScanIntValueWindowType);
  return window == kKRWindowTypeScanWindow || window == kKRWindowTypeCautionWindow ||
         window == kKRWindowTypeErrorWindow;
}

// ----- the callback --------------------------------------------------------------------------

namespace {

// The callback's steps on the scan controller; the caller holds g_Lock.
class KRPowerSteps {
 public:
  explicit KRPowerSteps(KRScanController& sc) : sc_(sc) {}

  // Releases slot 1 or slot 2 and reports it (nothing when not opened).
  void releaseSlot1() {
    KRDevCtl* ctl = sc_.m_DeviceCtl;
    if (!isOpened(ctl)) return;
    const bool wifi = KRScanController::isWifiController(ctl);
    if (wifi)
      sc_.releaseWifiController(ctl, true);
    else
      ctl->ReleaseDevice();
    sc_.recomputeDeviceConnected();
    sc_.m_uiConnectingDeviceLocationID = 0;
    report(ctl, wifi);
  }
  void releaseSlot2() {
    KRDevCtl* ctl = sc_.m_DeviceCtl2;
    if (!isOpened(ctl)) return;
    ctl->ReleaseDevice();
    sc_.recomputeDeviceConnected();
    sc_.m_uiConnectingDeviceLocationID2 = 0;
    report(ctl, false);
  }
  void report(KRDevCtl* ctl, bool wifi) {
    KRUIControllerBase* hub = sc_.m_pUIController;
    if (!hub) return;
    if (wifi) {
      hub->deviceChangeWifi(wifiReleaseReport(*hub, ctl->m_iDeviceOccupyStatus));
    } else {
      hub->deviceChangeForUSB(KRScanController::usbDeviceInfo(ctl->GetDeviceType(), false, ctl->m_iDeviceOccupyStatus));
    }
  }
  static QVariantMap wifiReleaseReport(KRUIControllerBase& hub, int32_t occupyStatus) {
    QString name;
    if (const auto info = hub.getAutoConnectInfo(); info && info->scannerInfo)
      name = QString::fromStdString(info->scannerInfo->getString("Name"));
    return {{QStringLiteral("DeviceInfo_HardwareType"), static_cast<int>(kHardwareTypeEdition)},
            {QStringLiteral("DeviceInfo_DeviceConnect"), false},
            {QStringLiteral("DeviceInfo_Status"), occupyStatus},
            {QStringLiteral("DeviceInfo_NetworkKorrivanName"), name}};
  }

  void releaseBothForSleep() {
    sc_.m_bDeviceNotConnectBySleep = true;
    releaseSlot1();
    releaseSlot2();
    sc_.m_bIsDevicePowerOff = true;
  }

  // Batch mode off on slot 1 before sleep; a busy lock skips it.
  void batchOffForSleep() {
    KRDevCtl* ctl = sc_.m_DeviceCtl;
    if (!isOpened(ctl)) return;
    const uint8_t type = ctl->GetDeviceType();
    if (type == kHardwareTypeNorlai && ctl->TryLockDevice() == 0) {
      ctl->DoBatch(false);
      ctl->ReleaseDeviceLock();
    }
    if (type != kHardwareTypeEdition) return;
    if (KRScanController::isWifiController(ctl)) {
      if (KRDevCtlYumboWifiOps* ops = ctl->YumboWifiOps(); ops && ops->LockDevice() == 0) {
        ctl->DoBatch(false);
        ops->UnlockDevice();
      }
    } else if (ctl->TryLockDevice() == 0) {
      ctl->DoBatch(false);
      ctl->ReleaseDeviceLock();
    }
  }

  void waitForButtonPolls() {
    auto polling = [](const KRDevCtl* ctl) { return ctl && ctl->GetButtonChecking(); };
    while (polling(sc_.m_DeviceCtl) || polling(sc_.m_DeviceCtl2)) std::this_thread::sleep_for(kButtonPollWait);
  }

  // The readiness check of a USB controller after wake: 0, or the code that
  // detaches it.
  int checkUSBAfterWake(KRDevCtl* ctl, bool isSlot1) {
    if (!lockDeviceRetrying(ctl)) return 0;
    logLine("DoCheckScanReady begin");
    int r = ctl->DoCheckScanReady();
    if (r == 0 && isSlot1) {
      const bool job = sc_.m_bJobStarting;
      const uint8_t type = ctl->GetDeviceType();
      if (type == kHardwareTypeNorlai && job) ctl->DoBatch(true);
      if (type == kHardwareTypeEdition) {
        if (KRDevCtlGorskOps* ops = ctl->GorskOps()) {
          KRGorsk_HARDWARE_STATUS status{};
          r = ops->GetHardwareStatus(&status);
          if (r == 0) {
            occupancyAfterWake(ctl, status.bOccupied);
            if (!ctl->m_bOccupied && job) r = ctl->DoBatch(true);
          }
          if (r != 0) r = ctl->DoCheckReturnError(static_cast<unsigned long>(static_cast<uint32_t>(r)));
        }
      }
    }
    ctl->ReleaseDeviceLock();
    return r;
  }

  void occupancyAfterWake(KRDevCtl* ctl, bool occupied) {
    if (occupied == ctl->m_bOccupied.load()) return;
    KRUIControllerBase* hub = sc_.m_pUIController;
    const int32_t type = ctl->GetDeviceType();
    if (occupied) {
      ctl->m_bOccupied = true;
      sc_.recomputeDeviceConnected();
      if (hub) hub->deviceChangeForUSB(KRScanController::usbDeviceInfo(type, false, ctl->m_iDeviceOccupyStatus));
    } else if (sc_.checkCanDeviceAdd()) {
      ctl->m_bOccupied = false;
      sc_.recomputeDeviceConnected();
      if (hub) hub->deviceChangeForUSB(KRScanController::usbDeviceInfo(type, true, ctl->m_iDeviceOccupyStatus));
    } else {
      sc_.recomputeDeviceConnected();
    }
  }

  void detach(KRDevCtl* ctl, int r) {
    if (r == 0) return;
    logLine("DoCheckScanReady error");
    sc_.deviceChangeUSB(false, ctl->GetUSBDriver());
  }

  // ----- the messages -----
  void canSleep(intptr_t argument, bool cycleStopped) {
    logLine("kIOMessageCanSystemSleep");
    kr::power::KrPowerSource* source = sc_.m_powerSource.get();
    int result = kr::power::kKrPowerReplyFailed;
    if (!sc_.m_IsDeviceConnected && !sc_.isMobileOccupy()) {
      logLine("IOAllowPowerChange begin");
      if (sc_.checkDoReleaseDeviceSleep()) sc_.m_bDeviceNotConnectBySleep = true;
      if (source) result = source->allowPowerChange(argument);
    } else {
      KRDevCtl* one = sc_.m_DeviceCtl;
      KRDevCtl* two = sc_.m_DeviceCtl2;
      setSystemSleeping(one, two, true);
      if (cycleStopped && sc_.checkCanDeviceSleep()) {
        if (KRScanController::isWifiController(one) && sc_.isMobileOccupy()) sc_.wifiConnectmobileOccupyChangeIcon();
        waitForButtonPolls();
        logLine("IOAllowPowerChange begin");
        if (sc_.checkDoReleaseDeviceSleep())
          releaseBothForSleep();
        else if (sc_.m_IsDeviceConnected)
          batchOffForSleep();
        if (source) result = source->allowPowerChange(argument);
      } else {
        logLine("IOCancelPowerChange begin");
        if (source) result = source->cancelPowerChange(argument);
        setSystemSleeping(one, two, false);
      }
    }
    if (result == 0) {
      logLine("IOAllowPowerChange/IOCancelPowerChange end");
      std::printf("System can sleep.\n");
    } else {
      logLine("IOAllowPowerChange/IOCancelPowerChange error");
    }
  }

  void willSleep(intptr_t argument) {
    KRDevCtl* one = sc_.m_DeviceCtl;
    KRDevCtl* two = sc_.m_DeviceCtl2;
    if (KRScanController::isWifiController(one) && sc_.isMobileOccupy()) sc_.wifiConnectmobileOccupyChangeIcon();
    if (sc_.m_IsDeviceConnected || sc_.isMobileOccupy()) setSystemSleeping(one, two, true);
    logLine("kIOMessageSystemWillSleep");
    logLine("IOAllowPowerChange begin");
    KRDevCtl* active = g_pobjActiveDeviceCtl;
    if (sc_.m_IsDeviceConnected && active && active->GetScanRunning()) {
      // The sleep cuts the scan: the next attach tells the user.
      sc_.m_bDeviceNotConnectBySleep = true;
      if (!KRScanController::isWifiController(one)) sc_.m_bIsNeedShowDeviceSleepingAlert = true;
      sc_.m_bIsDeviceSleep = true;
      if (active == one && !KRScanController::isWifiController(one))
        sc_.m_arrLcocationIDError.add(sc_.m_uiConnectingDeviceLocationID);
      else if (active == two)
        sc_.m_arrLcocationIDError.add(sc_.m_uiConnectingDeviceLocationID2);
      releaseBothForSleep();
    } else if (sc_.checkDoReleaseDeviceSleep()) {
      releaseBothForSleep();
    }
    if (sc_.m_IsDeviceConnected) batchOffForSleep();
    kr::power::KrPowerSource* source = sc_.m_powerSource.get();
    const int result = source ? source->allowPowerChange(argument) : kr::power::kKrPowerReplyFailed;
    logLine(result == 0 ? "IOAllowPowerChange end" : "IOAllowPowerChange error");
  }

  void willNotSleep() {
    logLine("kIOMessageSystemWillNotSleep");
    if (sc_.m_IsDeviceConnected || sc_.isMobileOccupy()) setSystemSleeping(sc_.m_DeviceCtl, sc_.m_DeviceCtl2, false);
  }

  // Returns whether the auto-connect cycle is to start again (on the main
  // thread, once g_Lock is released).
  bool poweredOn() {
    logLine("kIOMessageSystemHasPoweredOn");
    if (KRDevCtl* one = sc_.m_DeviceCtl; isOpened(one) && KRScanController::isWifiController(one)) {
      sc_.releaseWifiController(one, true);
      sc_.recomputeDeviceConnected();
      if (KRUIControllerBase* hub = sc_.m_pUIController)
        hub->deviceChangeWifi(wifiReleaseReport(*hub, one->m_iDeviceOccupyStatus));
    }
    const bool startCycle = !isOpened(sc_.m_DeviceCtl);
    if (!sc_.m_IsDeviceConnected && !sc_.isMobileOccupy()) return startCycle;

    KRDevCtl* one = sc_.m_DeviceCtl;
    KRDevCtl* two = sc_.m_DeviceCtl2;
    if (one) one->SetWakeUpPending(true);
    if (two) two->SetWakeUpPending(true);

    if (one && one->GetSystemSleeping() && isOpened(one)) {
      if (KRScanController::isWifiController(one)) {
        KRDevCtlYumboWifiOps* ops = one->YumboWifiOps();
        if (ops && lockNetworkRetrying(ops)) {
          if (sc_.m_bJobStarting) {
            if (const int r = one->DoBatch(true); r != 0)
              one->DoCheckReturnError(static_cast<unsigned long>(static_cast<uint32_t>(r)));
          }
          ops->UnlockDevice();
        }
      } else {
        const int r = checkUSBAfterWake(one, true);
        detach(one, r);
        logLine("DoCheckScanReady end");
      }
    }
    // The detach above may have emptied slot 2 into slot 1: read it again.
    two = sc_.m_DeviceCtl2;
    if (two && two->GetSystemSleeping() && isOpened(two)) {
      const int r = checkUSBAfterWake(two, false);
      detach(two, r);
      logLine("DoCheckScanReady end");
    }
    setSystemSleeping(sc_.m_DeviceCtl, sc_.m_DeviceCtl2, false);
    return startCycle;
  }

 private:
  KRScanController& sc_;
};

}  // namespace

void SystemPowerCallback(void*, uint32_t, uint32_t messageType, void* messageArgument) {
  const auto argument = reinterpret_cast<intptr_t>(messageArgument);
  std::printf("messageType %08lx, arg %08lx\n", static_cast<unsigned long>(messageType),
              static_cast<unsigned long>(argument));
  logLine("===================== SystemPowerCallback begin =====================");
  KRScanController* sc = KRTheScanController();
  if (!sc || !g_Lock) return;

  // Main-thread calls come first, without g_Lock (see the file's head).
  bool cycleStopped = false;
  if (messageType == kMsgWillSleep ||
      (messageType == kMsgCanSleep && (sc->m_IsDeviceConnected || sc->isMobileOccupy()
                                           ? sc->checkCanDeviceSleep()
                                           : true))) {
    runOnMainAndWait(*sc, [] { KRScanController::classMethodStopAutoConnectWifiScanner(); });
    cycleStopped = true;
  }

  bool startCycle = false;
  {
    std::lock_guard<std::mutex> lock(*g_Lock);
    KRPowerSteps steps(*sc);
    switch (messageType) {
      case kMsgCanSleep:
        steps.canSleep(argument, cycleStopped);
        break;
      case kMsgWillSleep:
        steps.willSleep(argument);
        break;
      case kMsgWillNotSleep:
        steps.willNotSleep();
        break;
      case kMsgPoweredOn:
        startCycle = steps.poweredOn();
        break;
      default:
        break;
    }
  }
  if (startCycle) runOnMainAndWait(*sc, [] { KRScanController::classMethodStartAutoConnectWifiScanner(); });
  logLine("===================== SystemPowerCallback end =====================");
}

// ----- user switching ------------------------------------------------------------------------

void KRScanController::switchHandler(kr::power::KrSessionChange change) {
  KRUIControllerBase* hub = m_pUIController;
  if (hub) hub->updateMonitorStatus();
  if (change == KrSessionChange::BecameActive) {
    m_bCurrentUser = true;
    m_arrLcocationIDOtherUsedError.clear();
    m_bIsNeedDoDeviceChangeBySwitchHandler = true;
    if (m_pPCWifiDevFinder) m_pPCWifiDevFinder->startScannerPowerOnNotification();
    if (!isOpened(m_DeviceCtl))
      doTryAutoConnectWifiScanner(hub ? hub->getAutoConnectInfo() : std::nullopt, false, 0);
    if (checkCanDeviceAdd())
      KRNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("AddDeviceByController"), nullptr);
    SendNotificationQueueToMonitor(kr::fourCC("oerr"), 2);
    return;
  }

  m_bCurrentUser = false;
  doStopAutoConnectWifiScanner();
  if (isWifiController(m_DeviceCtl) && isMobileOccupy()) wifiConnectmobileOccupyChangeIcon();
  if (m_pPCWifiDevFinder) m_pPCWifiDevFinder->stopScannerPowerOnNotification();
  if (!m_IsDeviceConnected && !isMobileOccupy()) return;
  if (hub) {
    const uint32_t status = hub->m_MonitorStatus.load();
    // During a scan, an error, a release or a busy state the scanners stay with this session.
    if (status == 6 || status == 7 || status == 8 || status == 10 || status == 11 || hub->m_bQMLaunched) return;
  }

  if (KRDevCtl* ctl = m_DeviceCtl; isOpened(ctl)) {
    const bool wifi = isWifiController(ctl);
    if (wifi)
      releaseWifiController(ctl, true);
    else
      ctl->ReleaseDevice();
    recomputeDeviceConnected();
    m_uiConnectingDeviceLocationID = 0;
    if (hub && hub->getScanIntValueWithType(kKRScanIntValueWindowType) == kKRWindowTypeConsumables &&
        ctl->GetDeviceType() != kHardwareTypeKiber)
      m_bManipulateWndDeviceTurnOff = true;
    if (hub) {
      if (wifi)
        hub->deviceChangeWifi(KRPowerSteps::wifiReleaseReport(*hub, ctl->m_iDeviceOccupyStatus));
      else
        hub->deviceChangeForUSB(usbDeviceInfo(ctl->GetDeviceType(), false, ctl->m_iDeviceOccupyStatus));
    }
  }
  if (KRDevCtl* ctl = m_DeviceCtl2; isOpened(ctl)) {
    ctl->ReleaseDevice();
    recomputeDeviceConnected();
    m_uiConnectingDeviceLocationID2 = 0;
    if (hub) hub->deviceChangeForUSB(usbDeviceInfo(ctl->GetDeviceType(), false, ctl->m_iDeviceOccupyStatus));
  }
  m_bIsDevicePowerOff = true;
}
