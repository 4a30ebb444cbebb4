// KRDevCtl: construction, the life of a controller (Initialize, CreateDevice,
// ReleaseDevice, Start, ScanPrepare, StopScan), the device lock and the
// scan-thread state.
#include "KRDevCtl.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <malloc.h>

#include "KRCommonSwitches.h"
#include "KRConsoleLog.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRTraceRing.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KrBundleCore.h"

namespace {

constexpr auto kStep100ms = std::chrono::milliseconds(100);

// Sleeps in 100 ms steps while `flag` is set, at most the wait limit; false
// when the limit ended the wait.
bool waitWhileSet(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KRDevCtlWaitLimitMs());
  while (flag.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kStep100ms);
  }
  return true;
}

bool isEditionProduct(const KRUSBDriver* driver) {
  return driver && (driver->m_usProductID == kKRProductIdYumboMV || driver->m_usProductID == kKRProductIdYumboMVSibling);
}

void destroyMutex(pthread_mutex_t*& mutex) {
  if (!mutex) return;
  pthread_mutex_destroy(mutex);
  delete mutex;
  mutex = nullptr;
}

// A page's data grows block by block to tens of MiB. glibc raises its mmap
// threshold each time a large mapped block is freed; after that, growing pages
// live on the heap and a growth may copy the whole page (twice its size at the
// peak). A fixed threshold keeps large blocks mapped, so they grow in place
// and go back to the system when freed.
void fixLargeBlockThreshold() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
}

}  // namespace

KRDevCtl::KRDevCtl() : m_ucDoUSMMode(getDoUSMMode()) { fixLargeBlockThreshold(); }

KRDevCtl::~KRDevCtl() {
  // A scan thread that still runs uses this controller: wait for it to end.
  // The wait takes the scan-state lock even when the flag is already clear, so
  // a thread still inside ScanThreadEnded() has left it before the lock and
  // the condition variable go away.
  if (!WaitForScanThreadEndWhileProgressing())
    KRDEV_LOG(kKRDevErrGeneral, "The scan thread did not end before the controller was released");
  m_pobjKRUSBDriver = nullptr;
  KrSvcDisposeCW(m_cwDeviceProfile);
  m_cwDeviceProfile = nullptr;
  destroyMutex(m_pImageThreadMutex);
  destroyMutex(m_pScanThreadMutex);
  if (m_arrScanImage) {
    // A record owns the faces' data of the in-memory variant.
    for (KR_SCAN_IMAGE* record : *m_arrScanImage) {
      std::free(record->pFrontData);
      std::free(record->pBackData);
      delete record;
    }
    delete m_arrScanImage;
    m_arrScanImage = nullptr;
  }
  for (int i = 0; i < kKrSvcGammaTableCount; ++i) {
    KrSvcReleaseGammaLUT(m_pGammaLUTs1[i]);
    KrSvcReleaseGammaLUT(m_pGammaLUTs2[i]);
    m_pGammaLUTs1[i] = nullptr;
    m_pGammaLUTs2[i] = nullptr;
  }
  // The document and business-card tables a model's DoInitailize reads belong
  // to the controller as well; nothing else releases them.
  KrSvcReleaseGammaLUT(m_pDocGammaLUT);
  KrSvcReleaseGammaLUT(m_pBizGammaLUT);
  m_pDocGammaLUT = nullptr;
  m_pBizGammaLUT = nullptr;
}

int KRDevCtl::JobEnd() { return 0; }

int KRDevCtl::DoBatch(bool enter) {
  m_bBatchMode = enter;
  return 0;
}

int KRDevCtl::DoFinishImageProcessing() { return 0; }

// ----- Initialize ----------------------------------------------------------------------

