// KRDevCtlYumboWifi: the edition's scanner over the network: the object and
// its framework object, the device semaphore and the lock files, opening and
// closing (reservation and identity check), the scanner-status mapping and
// error resolution, the hardware status and the button, the sense data, the
// signal intensity, the consumable counters and the power-off time. The
// scanning hooks live in KRDevCtlYumboWifiScan.cpp.
#include "KRDevCtlYumboWifi.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "KRAppGlobals.h"
#include "KRDevCtlExchangeLog.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRScanControllerDevice.h"
#include "KRUSBDriver.h"
#include "KrFolders.h"

// Shared by all controllers in the process: OpenSemaphore takes the next number for each object,
// so two controllers alive at once never meet under one semaphore name.
std::atomic<uint32_t> g_uiWifiLockID{0};

namespace {

using kr::devctl::TraceFrame;

constexpr int kNotOpened = static_cast<int>(kKRDevErrNotOpened);
constexpr int kGeneral = static_cast<int>(kKRDevErrGeneral);
constexpr int kBadParameter = static_cast<int>(kKRDevErrBadParameter);
constexpr int kLockBusy = static_cast<int>(kKRDevErrLockBusy);
constexpr int kNoSemaphore = static_cast<int>(kKRDevErrNoSemaphore);
// The USB release number a network scanner reports through the property interface.
constexpr uint16_t kNetworkUSBRelease = 0x1000;
// Attempts at making the device semaphore while another process of the user
// recreates the same name between our removal and our creation.
constexpr int kSemaphoreAttempts = 3;
// Covers the race in TakeSharedLockFile where the file is missing at the plain open but has been
// made by someone else before the exclusive create.
constexpr int kLockFileAttempts = 3;

// The keep-alive seconds as the reservation takes them: the whole seconds cut to 8 bits.
uint8_t keepAliveByte(double seconds) {
  // Converting a double that does not fit int64_t is undefined, so NaN, infinities and anything
  // from 9.0e18 up (just under 2^63) become 0 before the cast.
  if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.0e18) return 0;
  // The fraction is dropped first, then only the low 8 bits stay: 300.7 becomes 300 and then 44,
  // 256 becomes 0, and -1.5 becomes -1 and then 255.
  return static_cast<uint8_t>(static_cast<int64_t>(seconds));
}

// Repeats only when a signal interrupted the call; any other error ends the loop, and the caller's
// close of the descriptor follows anyway.
void releaseFlock(int fd) {
  while (::flock(fd, LOCK_UN) != 0 && errno == EINTR) {
  }
}

}  // namespace

// ----- object --------------------------------------------------------------------------------------

KRDevCtlYumboWifi::KRDevCtlYumboWifi() : KRDevCtlYumboWifi(std::unique_ptr<KrSvcPCWIFIFrmwk>()) {
  // The delegated constructor has already set up the whole object with a null framework. Without a
  // global scan controller or a finder it stays that way, and the operations guarded by Refusal
  // then answer kGeneral.
  KRScanControllerDevice* const sc = g_pScanControllerDevice;
  if (!sc) return;
  sc->setWifiLogInfo();
  if (KrSvcPCWIFIDeviceFinder* finder = sc->pcWifiDeviceFinder())
    m_pPCWIFIFrmwk = std::make_unique<KrSvcPCWIFIFrmwk>(finder);
}

// Takes ownership of the framework object, which may be null. The default constructor runs through
// here first, so state set here holds for both ways of building a controller.
KRDevCtlYumboWifi::KRDevCtlYumboWifi(std::unique_ptr<KrSvcPCWIFIFrmwk> framework)
    : m_pPCWIFIFrmwk(std::move(framework)) {
  m_dicDevInfo.reset();
  SetDeviceType(kKRHardwareTypeEdition);
  SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
  // -1 means no lock file is held; 0 would not do, since it is a valid descriptor. This must be
  // set before the first UnlockWifiScanner, which closes any other value.
  m_iLockFileFd = -1;
  m_szLockFilePath = kr::folders::mapMacPath(kKRWifiLockFilePath);
  OpenSemaphore();
  // Zero makes the first DoButtonDectect call find the interval long past, so it polls at once.
  m_ullLastButtonCheck.store(0);
  m_bNormalTimeout.store(true);
}

