// The button thread: every kKRButtonPollIntervalMs it asks the controller of
// each device slot, under g_Lock and the device lock, whether the scan button
// was pressed, and drops a scanner whose transfers keep stalling.
//
// One cycle: sleep, take g_Lock, poll slot 1, poll slot 2 unless slot 1
// reported a press, release g_Lock. A slot poll holds the device lock for the
// button check only; it releases that lock exactly once, and only when it took
// it. A scanner is dropped after USB_ERROR_TIMES + 1 stalled polls in a row
// that were counted (see checkManagerStatusCanExecUSBError).
#include <pthread.h>

#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <new>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevErrorCodes.h"
#include "KRMonitorBridge.h"
#include "KRScanController.h"
#include "KRScanControllerTestSeam.h"
#include "KRUIControllerBase.h"
#include "KRUSBDriver.h"
#include "KRUSBTransport.h"
#include "KrFourCC.h"

namespace {

constexpr uint32_t kMonitorScanClick = kr::fourCC("sclk");
constexpr char kDevicePointerKey[] = "Device Pointer";

std::atomic<uint64_t> gLockTaken{0};
std::atomic<uint64_t> gLockBusy{0};
std::atomic<uint64_t> gLockFailed{0};
std::atomic<uint64_t> gLockReleased{0};
std::atomic<uint64_t> gCycles{0};
std::atomic<int> gFailStep{0};

void sleepMs(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// One step of CreateButtonDetectorThread, or the refusal the test seam asks for.
int threadStep(int step, int result) { return gFailStep.load() == step ? EAGAIN : result; }

// The lock a poll takes: the transport's, for every controller (the network
// controller's button check takes its own device lock itself, so holding
// that one here would make the check wait for the poll that runs it). A
// controller without a transport cannot be locked (0xD0010001).
int lockForPoll(KRDevCtl* ctl) {
  int rc;
  if (KRUSBDriver* usb = ctl->GetUSBDriver())
    rc = usb->LockDevice();
  else
    rc = static_cast<int>(kKRDevErrNoTransport);
  if (rc == 0)
    gLockTaken.fetch_add(1);
  else if (static_cast<uint32_t>(rc) == kKRDevErrLockBusy)
    gLockBusy.fetch_add(1);
  else
    gLockFailed.fetch_add(1);
  return rc;
}

void unlockAfterPoll(KRDevCtl* ctl) {
  gLockReleased.fetch_add(1);
  if (KRUSBDriver* usb = ctl->GetUSBDriver()) usb->UnlockDevice();
}

// Whether a poll's result is a counted transport error: a failed command,
// status or data-in phase (not data-out) whose transfer stalled.
bool isStalledPoll(int result, const KRUSBDriver* usb) {
  const uint32_t r = static_cast<uint32_t>(result);
  const bool transferFailed = r == kKRDevErrSendCommand || r == kKRDevErrReceiveStatus || r == kKRDevErrReceiveData;
  return transferFailed && usb && usb->m_ulLastError == kKRUSBErrPipeStalled;
}

enum class PollEnd { NotPressed, Pressed, EndThread };

// One slot's poll (steps a to f). `errorCount` is the slot's counter.
PollEnd pollSlot(KRScanController& sc, KRDevCtl* ctl, KRDevCtl* other, uint32_t location, int32_t& errorCount) {
  if (!ctl || ctl->GetSystemSleeping() || !ctl->GetDeviceConnectStatus() || ctl->GetScanRunning() ||
      (other && other->GetScanRunning()))
    return PollEnd::NotPressed;

  ctl->SetButtonChecking(true);
  int lockRc;
  for (;;) {
    lockRc = lockForPoll(ctl);
    if (static_cast<uint32_t>(lockRc) != kKRDevErrLockBusy) break;
    sleepMs(kKRButtonPollIntervalMs);
    if (!sc.m_bButtonDetectorThreadActive.load()) {
      ctl->SetButtonChecking(false);
      return PollEnd::EndThread;
    }
  }
  // Any other answer lets the poll run; only a lock taken is released.
  const bool locked = lockRc == 0;
  ctl->SetWakeUpPending(false);

  bool pressed = false;
  int result = 0;
  KRUIControllerBase* hub = g_pUIController;
  if (!hub || hub->getScanIntValueWithType(kKRScanIntValueWindowType) != kKRWindowTypeSkipButtonPoll)
    result = ctl->DoButtonDectect(&pressed);

  if (sc.checkManagerStatusCanExecUSBError()) {
    KRUSBDriver* usb = ctl->GetUSBDriver();
    if (!isStalledPoll(result, usb)) {
      errorCount = 0;
    } else if (errorCount < USB_ERROR_TIMES) {
      ++errorCount;
    } else {
      // The scanner stopped answering: drop it. The detach closes the
      // controller, so the lock is released and the flag cleared first.
      if (locked) unlockAfterPoll(ctl);
      ctl->SetButtonChecking(false);
      sc.m_arrLcocationIDError.add(location);
      sc.deviceChangeUSB(false, usb);
      SendNotificationErrorCodeToMonitor(static_cast<int>(kKRDevErrOpenArrivingDevice), true);
      return pressed ? PollEnd::Pressed : PollEnd::NotPressed;
    }
  }
  if (locked) unlockAfterPoll(ctl);
  ctl->SetButtonChecking(false);
  return pressed ? PollEnd::Pressed : PollEnd::NotPressed;
}

}  // namespace

KRButtonPollLockCounts KRButtonPollLockCountsForTesting() {
  KRButtonPollLockCounts c;
  c.taken = gLockTaken.load();
  c.busy = gLockBusy.load();
  c.failed = gLockFailed.load();
  c.released = gLockReleased.load();
  c.cycles = gCycles.load();
  return c;
}

void KRResetButtonPollLockCountsForTesting() {
  gLockTaken = 0;
  gLockBusy = 0;
  gLockFailed = 0;
  gLockReleased = 0;
  gCycles = 0;
}

void KRSetButtonThreadFailureForTesting(int step) { gFailStep = step; }

uint32_t KRScanController::CreateButtonDetectorThread() {
  pthread_attr_t attr;
  if (threadStep(1, pthread_attr_init(&attr)) != 0) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, kKRDevErrCreateThread, "init_thread_attr");
    return kKRDevErrCreateThread;
  }
  // The joinable default: releaseScanObserver and the destructor wait for the thread.
  int oldType = 0;
  if (threadStep(2, pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &oldType)) != 0) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, kKRDevErrCreateThread, "Set thread cancel type");
    pthread_attr_destroy(&attr);
    return kKRDevErrCreateThread;
  }
  m_bButtonDetectorThreadActive.store(true);
  if (threadStep(3, 0) != 0 || pthread_create(&m_threadButtonDetector, &attr, &ThreadButtonDetector, nullptr) != 0) {
    m_bButtonDetectorThreadActive.store(false);
    ConsoleLogPrint(__LINE__, __FILE__, __func__, kKRDevErrCreateThread, "Create thread");
    pthread_attr_destroy(&attr);
    return kKRDevErrCreateThread;
  }
  m_bButtonThreadStarted = true;
  pthread_attr_destroy(&attr);
  return 0;
}