int KRDevCtl::Initialize(KRUSBDriver* driver) {
  m_pobjKRUSBDriver = driver;

  std::string profileName;
  int rc = DoInitailize(&profileName);
  if (rc != 0) {
    KRDEV_LOG(rc, "The DoInitailize() function returns an error");
    return rc;
  }

  const KrSvcURL profileURL = kr::bundle::mainBundle().resourcesPath() + "/" + profileName;
  KRSVC_COLORWORLD* world = nullptr;
  const KrSvcErr cw = KrSvcCreateCWfromDevClrProfile(&world, &profileURL);
  if ((static_cast<uint16_t>(cw)) != 0) {
    KRDEV_LOG(static_cast<uint32_t>(static_cast<uint16_t>(cw)),
              "The CreateCWfromDevClrProfile() function returns an error");
    return static_cast<int>(kKRDevErrGeneral);
  }
  KrSvcDisposeCW(m_cwDeviceProfile);  // a second Initialize replaces the first world
  m_cwDeviceProfile = world;

  if (m_pImageThreadMutex && m_pScanThreadMutex) return 0;  // made by an earlier Initialize

  // Both mutexes or neither: a failure frees what was made.
  pthread_mutex_t* image = kr::devctl::allocMutex(1);
  pthread_mutex_t* scan = image ? kr::devctl::allocMutex(2) : nullptr;
  if (!image || !scan) {
    delete image;
    delete scan;
    KRDEV_LOG(kKRDevErrGeneral, "The value of m_pImageThreadMutex is null");
    return static_cast<int>(kKRDevErrGeneral);
  }
  const int imageInit = kr::devctl::initMutex(image, 1);
  const int scanInit = imageInit == 0 ? kr::devctl::initMutex(scan, 2) : 0;
  if (imageInit != 0 || scanInit != 0) {
    KRDEV_LOG(static_cast<uint32_t>(imageInit != 0 ? imageInit : scanInit),
              "The pthread_mutex_init() function returns an error");
    if (imageInit == 0) pthread_mutex_destroy(image);
    delete image;
    delete scan;
    return static_cast<int>(kKRDevErrGeneral);
  }
  m_pImageThreadMutex = image;
  m_pScanThreadMutex = scan;
  return 0;
}

// ----- the device lock -----------------------------------------------------------------

int KRDevCtl::TryLockDevice() {
  if (!m_pobjKRUSBDriver) return static_cast<int>(kKRDevErrNoTransport);
  return m_pobjKRUSBDriver->LockDevice();
}

int KRDevCtl::LockDeviceWithRetry() {
  if (!m_pobjKRUSBDriver) return static_cast<int>(kKRDevErrNoTransport);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KRDevCtlWaitLimitMs());
  for (;;) {
    const int rc = m_pobjKRUSBDriver->LockDevice();
    if (rc != static_cast<int>(kKRDevErrLockBusy)) return rc;
    if (std::chrono::steady_clock::now() >= deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(kKRDevCtlLockRetryMs));
  }
}

int KRDevCtl::ReleaseDeviceLock() {
  if (!m_pobjKRUSBDriver) return static_cast<int>(kKRDevErrNoTransport);
  return m_pobjKRUSBDriver->UnlockDevice();
}

// ----- CreateDevice ----------------------------------------------------------------------