// The order matters: the scan thread is waited for first, then the framework goes, then the
// semaphore is closed and its name removed, and last the lock file descriptor is closed.
KRDevCtlYumboWifi::~KRDevCtlYumboWifi() {
  // A scan thread still running calls the framework object and the semaphore:
  // let it end (or stop making progress) before either goes away.
  if (!WaitForScanThreadEndWhileProgressing())
    KRDEV_LOG(kKRDevErrGeneral, "The scan thread did not end before the network controller was released");
  m_pPCWIFIFrmwk.reset();
  m_dicDevInfo.reset();
  if (m_pSemaphore) {
    if (sem_close(m_pSemaphore) != 0) {
      m_ulLastUSBError.store(static_cast<uint32_t>(errno));
      Trace(3, __func__, "Error in sem_close", errno);
    } else {
      m_bSemaphoreValid = false;
    }
    m_pSemaphore = nullptr;
  }
  // Closing a named semaphore leaves its name in the system, so the name is removed separately. An
  // empty name means there is nothing to remove.
  if (m_szSemName[0] && sem_unlink(m_szSemName) != 0) Trace(2, __func__, "Error in sem_unlink", errno);
  // A controller deleted while open must not keep the network scanner locked
  // for the rest of the process (ReleaseDevice normally gives the file back).
  if (m_iLockFileFd != -1) {
    ::close(m_iLockFileFd);
    // Closing is enough to drop the flock, because the lock belongs to the open file and this was
    // its descriptor.
    m_iLockFileFd = -1;
  }
}

void KRDevCtlYumboWifi::Trace(uint16_t level, const char* function, const char* text, int error) {
  if (!(dwTrcOnOffFlg & kr::log::kErrorTraceGuard)) return;
  // Kind 1 carries the system's text for an error number; kind 2 the bare line.
  WriteLog(level, function, error != 0 ? 1 : 2, error, text);
}

// The common gate of the operations that talk to the scanner: 0 lets the caller go on, any other
// value is what it returns. The operation name is passed in because __func__ here would name this
// helper in the log. A missing framework is logged as kKRDevErrNoTransport but returned as
// kGeneral.
int KRDevCtlYumboWifi::Refusal(const char* operation, const char* notCreatedText) const {
  if (!GetDeviceConnectStatus()) {
    KRDEV_LOG_AS(__FILE__, operation, kKRDevErrNotOpened, notCreatedText);
    Trace(3, operation, "device not created");
    return kNotOpened;
  }
  if (!m_pPCWIFIFrmwk) {
    KRDEV_LOG_AS(__FILE__, operation, kKRDevErrNoTransport, "m_pPCWIFIFrmwk is NULL");
    return kGeneral;
  }
  return 0;
}

// Only a failed call updates the stored status; after a success m_ucLastStatus keeps whatever the
// last failure left there.
void KRDevCtlYumboWifi::NoteFailure(int32_t result, int32_t scannerStatus) {
  if (result != 0) SetAndConvertScannerStatus(static_cast<uint32_t>(scannerStatus));
}

// Maps the framework's status numbers to the Hoda status byte in m_ucLastStatus. A status outside
// the three cases is stored as good, so this byte alone does not tell whether a call failed; the
// call's result does.
void KRDevCtlYumboWifi::SetAndConvertScannerStatus(unsigned long status) {
  switch (static_cast<int32_t>(static_cast<uint32_t>(status))) {
    case KRSVCPCWIFI_STATUS_CHECK_CONDITION:
      m_ucLastStatus = kKRHodaStatusCheckCondition;
      break;
    case KRSVCPCWIFI_STATUS_BUSY:
      m_ucLastStatus = kKRHodaStatusBusy;
      break;
    case KRSVCPCWIFI_STATUS_RESERVED_BY_OTHER:
      m_ucLastStatus = kKRHodaStatusReservationConflict;
      break;
    default:
      m_ucLastStatus = kKRHodaStatusGood;
      break;
  }
}

// ----- device lock -------------------------------------------------------------------------------