void* ThreadButtonDetector(void*) {
  // The scan controller outlives the thread: it clears the active flag and
  // joins the thread before it goes.
  KRScanController* sc = KRTheScanController();
  if (!sc || !g_Lock) return nullptr;
  int32_t errors1 = 0;
  int32_t errors2 = 0;
  for (;;) {
    sleepMs(kKRButtonPollIntervalMs);
    std::unique_lock<std::mutex> lock(*g_Lock);
    const PollEnd slot1 =
        pollSlot(*sc, sc->m_DeviceCtl, sc->m_DeviceCtl2, sc->m_uiConnectingDeviceLocationID, errors1);
    if (slot1 == PollEnd::EndThread) return nullptr;
    if (slot1 == PollEnd::NotPressed) {
      const PollEnd slot2 =
          pollSlot(*sc, sc->m_DeviceCtl2, sc->m_DeviceCtl, sc->m_uiConnectingDeviceLocationID2, errors2);
      if (slot2 == PollEnd::EndThread) return nullptr;
    }
    lock.unlock();
    gCycles.fetch_add(1);
    if (!sc->m_bButtonDetectorThreadActive.load()) return nullptr;
  }
}

bool KRScanController::checkManagerStatusCanExecUSBError() {
  KRUIControllerBase* hub = m_pUIController ? m_pUIController : g_pUIController;
  // Without a hub nothing is open: the manager counts as idle.
  const uint32_t status = hub ? hub->m_MonitorStatus.load() : kKRMonitorStatusIdle;
  if (status >= 1 && status <= 5) return true;
  return status == kKRMonitorStatusIdle && !m_bScanOrProcessing.load();
}

uint32_t KRScanController::scanClick(KRDevCtl* controller) {
  if (!controller || !controller->GetDeviceConnectStatus()) return kKRScanErrMissing;
  try {
    // The whole controller address, as a 64-bit number.
    const QVariantMap info{
        {QString::fromLatin1(kDevicePointerKey), QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(controller))}};
    SendNotificationQueueToMonitorToUSerInfo(kMonitorScanClick, 2, &info);
  } catch (const std::bad_alloc&) {
    return kKRScanErrMissing;
  }
  return kKRScanResultOK;
}