int KRDevCtl::CreateDevice() {
  if (!m_pobjKRUSBDriver) {
    KRDEV_LOG(kKRDevErrNoTransport, "m_pobjKRUSBDriver is NULL");
    return static_cast<int>(kKRDevErrNoTransport);
  }
  if (m_bDeviceOpened.load()) {
    KRDEV_LOG(kKRDevErrAlreadyOpened, "Device already opened");
    return static_cast<int>(kKRDevErrAlreadyOpened);
  }
  KRUSBDriver* usb = m_pobjKRUSBDriver;
  if (usb->OpenDevice() != 0) {
    m_ulLastUSBError.store(usb->m_ulLastError);
    KRDEV_LOG(kKRDevErrOpenUSBDevice, "Can not open the first matched device on USB bus");
    return static_cast<int>(kKRDevErrOpenUSBDevice);
  }
  m_bDeviceOpened.store(true);

  bool locked = false;
  // Closes again after a failed step; returns `code`.
  auto fail = [&](int code) {
    if (code != 0) KRDEV_LOG(static_cast<uint32_t>(code), "Check error");
    if (locked) ReleaseDeviceLock();
    m_ulLastUSBError.store(usb->m_ulLastError);
    usb->CloseDevice();
    m_bDeviceOpened.store(false);
    return code;
  };

  const int lock = LockDeviceWithRetry();
  if (lock != 0) {
    KRDEV_LOG(static_cast<uint32_t>(lock), "Can not lock the device");
    return fail(lock);
  }
  locked = true;

  const bool edition = isEditionProduct(usb);
  KRDevCtlGorskOps* gorsk = edition ? GorskOps() : nullptr;
  if (edition && !gorsk) {
    KRDEV_LOG(kKRDevErrGeneral, "The controller of the edition's model lacks its operations");
    return fail(static_cast<int>(kKRDevErrGeneral));
  }
  if (edition) {
    bool reserved = false;
    const int rc = gorsk->DoCheckDeviceIsReserve(&reserved);
    if (rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "Do Check Device Reserve Status is failed");
      return fail(DoCheckReturnError(static_cast<uint32_t>(rc)));
    }
  }
  int rc = DoCheckDeviceCondition();
  if (rc != 0) {
    KRDEV_LOG(static_cast<uint32_t>(rc), "Getting firmware version failed");
    return fail(DoCheckReturnError(static_cast<uint32_t>(rc)));
  }
  rc = DoCheckScanReady();
  if (rc != 0) {
    KRDEV_LOG(static_cast<uint32_t>(rc), "Not ready for scanning");
    return fail(DoCheckReturnError(static_cast<uint32_t>(rc)));
  }

  rc = DoCreateDevice();
  if (dwTrcOnOffFlg & 0x100501u) {
    uint8_t data[8] = {};
    const uint32_t result = static_cast<uint32_t>(rc);
    std::memcpy(data, &result, 4);
    WriteTraceLog(0x0501, static_cast<int>(sizeof data), data, nullptr);
  }
  if (rc != 0) {
    KRDEV_LOG(static_cast<uint32_t>(rc), "The DoCreateDevice() function returns an error");
    const int checked = DoCheckReturnError(static_cast<uint32_t>(rc));
    if (checked != 0) KRDEV_LOG(static_cast<uint32_t>(checked), "Check error");
    ReleaseDeviceLock();
    const uint32_t last = usb->m_ulLastError;
    m_ulLastUSBError.store(last == kKRUSBPipeStalled ? kKRUSBReturnNoDevice : last);
    usb->CloseDevice();
    m_bDeviceOpened.store(false);
    return checked;
  }

  if (!edition) {
    ReleaseDeviceLock();
    return 0;
  }

  m_bForceBatch = true;
  DoBatch(true);
  m_bForceBatch = false;
  KRGorsk_HARDWARE_STATUS status = {};
  rc = gorsk->GetHardwareStatus(&status);
  if (rc != 0) {
    KRDEV_LOG(static_cast<uint32_t>(rc), "The GetHardwareStatus() function returns an error");
    return fail(DoCheckReturnError(static_cast<uint32_t>(rc)));
  }
  m_bOccupied = status.bOccupied;
  m_bOccupiedByPC = status.bOccupiedByPC;
  if (!status.bOccupied) gorsk->DoEEPRomUpdate();
  ReleaseDeviceLock();
  return 0;
}

// ----- ReleaseDevice -----------------------------------------------------------------------

int KRDevCtl::ReleaseDevice() {
  if (!m_bDeviceOpened.load()) {
    KRDEV_LOG(kKRDevErrNotOpened, "Device is not open");
    return static_cast<int>(kKRDevErrNotOpened);
  }
  // A scan thread never uses a closed transport: wait for it first. It fails
  // fast when the scanner has gone, which is when the scan controller calls
  // this; a job whose pages still move (a long batch) is waited for.
  if (m_bScanRunning.load() && !WaitForScanThreadEndWhileProgressing())
    KRDEV_LOG(kKRDevErrGeneral, "The scan thread did not end before the device was released");

  if (m_ucDeviceType == kKRHardwareTypeNorlai) {
    if (TryLockDevice() == 0) {
      DoBatch(false);
      ReleaseDeviceLock();
    }
  } else if (m_ucDeviceType == kKRHardwareTypeEdition) {
    if (TryLockDevice() == 0) {
      DoBatch(false);
      m_bForceBatch = true;
      DoBatch(false);
      m_bForceBatch = false;
      ReleaseDeviceLock();
    }
  }

  const int rc = DoReleaseDevice();
  if (rc != 0) KRDEV_LOG(static_cast<uint32_t>(rc), "The DoRealseDevice() function returns an error");
  if (m_pobjKRUSBDriver) m_pobjKRUSBDriver->CloseDevice();
  m_bDeviceOpened.store(false);
  return rc;
}

// ----- Start, ScanPrepare, StopScan -----------------------------------------------------------