void KRDevCtlYumboWifi::OpenSemaphore() {
  // Counter, user and process together make the name unique among live controllers. The counter
  // moves on even if the creation below fails.
  std::snprintf(m_szSemName, sizeof m_szSemName, kKRWifiSemNameFormat, static_cast<int>(g_uiWifiLockID.fetch_add(1)),
                static_cast<unsigned>(getuid()), static_cast<int>(getpid()));
  int err = 0;
  for (int attempt = 0; attempt < kSemaphoreAttempts; ++attempt) {
    // A process that ended without its destructor can leave a name that a later process with the
    // same number would build again. Usually there is nothing to remove, and the failure is only
    // traced.
    if (sem_unlink(m_szSemName) != 0) Trace(2, __func__, "Error in sem_unlink", errno);
    // Made afresh and this user's own: a semaphore of that name that someone
    // made in between is never shared.
    sem_t* const sem = sem_open(m_szSemName, O_CREAT | O_EXCL, 0600, 1);
    // The starting count of 1 means the device is free; LockDevice takes it to 0 and UnlockDevice
    // brings it back.
    if (sem != SEM_FAILED) {
      m_pSemaphore = sem;
      m_bSemaphoreValid = true;
      return;
    }
    err = errno;
    // Only a name that reappeared after the removal is worth another attempt; any other error
    // would just repeat.
    if (err != EEXIST) break;
  }
  m_ulLastUSBError.store(static_cast<uint32_t>(err));
  Trace(3, __func__, "Error in sem_open", err);
  m_bSemaphoreValid = false;
}

// Makes one attempt without waiting. kLockBusy is the ordinary answer while someone holds the lock
// and is kept apart from real failures, because LockDeviceWithWait retries on that value alone.
int KRDevCtlYumboWifi::LockDevice() {
  if (!m_bSemaphoreValid) {
    KRDEV_LOG(kKRDevErrNoSemaphore, "No semaphore could be used");
    Trace(3, __func__, "No semaphore could be used.");
    return kNoSemaphore;
  }
  int rc;
  do {
    rc = sem_trywait(m_pSemaphore);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return 0;
  // Saved at once, since the tracing below may make calls that change errno.
  const int err = errno;
  if (err == EAGAIN) {
    Trace(1, __func__, "Error in sem_trywait");
    return kLockBusy;
  }
  // Reached only for real errors; a busy lock has returned above and leaves the last error number
  // untouched.
  m_ulLastUSBError.store(static_cast<uint32_t>(err));
  Trace(3, __func__, "Error in sem_trywait", err);
  return kGeneral;
}

int KRDevCtlYumboWifi::UnlockDevice() {
  if (!m_bSemaphoreValid) {
    KRDEV_LOG(kKRDevErrNoSemaphore, "No semaphore could be used");
    Trace(3, __func__, "No semaphore could be used.");
    return kNoSemaphore;
  }
  // The lock is binary: releasing a free lock leaves it free.
  std::lock_guard<std::mutex> guard(m_semPostMutex);
  // Reading the count and posting must be one step under the mutex. Two threads that both read 0
  // and both posted would raise the count to 2 and let two holders in at once.
  int value = 0;
  if (sem_getvalue(m_pSemaphore, &value) == 0 && value > 0) return 0;
  if (sem_post(m_pSemaphore) != 0) {
    const int err = errno;
    m_ulLastUSBError.store(static_cast<uint32_t>(err));
    Trace(3, __func__, "Error in sem_post", err);
    return kGeneral;
  }
  return 0;
}

// Tries at least once, even with a wait limit of 0, and stops early on success or on any error
// other than busy. At the deadline the caller gets kLockBusy. The steady clock keeps the limit
// right when the system time is changed.
int KRDevCtlYumboWifi::LockDeviceWithWait() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KRDevCtlWaitLimitMs());
  for (;;) {
    const int rc = LockDevice();
    if (rc != kLockBusy || std::chrono::steady_clock::now() >= deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(kKRDevCtlLockRetryMs));
  }
}

// ----- lock files --------------------------------------------------------------------------------

int KRDevCtlYumboWifi::TakeSharedLockFile() {
  // Present on a real system; below KR_ROOT it may still have to be made.
  kr::folders::ensure(kr::folders::Folder::PrivateTmp);
  const char* const path = m_szLockFilePath.c_str();
  // O_NOFOLLOW refuses a symbolic link, O_NONBLOCK keeps the open from hanging on a FIFO, and
  // O_CLOEXEC keeps programs started by this process from inheriting the descriptor and with it
  // the lock.
  constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = -1;
  bool created = false;
  // Opens an existing file first and creates one only when it is missing. If another process
  // creates it in between, the exclusive create fails with EEXIST and the next round opens that
  // file.
  for (int attempt = 0; attempt < kLockFileAttempts && fd < 0; ++attempt) {
    fd = ::open(path, kOpenFlags);
    if (fd >= 0 || errno != ENOENT) break;
    fd = ::open(path, kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      created = true;
    } else if (errno != EEXIST) {
      KRDEV_LOG(errno, "create file lock is fail!");
      return -1;
    }
  }
  if (fd < 0) {
    KRDEV_LOG(errno, "open file lock is fail!");
    return -1;
  }
  // Never a link (refused above), a FIFO or a device: only a regular file is a lock file.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    KRDEV_LOG(0, "open file lock is fail!");
    ::close(fd);
    return -1;
  }
  // Every user's manager opens it: the maker of the file widens it past the umask.
  if (created && ::fchmod(fd, 0666) != 0) KRDEV_LOG(errno, "The lock file's mode could not be set");
  int rc;
  do {
    // Does not wait: a scanner held by another process makes the attempt fail right away. The lock
    // lives as long as the returned descriptor, which the caller must keep and close.
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    KRDEV_LOG(errno, "lock file lock is fail!");
    ::close(fd);
    return -1;
  }
  return fd;
}

bool KRDevCtlYumboWifi::LockWifiScanner() {
  // Drops what this object still holds. flock treats a second open of the same file as another
  // holder even within one process, so a leftover descriptor would make the new attempt fail.
  UnlockWifiScanner();
  // The user's own processes meet at the per-user lock, every user's at the shared file.
  if (m_userLock.init() != 0 || m_userLock.tryLock(0) != 0) {
    KRDEV_LOG(0, "lock file lock is fail!");
    return false;
  }
  const int fd = TakeSharedLockFile();
  if (fd < 0) {
    // Both locks or neither: without the shared file the per-user lock must go back, or the user's
    // other processes would stay shut out.
    m_userLock.unlock();
    return false;
  }
  m_iLockFileFd = fd;
  return true;
}

// Can be called with nothing held, as LockWifiScanner does. The file stays on disk on purpose of
// the locking: if it were removed, one process could hold the old file while another locked a new
// one of the same name.
void KRDevCtlYumboWifi::UnlockWifiScanner() {
  if (m_iLockFileFd != -1) {
    releaseFlock(m_iLockFileFd);
    ::close(m_iLockFileFd);
    m_iLockFileFd = -1;
  }
  m_userLock.unlock();
}

// ----- opening and closing -----------------------------------------------------------------------------

int KRDevCtlYumboWifi::CreateDevice(const KRDevValueMap& scanner, const std::string* password, double keepAliveSeconds,
                                    KrSvcPCWIFIEventCallback callback) {
  TraceFrame trace("CreateDevice");
  // A second open is refused before any lock is touched, since LockWifiScanner begins by releasing
  // the locks of the connection already in use.
  if (GetDeviceConnectStatus()) {
    Trace(3, __func__, "device already opened");
    KRDEV_LOG(kKRDevErrAlreadyOpened, "Device already opened");
    return static_cast<int>(kKRDevErrAlreadyOpened);
  }
  if (!m_pPCWIFIFrmwk) {
    KRDEV_LOG(kKRDevErrNoTransport, "m_pPCWIFIFrmwk is NULL");
    return kGeneral;
  }
  if (!password) {
    KRDEV_LOG(kKRDevErrGeneral, "No password was given");
    return kGeneral;
  }
  // A scanner of interface version 2 or less predates the reservation.
  if (static_cast<uint16_t>(scanner.getInt(kKRFoundScannerUseIFVersion)) <= 2) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!LockWifiScanner()) {
    KRDEV_LOG(kKRDevErrNoTransport, "Lock wifi scanner fail");
    return static_cast<int>(kKRDevErrWifiScannerLocked);
  }
  // The lock files keep other processes away, the semaphore keeps this controller's other threads
  // away. It stays held from here through the reservation and the checks, and each way out below
  // gives it back.
  if (const int lock = LockDeviceWithWait(); lock != 0) {
    KRDEV_LOG(lock, "Can not lock the device");
    UnlockWifiScanner();
    return lock;
  }

  // The framework gets the scanner rebuilt from its dictionary. The password pointer was checked
  // above and may be dereferenced here.
  const int32_t reserved = m_pPCWIFIFrmwk->reserveScanner(KRFoundScannerInfoFromMap(scanner), *password,
                                                          keepAliveByte(keepAliveSeconds), callback, g_uiHostID);
  if (reserved != 0) {
    KRDEV_LOG(reserved, "connectScanner failed");
    const int r = DoCheckReturnError(static_cast<uint32_t>(reserved));
    if (r != 0) KRDEV_LOG(r, "Check error");
    m_bDeviceOpened.store(false);
    UnlockDevice();
    UnlockWifiScanner();
    return r;
  }
  // Marked open before the checks, because DoCheckDeviceCondition reads the identity through
  // GetHardwareInfo, which refuses a device that is not open.
  m_bDeviceOpened.store(true);
  m_dicDevInfo = scanner;

  // code keeps the raw failure of the first check that fails, r what DoCheckReturnError makes of
  // it. The checks run in order, identity, readiness, then the hook, and a failure skips the rest.
  int r = 0;
  int code = DoCheckDeviceCondition();
  if (code != 0) {
    KRDEV_LOG(code, "Getting firmware version failed");
    r = DoCheckReturnError(static_cast<uint32_t>(code));
  } else if ((code = DoCheckScanReady()) != 0) {
    KRDEV_LOG(code, "Not ready for scanning");
    r = DoCheckReturnError(static_cast<uint32_t>(code));
  } else if ((code = DoCreateDevice()) != 0) {
    KRDEV_LOG(code, "The DoCreateDevice() function returns an error");
    r = DoCheckReturnError(kKRDevErrGeneral);
  }
  if (code == 0) {
    UnlockDevice();
    return 0;
  }
  if (r != 0) KRDEV_LOG(r, "Check error");
  // The second argument says that the semaphore is held by this call, so the release hands it
  // back. It also undoes the reservation, the lock files and the open flag.
  ReleaseDeviceHolding(true, true);
  // A failure never reads as success, whatever the resolution made of it.
  return r != 0 ? r : code;
}