int KRDevCtl::Start() {
  SetScanRunning(true);
  if (!waitWhileSet(m_bSystemSleeping)) KRDEV_LOG(0, "The system-sleeping flag stayed set; starting anyway");
  if (!waitWhileSet(m_bWakeUpPending)) KRDEV_LOG(0, "The wake-up flag stayed set; starting anyway");

  int rc = DoCheckPropList();
  if (rc != 0) {
    KRDEV_LOG(static_cast<uint32_t>(rc), "The DoCheckPropList() function returns an error");
    SetScanRunning(false);
    return rc;
  }
  m_bStopScan.store(false);
  m_ulImageThreadError.store(0);
  g_bCheckMemory.store(false);
  // One unsharp-mask switch for the whole job; the threads start after this.
  m_ucDoUSMMode.store(getDoUSMMode());

  rc = CreateMainScanThread();
  if (rc != 0) {
    KRDEV_LOG(static_cast<uint32_t>(rc), "The CreateMainScanThread() returns an error");
    SetScanRunning(false);
    return rc;
  }
  return 0;
}

int KRDevCtl::ScanPrepare() {
  m_ulSheetIndex = 0;
  struct Step {
    int (KRDevCtl::*hook)();
    const char* message;
  };
  static const Step steps[] = {
      {&KRDevCtl::DoCheckScanReady, "The DoCheckScanReady() function returns an error"},
      {&KRDevCtl::DoScanModeSetting, "The DoScanModeSetting() fucntion returns an error"},
      {&KRDevCtl::DoSetWindowInfo, "The DoSetWindowInfo() function returns an error"},
      {&KRDevCtl::DoADFCheck, "The DoADFCheck() function returns an error"},
      {&KRDevCtl::DoSendLUTTable, "Sending LUT table to device failed"},
      {&KRDevCtl::DoTryLampOn, "Can not turn on the lamp"},
      {&KRDevCtl::DoCheckQTThreadSafe, "The DoCheckQTThreadSafe() function returns an error"},
  };
  for (const Step& step : steps) {
    const int rc = (this->*step.hook)();
    if (rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), step.message);
      return rc;
    }
  }
  return 0;
}

int KRDevCtl::StopScan() {
  if (m_bStopScan.exchange(true)) {
    KRDEV_LOG(kKRDevErrStopRequested, "Stop scan");
    return static_cast<int>(kKRDevErrStopRequested);
  }
  return 0;
}

// ----- scan-thread state ----------------------------------------------------------------------

void KRDevCtl::SetScanRunning(bool running) {
  std::lock_guard<std::mutex> lock(m_scanStateMutex);
  m_bScanRunning.store(running);
  // Notified under the lock: a waiter that then deletes the controller cannot
  // do so before this call has left the condition variable.
  if (!running) m_scanStateChanged.notify_all();
}

bool KRDevCtl::WaitForScanThreadEnd(uint32_t limitMs) {
  std::unique_lock<std::mutex> lock(m_scanStateMutex);
  return m_scanStateChanged.wait_for(lock, std::chrono::milliseconds(limitMs),
                                     [this] { return !m_bScanRunning.load(); });
}

bool KRDevCtl::WaitForScanThreadEndWhileProgressing() {
  const auto start = std::chrono::steady_clock::now();
  const auto bound = std::chrono::milliseconds(KRDevCtlWaitLimitMs());
  std::unique_lock<std::mutex> lock(m_scanStateMutex);
  for (;;) {
    if (!m_bScanRunning.load()) return true;
    // Progress noted while waiting moves the deadline; the loop reads it again.
    const auto deadline = std::max(start, LastPageProgress()) + bound;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    m_scanStateChanged.wait_until(lock, deadline, [this] { return !m_bScanRunning.load(); });
  }
}

// ----- page progress ----------------------------------------------------------------------------

static_assert(std::atomic<std::chrono::steady_clock::rep>::is_always_lock_free);

void KRDevCtl::NotePageProgress() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // Keeps the latest stamp when two threads note progress at once.
  auto seen = m_pageProgress.load(std::memory_order_relaxed);
  while (seen < now && !m_pageProgress.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

std::chrono::steady_clock::time_point KRDevCtl::LastPageProgress() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(m_pageProgress.load(std::memory_order_relaxed)));
}

bool KRDevCtl::NoPageProgressSince(std::chrono::steady_clock::time_point waitStart) const {
  const auto from = std::max(waitStart, LastPageProgress());
  return std::chrono::steady_clock::now() - from > std::chrono::milliseconds(KRDevCtlWaitLimitMs());
}