int KRDevCtlYumboWifi::ReleaseDevice(bool flag) { return ReleaseDeviceHolding(flag, false); }

int KRDevCtlYumboWifi::ReleaseDeviceHolding(bool flag, bool lockHeld) {
  TraceFrame trace("ReleaseDevice");
  if (!GetDeviceConnectStatus()) {
    KRDEV_LOG(kKRDevErrNotOpened, "Device is not open");
    return kNotOpened;
  }
  // Stands when there is no framework to release through; the lock files and the open flag are
  // still given back below.
  int result = kGeneral;
  if (m_pPCWIFIFrmwk) {
    KRScanControllerDevice* const sc = g_pScanControllerDevice;
    // A cut-off network cannot carry the batch end; a busy lock means a scan
    // thread (or this call's own caller) is still using the scanner.
    if (!(sc && sc->m_bIsNetWorkCutOff.load())) {
      // A caller that already holds the semaphore gets busy here, so the batch end is skipped on
      // the failure path of CreateDevice. Without a usable semaphore the batch end still runs, and
      // only a lock taken here is released.
      const int lock = LockDevice();
      if (lock != kLockBusy) {
        DoBatch(false);
        if (lock == 0) UnlockDevice();
      }
    }
    const int done = DoReleaseDevice();
    if (done != 0) KRDEV_LOG(done, "The DoRealseDevice() function returns an error");
    // Runs even if DoReleaseDevice reported an error, so the reservation does not outlive the
    // close. When both fail, the hook's error is the one returned.
    const int32_t released = m_pPCWIFIFrmwk->releaseScanner(flag);
    if (released != 0) KRDEV_LOG(released, "The releaseScanner() function returns an error");
    result = done != 0 ? done : released;
  }
  // Only for a caller that came in holding the semaphore; an ordinary ReleaseDevice must not free
  // a lock that a scan thread still has.
  if (lockHeld) UnlockDevice();
  UnlockWifiScanner();
  m_bDeviceOpened.store(false);
  return result;
}

int KRDevCtlYumboWifi::DoCreateDevice() { return 0; }
int KRDevCtlYumboWifi::DoReleaseDevice() { return 0; }

// Ends only the control connection. The open flag and the lock files stay as they are, so the
// device still counts as open afterwards.
void KRDevCtlYumboWifi::CloseConnection() {
  TraceFrame trace("CloseConnection");
  if (Refusal("CloseConnection") != 0) return;
  m_pPCWIFIFrmwk->closeScannerCtrlConnection();
}

// ----- error resolution and sense data -----------------------------------------------------------------

int KRDevCtlYumboWifi::DoCheckReturnError(unsigned long code) {
  return ResolveReturnError(code, static_cast<uint32_t>(KRSVCPCWIFI_ERR_SCANNER_STATUS));
}

int KRDevCtlYumboWifi::RequestSense(KRHoda_SENSE* sense) {
  TraceFrame trace("RequestSense");
  if (const int refused = Refusal("RequestSense")) return refused;
  if (!sense) return kBadParameter;
  uint8_t data[18] = {};
  const int32_t rc = m_pPCWIFIFrmwk->requestSense(data);
  if (rc != 0) return rc;
  // Byte 2 packs three fields: 0x62 gives bEOM 1 from bit 6, bILI 1 from bit 5 and sense key 2
  // from the low four bits.
  sense->bEOM = (data[2] >> 6) & 1;
  sense->bILI = (data[2] >> 5) & 1;
  sense->ucSenseKey = data[2] & 0x0F;
  std::memcpy(&sense->ulInformation, data + 8, sizeof sense->ulInformation);
  sense->ucASC = data[12];
  sense->ucASCQ = data[13];
  return 0;
}

// ----- identity ----------------------------------------------------------------------------------------

int KRDevCtlYumboWifi::GetHardwareInfo(KRHoda_HARDWARE_INFO* info) {
  TraceFrame trace("GetHardwareInfo");
  if (const int refused = Refusal("GetHardwareInfo")) return refused;
  if (!info) return kBadParameter;
  uint8_t data[96] = {};
  int32_t status = 0;
  const int32_t rc = m_pPCWIFIFrmwk->inquiry(0, data, &status);
  if (rc != 0) {
    NoteFailure(rc, status);
    return rc;
  }
  // The reply holds fixed-width text without terminators: vendor in bytes 8 to 15, product in 16
  // to 31, revision in 32 to 35. Each copy therefore gets its own zero, and a failed inquiry
  // leaves info untouched.
  std::memcpy(info->szVendor, data + 8, 8);
  info->szVendor[8] = '\0';
  std::memcpy(info->szProduct, data + 16, 16);
  info->szProduct[16] = '\0';
  std::memcpy(info->szRevision, data + 32, 4);
  info->szRevision[4] = '\0';
  return 0;
}

// Accepts the scanner only if vendor and product both match, and stores the firmware revision only
// after that, so a wrong device leaves the settings alone.
int KRDevCtlYumboWifi::DoCheckDeviceCondition() {
  KRHoda_HARDWARE_INFO info{};
  const int rc = GetHardwareInfo(&info);
  if (rc != 0) {
    KRDEV_LOG(rc, "Geting hardware information failed");
    return rc;
  }
  // Compares the whole array, padding and terminator included, so a shorter name with other
  // padding does not match. The constant must be at least as long as the array.
  if (std::memcmp(info.szVendor, kKRHodaVendor, sizeof info.szVendor) != 0) {
    Trace(3, __func__, "vendor not correct");
    return static_cast<int>(kKRDevErrVendorIdentity);
  }
  if (std::memcmp(info.szProduct, kKRYumboWifiProductID, sizeof info.szProduct) != 0) {
    Trace(3, __func__, "productID not correct");
    return static_cast<int>(kKRDevErrProductIdentity);
  }
  std::memcpy(m_ScanSettings.FIRMWARE_REVISION, info.szRevision, sizeof m_ScanSettings.FIRMWARE_REVISION);
  if (m_pobjKRUSBDriver) m_pobjKRUSBDriver->m_usUSBReleaseNumber = kNetworkUSBRelease;
  return 0;
}

// ----- hardware status and button ----------------------------------------------------------------------

int KRDevCtlYumboWifi::GetHardwareStatus(KRGorsk_HARDWARE_STATUS* status) {
  TraceFrame trace("GetHardwareStatus");
  if (const int refused = Refusal("GetHardwareStatus", "Device is not open")) return refused;
  if (!status) return kBadParameter;
  uint8_t data[32] = {};
  int32_t scannerStatus = 0;
  const int32_t rc = m_pPCWIFIFrmwk->getHardwareStatus(data, &scannerStatus, m_bNormalTimeout.load());
  if (rc != 0) {
    NoteFailure(rc, scannerStatus);
    return rc;
  }
  // The USB model's byte positions; bOccupiedByPC stays as the caller left it.
  DecodeHardwareStatus(data, status);
  // Set after DecodeHardwareStatus so that these two network positions have the last word: bit 6
  // of byte 16 and bit 4 of byte 6.
  status->bOccupied = data[16] & 0x40;
  status->bSleep = data[6] & 0x10;
  return 0;
}

int KRDevCtlYumboWifi::DoADFCheck() {
  KRGorsk_HARDWARE_STATUS status;
  const int rc = GetHardwareStatus(&status);
  if (rc != 0) {
    KRDEV_LOG(rc, "Getting hardware status failed");
    return rc;
  }
  // GetHardwareStatus succeeding only means the bytes arrived; the condition they describe is
  // asked for here. Codes outside the range from paper jam to missing sense data are not treated
  // as feeder errors and give 0.
  const uint32_t r = static_cast<uint32_t>(GetProperError());
  if (r >= kKRDevErrPaperJam && r <= kKRDevErrSenseNotEnoughData) {
    KRDEV_LOG(r, "Get proper error");
    return static_cast<int>(r);
  }
  return 0;
}

int KRDevCtlYumboWifi::DoButtonDectect(bool*) {
  // The scan starts through the scan controller's scanClick; the flag stays as it is.
  const uint64_t now = getCurrentTimes() / 1000;
  // Limits polling to one check per interval: with the last check at 4200, a call at 5000 does
  // nothing and one at 5201 polls. The subtraction is unsigned, so a clock set back gives a huge
  // difference and polls at once.
  if (now - m_ullLastButtonCheck.load() > 1000) {
    CheckButtonClick();
    // Stores the time read before the check, so a slow check counts toward the next interval. The
    // result is ignored, and a failed poll also waits for its next turn.
    m_ullLastButtonCheck.store(now);
  }
  return 0;
}

int KRDevCtlYumboWifi::CheckButtonClick() {
  if (const int lock = LockDeviceWithWait(); lock != 0) return lock;
  KRGorsk_HARDWARE_STATUS status;
  // GetHardwareStatus passes this flag on to the framework. It is switched back before the
  // semaphore is released, so the next holder finds the normal setting.
  m_bNormalTimeout.store(false);
  const int rc = GetHardwareStatus(&status);
  m_bNormalTimeout.store(true);
  // Released before scanClick below, so that work started by the click can take the lock itself.
  UnlockDevice();
  if (rc != 0) {
    if (LOG_MODE == 1) KRDEV_LOG(rc, "Getting hardware information failed");
    return rc;
  }
  if (status.bScanButton) {
    // Stored before scanClick, so the long-page choice is already in place when the click is
    // handled.
    m_bLongPageScan.store(status.bLongPageRequest);
    if (KRScanControllerDevice* sc = g_pScanControllerDevice) sc->scanClick(this);
  }
  return 0;
}

int KRDevCtlYumboWifi::GetWifiDevIntensity(int* intensity) {
  TraceFrame trace("GetWifiDevIntensity");
  if (const int refused = Refusal("GetWifiDevIntensity")) return refused;
  // The reading is only for display: while a scan holds the lock for its whole
  // job, one attempt answers busy at once instead of holding up the caller.
  const int lock = GetScanRunning() ? LockDevice() : LockDeviceWithWait();
  if (lock != 0) return lock;
  int32_t value = 0;
  const int32_t rc = m_pPCWIFIFrmwk->getWifiStatus(&value);
  UnlockDevice();
  // The output is written only on success, and a null pointer is allowed: the scanner is still
  // asked and the result code still returned.
  if (rc == 0 && intensity) *intensity = value;
  return rc;
}

// ----- counters and power-off time ---------------------------------------------------------------------

int KRDevCtlYumboWifi::DoGetCount(unsigned long* c1, unsigned long* c2, unsigned long* c3) {
  TraceFrame trace("DoGetCount");
  if (const int refused = Refusal("DoGetCount")) return refused;
  uint32_t counters[3] = {};
  int32_t status = 0;
  const int32_t rc = m_pPCWIFIFrmwk->getConsumablesInfo(counters, &status);
  if (rc != 0) {
    NoteFailure(rc, status);
  } else {
    // Each pointer may be null on its own, and after a failure none of the three outputs is
    // written.
    if (c1) *c1 = counters[0];
    if (c2) *c2 = counters[1];
    if (c3) *c3 = counters[2];
  }
  // The control connection is closed after success and failure alike; rc was saved before, so
  // closing does not change the answer.
  CloseConnection();
  return rc;
}

int KRDevCtlYumboWifi::DoClearCount(uint8_t) {
  TraceFrame trace("DoClearCount");
  if (const int refused = Refusal("DoClearCount")) return refused;
  int32_t status = 0;
  const int32_t rc = m_pPCWIFIFrmwk->resetConsumablesInfo(&status);
  // Called without a check because NoteFailure ignores a result of 0.
  NoteFailure(rc, status);
  CloseConnection();
  return rc;
}

int KRDevCtlYumboWifi::DoGetDevicePowerOffTime(unsigned char* value, unsigned char* second) {
  TraceFrame trace("DoGetDevicePowerOffTime");
  if (const int refused = Refusal("DoGetDevicePowerOffTime")) return refused;
  // Unlike the counters, both outputs are required, and the check comes before any request is
  // sent.
  if (!value || !second) return kBadParameter;
  uint8_t info[2] = {};
  int32_t status = 0;
  const int32_t rc = m_pPCWIFIFrmwk->getPowerInfo(info, &status);
  if (rc != 0) {
    NoteFailure(rc, status);
    return rc;
  }
  *value = info[0];
  *second = info[1];
  return 0;
}

int KRDevCtlYumboWifi::DoSetDevicePowerOffTime(unsigned char value, unsigned char second) {
  TraceFrame trace("DoSetDevicePowerOffTime");
  if (const int refused = Refusal("DoSetDevicePowerOffTime")) return refused;
  // Same byte order as the reading side, value first and second after it, so a pair that was read
  // can be written back as it is.
  const uint8_t info[2] = {value, second};
  int32_t status = 0;
  const int32_t rc = m_pPCWIFIFrmwk->setPowerInfo(info, &status);
  NoteFailure(rc, status);
  return rc;
}

// ----- the found scanner's dictionary ------------------------------------------------------------------

KRDevValueMap KRFoundScannerInfoToMap(const KrSvcPCWIFIScannerInfo& info) {
  KRDevValueMap m;
  m.setString(kKRFoundScannerName, info.name);
  m.setString(kKRFoundScannerMacAddress, info.macAddress);
  m.setString(kKRFoundScannerIp, info.ip);
  m.setInt(kKRFoundScannerPort, info.port);
  // Host numbers above the signed range are stored as negative values; the cast back in
  // KRFoundScannerHostID restores the same 64 bits.
  m.setInt(kKRFoundScannerHostID, static_cast<int64_t>(info.hostID));
  m.setInt(kKRFoundScannerDeviceStatus, info.deviceStatus);
  m.setInt(kKRFoundScannerConnectStatus1, info.connectStatus1);
  m.setString(kKRFoundScannerHostIPAddress, info.hostIPAddress);
  m.setString(kKRFoundScannerProductID, info.productID);
  m.setInt(kKRFoundScannerUseIFVersion, info.useIFVersion);
  m.setInt(kKRFoundScannerPassWordExist, info.passWordExist);
  return m;
}

uint64_t KRFoundScannerHostID(const KRDevValueMap& map) {
  // A dictionary without a host number gives -1, which becomes the largest 64-bit value, so a
  // missing entry is not mistaken for host 0.
  return static_cast<uint64_t>(map.getInt(kKRFoundScannerHostID, -1));
}

// The counterpart of KRFoundScannerInfoToMap under the same keys; a field added to one must be
// added to the other or it is lost on the way through CreateDevice.
KrSvcPCWIFIScannerInfo KRFoundScannerInfoFromMap(const KRDevValueMap& map) {
  KrSvcPCWIFIScannerInfo info;
  info.name = map.getString(kKRFoundScannerName);
  info.macAddress = map.getString(kKRFoundScannerMacAddress);
  info.ip = map.getString(kKRFoundScannerIp);
  // Cut to 16 bits without a range check: a stored 65616 would come out as 80.
  info.port = static_cast<uint16_t>(map.getInt(kKRFoundScannerPort));
  info.hostID = KRFoundScannerHostID(map);
  info.deviceStatus = static_cast<int32_t>(map.getInt(kKRFoundScannerDeviceStatus));
  info.connectStatus1 = static_cast<int32_t>(map.getInt(kKRFoundScannerConnectStatus1));
  info.hostIPAddress = map.getString(kKRFoundScannerHostIPAddress);
  info.productID = map.getString(kKRFoundScannerProductID);
  info.useIFVersion = static_cast<uint16_t>(map.getInt(kKRFoundScannerUseIFVersion));
  info.passWordExist = static_cast<int32_t>(map.getInt(kKRFoundScannerPassWordExist));
  return info;
}
