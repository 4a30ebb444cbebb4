/*
 * Opens one USB device by vendor, product and location, moves bulk data through it and guards it
 * with two lock files, one for the device and one for the interface. OpenDevice() lists the
 * devices of every backend and hands each match to DeviceStep(), which opens a link and lets
 * InterfaceStep() pick the bulk pipes. Transfer() and CloseDevice() bracket their work with
 * BeginInterfaceUse() and EndInterfaceUse(), so users of the same interface take turns. Methods
 * return a device error code, while the detailed cause of a USB failure goes to `m_ulLastError`.
 */
#include "KRUSBDriver.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "KRAppGlobals.h"
#include "KRDevErrorCodes.h"
#include "KRErrorTrace.h"
#include "KRLog.h"
#include "KRScanControllerDevice.h"
#include "KRUSBDriverTestSeam.h"
#include "KRUSBProductIDs.h"

namespace {

constexpr uint32_t kDefaultShortTimeoutMs = 20000;
constexpr uint32_t kDefaultLongTimeoutMs = 60000;
// Atomic because transfers read the limits while a test may be changing them from another thread.
std::atomic<uint32_t> gShortTimeoutMs{kDefaultShortTimeoutMs};
std::atomic<uint32_t> gLongTimeoutMs{kDefaultLongTimeoutMs};
std::atomic<uint32_t> gInterfaceWaitMs{kKRUSBInterfaceWaitLimitMs};

// A console line and, where the trace switch allows, an error trace line.
#define KR_USB_FAIL(code, text) kr::log::logAndTraceError(__LINE__, __FILE__, __func__, (code), (text))

void sleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep() writes the remaining time back into `ts`, so a signal does not cut the wait short
  // or start it over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// A lock call's result as a device error code; an unexpected errno goes to
// `lastError`.
int lockResult(int err, uint32_t& lastError) {
  if (err == 0) return 0;
  // A busy lock is an ordinary outcome, so `lastError` keeps its value.
  if (err == EWOULDBLOCK) return static_cast<int>(kKRDevErrLockBusy);
  lastError = static_cast<uint32_t>(err);
  return static_cast<int>(kKRDevErrGeneral);
}

}  // namespace

void KRUSBSetTransferTimeoutsForTesting(uint32_t belowType20Ms, uint32_t otherMs) {
  // Only two zeros restore the defaults; a single zero is stored as a time-out of 0.
  const bool restore = belowType20Ms == 0 && otherMs == 0;
  gShortTimeoutMs = restore ? kDefaultShortTimeoutMs : belowType20Ms;
  gLongTimeoutMs = restore ? kDefaultLongTimeoutMs : otherMs;
}

uint32_t KRUSBTransferTimeoutMs(uint8_t hardwareType) {
  // Types 0 to 19 get 20 seconds by default, types from 20 on get 60. Transfer() passes 0 when
  // there is no scan controller, which selects the short limit.
  return hardwareType < 20 ? gShortTimeoutMs.load() : gLongTimeoutMs.load();
}

void KRUSBSetInterfaceWaitLimitForTesting(uint32_t ms) { gInterfaceWaitMs = ms ? ms : kKRUSBInterfaceWaitLimitMs; }

uint32_t KRUSBInterfaceWaitLimitMs() { return gInterfaceWaitMs.load(); }

uint16_t KRUSBDefaultProductID(uint8_t defaultDeviceType) {
  switch (defaultDeviceType) {
    case 14: return kKRProductIdDweftM;
    case 15: return kKRProductIdDweftMi;
    case 16: return kKRProductIdYumboMV;
    case 22: return kKRProductIdNorla;
    case 23: return kKRProductIdNorlai;
    case 40: return kKRProductIdLenk;
    default: return kKRProductIdKiber;
  }
}

KRUSBDriver::KRUSBDriver() {
  // The lock files themselves are opened at the first take, for the location
  // of that moment; here only their folder is made ready.
  const int deviceErr = m_semDevice.init();
  // A failure does not stop construction. The flag stays false, LockDevice() and LockInterface()
  // then return kKRDevErrNoSemaphore, and transfers use the in-process lock instead.
  if (deviceErr) KR_USB_FAIL(static_cast<uint32_t>(deviceErr), "Error in making the lock folder");
  m_bDeviceSemValid = deviceErr == 0;
  const int interfaceErr = m_semInterface.init();
  if (interfaceErr) KR_USB_FAIL(static_cast<uint32_t>(interfaceErr), "Error in making the lock folder");
  m_bInterfaceSemValid = interfaceErr == 0;
  m_usProductID = KRUSBDefaultProductID(DEFAULT_DEVICE_TYPE);
}

// The lock files are left in place for the next holder; closing them drops
// any lock still held.
KRUSBDriver::~KRUSBDriver() { CloseDevice(); }

int KRUSBDriver::OpenDevice() { return OpenDevice(kKRUSBVendorID, m_usProductID); }

int KRUSBDriver::OpenDevice(long vendor, long product) {
  if (bValid) CloseDevice();
  std::vector<KRUSBDeviceInfo> devices;
  bool listed = false;
  KRUSBResult listError;
  for (const auto& backend : KRUSBBackends()) {
    const KRUSBResult r = backend->listDevices(devices);
    if (r.ok() || r.status == KRUSBStatus::NotSupported)  // a backend without devices
      listed = true;
    else
      listError = r;
  }
  // It is enough that one backend could be listed; only when all fail is the last error reported.
  if (!listed) {
    m_ulLastError = KRUSBErrorCode(listError);
    KR_USB_FAIL(m_ulLastError, "Could not get matching service");
    return static_cast<int>(kKRDevErrGeneral);
  }
  int matched = 0;
  for (const KRUSBDeviceInfo& d : devices) {
    if (d.vendor != vendor || d.product != product) continue;
    ++matched;
    // A match that cannot be opened does not end the search. If none opens, `m_ulLastError` holds
    // what the last failing step left there.
    if (DeviceStep(d) == 0) {
      bValid = true;
      return 0;
    }
  }
  if (matched == 0) {
    m_ulLastError = kKRUSBErrNoDevice;
    KR_USB_FAIL(m_ulLastError, "device not found");
  }
  return static_cast<int>(kKRDevErrGeneral);
}

int KRUSBDriver::DeviceStep(const KRUSBDeviceInfo& device) {
  // Several devices may share vendor and product; only the one at the configured location is
  // opened.
  if (device.location != m_ulLocationID) {
    m_ulLastError = kKRUSBErrNoDevice;
    KR_USB_FAIL(m_ulLastError, "Not Current device connecting");
    return static_cast<int>(kKRDevErrNotConnectingDevice);
  }
  char usbName[16];
  std::snprintf(usbName, sizeof usbName, "0x%.8lx", static_cast<unsigned long>(device.location));
  DeviceRegistInfo(2, usbName);
  m_usUSBReleaseNumber = device.speed == kKRUSBSpeedHigh ? 0x0200 : 0x0101;

  // Held locally until every step has succeeded, so each early return below closes the device and
  // leaves the members for the link unset.
  std::unique_ptr<KRUSBDeviceLink> link;
  KRUSBResult r = device.backend ? device.backend->openDevice(device, link)
                                 : KRUSBResult::of(KRUSBStatus::NoDevice);
  if (!r.ok() || !link) {
    // A backend that reports success without giving a link is treated as no device.
    m_ulLastError = r.ok() ? kKRUSBErrNoDevice : KRUSBErrorCode(r);
    KR_USB_FAIL(m_ulLastError, "Unable to open device");
    return static_cast<int>(kKRDevErrGeneral);
  }
  r = link->setConfiguration(1);
  if (!r.ok()) {
    m_ulLastError = KRUSBErrorCode(r);
    KR_USB_FAIL(m_ulLastError, "Unable to set the configuration");
    return static_cast<int>(kKRDevErrGeneral);
  }
  r = link->findFirstInterface();
  if (!r.ok()) {
    m_ulLastError = KRUSBErrorCode(r);
    KR_USB_FAIL(m_ulLastError, "interface not found");
    return static_cast<int>(kKRDevErrGeneral);
  }
  std::vector<KRUSBEndpoint> endpoints;
  const int rc = InterfaceStep(*link, endpoints);
  if (rc != 0) return rc;  // the link's destructor releases the interface and closes the device
  m_usbDeviceRef = device;
  m_ppDeviceInterface = std::move(link);
  m_endpoints = std::move(endpoints);
  m_openLocation = device.location;
  return 0;
}

int KRUSBDriver::InterfaceStep(KRUSBDeviceLink& link, std::vector<KRUSBEndpoint>& endpoints) {
  // Pipe numbers are 1-based places in the endpoint list, and 0 means none.
  m_inPipeRef = m_outPipeRef = 0;
  const KRUSBResult r = link.openInterface(endpoints);
  if (!r.ok()) {
    m_ulLastError = KRUSBErrorCode(r);
    KR_USB_FAIL(m_ulLastError, "Unable to open interface");
    return static_cast<int>(kKRDevErrGeneral);
  }
  if (endpoints.size() < 2) {
    KR_USB_FAIL(static_cast<uint32_t>(endpoints.size()), "number of endpoints is less than 2");
    return static_cast<int>(kKRDevErrGeneral);
  }
  // The first bulk endpoint in each direction wins: for interrupt, bulk IN, bulk OUT the pipes are
  // 2 and 3. The bound of 255 keeps `i + 1` within a uint8_t.
  for (size_t i = 0; i < endpoints.size() && i < 255; ++i) {
    const KRUSBEndpoint& e = endpoints[i];
    // The low two bits of an endpoint's attributes are its transfer type.
    if ((e.attributes & 0x03) != kKRUSBTransferBulk) continue;
    const uint8_t pipe = static_cast<uint8_t>(i + 1);
    if ((e.address & kKRUSBDirectionIn) && m_inPipeRef == 0) m_inPipeRef = pipe;
    if (!(e.address & kKRUSBDirectionIn) && m_outPipeRef == 0) m_outPipeRef = pipe;
  }
  if (m_inPipeRef == 0 || m_outPipeRef == 0) {
    KR_USB_FAIL(kKRDevErrGeneral, "m_inPipeRef or m_outPipeRef error");
    m_inPipeRef = m_outPipeRef = 0;
    return static_cast<int>(kKRDevErrGeneral);
  }
  return 0;
}

KRUSBDriver::InterfaceHold KRUSBDriver::BeginInterfaceUse() {
  // Without a usable lock file, only threads sharing this driver object are kept apart.
  if (!m_bInterfaceSemValid) {
    m_interfaceFallback.lock();
    return InterfaceHold::Fallback;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KRUSBInterfaceWaitLimitMs());
  for (;;) {
    const int rc = LockInterface();
    if (rc == 0) return InterfaceHold::Lock;
    // An unexpected lock error is not waited out: the caller gets None, goes on without a lock,
    // and EndInterfaceUse() has nothing to release.
    if (rc != static_cast<int>(kKRDevErrLockBusy)) return InterfaceHold::None;
    // Tested after the attempt, so the lock is tried at least once however short the limit.
    if (std::chrono::steady_clock::now() >= deadline) return InterfaceHold::TimedOut;
    sleepMs(3);
  }
}

void KRUSBDriver::EndInterfaceUse(InterfaceHold hold) {
  if (hold == InterfaceHold::Lock) UnlockInterface();
  if (hold == InterfaceHold::Fallback) m_interfaceFallback.unlock();
}

int KRUSBDriver::Transfer(bool in, void* data, unsigned long length, unsigned long* received) {
  const InterfaceHold hold = BeginInterfaceUse();
  if (hold == InterfaceHold::TimedOut) {
    // Another transport or process kept the device's interface lock.
    m_ulLastError = ETIMEDOUT;
    KR_USB_FAIL(m_ulLastError, "The interface lock stays busy");
    return static_cast<int>(kKRDevErrGeneral);
  }
  // Tested only after the wait for the interface, since CloseDevice() may have run meanwhile on
  // another thread.
  if (!bValid || !m_ppDeviceInterface) {
    KR_USB_FAIL(kKRDevErrTransportNotOpen, "bValid is null");
    EndInterfaceUse(hold);
    return static_cast<int>(kKRDevErrTransportNotOpen);
  }
  // A null buffer is accepted for a zero-length transfer.
  if (!data && length > 0) {
    EndInterfaceUse(hold);
    m_ulLastError = EINVAL;
    KR_USB_FAIL(m_ulLastError, in ? "The ReadPipeTO() function returns an error"
                                  : "The WritePipeTO() function returns an error");
    return static_cast<int>(kKRDevErrGeneral);
  }
  // The main thread may change the hardware type while a device thread transfers.
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  const uint8_t hardwareType =
      sc ? std::atomic_ref<uint8_t>(sc->m_ucHardWareType).load(std::memory_order_relaxed) : 0;
  const uint32_t timeoutMs = KRUSBTransferTimeoutMs(hardwareType);
  const uint8_t pipe = in ? m_inPipeRef : m_outPipeRef;
  // InterfaceStep() does not succeed with a pipe of 0, so on an open device the index is in range.
  const uint8_t endpoint = m_endpoints[pipe - 1].address;
  size_t done = 0;
  KRUSBResult r = m_ppDeviceInterface->bulkTransfer(endpoint, static_cast<uint8_t*>(data), length, &done, timeoutMs);
  // A bulk OUT transfer that moved fewer bytes than asked lost data.
  if (r.ok() && !in && done != length) r = KRUSBResult::of(KRUSBStatus::SystemError, EIO);
  // Released before any error is logged, so logging does not keep others from the interface.
  EndInterfaceUse(hold);
  if (!r.ok()) {
    m_ulLastError = KRUSBErrorCode(r);
    KR_USB_FAIL(m_ulLastError, in ? "The ReadPipeTO() function returns an error"
                                  : "The WritePipeTO() function returns an error");
    return static_cast<int>(kKRDevErrGeneral);
  }
  // Written only on success, so the caller's count is unchanged after a time-out even if some
  // bytes arrived. A short read counts as success.
  if (in && received) *received = done;
  return 0;
}

int KRUSBDriver::RawWriteData(void* data, unsigned long length) { return Transfer(false, data, length, nullptr); }

int KRUSBDriver::RawReadData(void* buffer, unsigned long length, unsigned long* received) {
  return Transfer(true, buffer, length, received);
}

void KRUSBDriver::CloseDevice() {
  // Makes a second close harmless, as when the destructor runs after an explicit one.
  if (!bValid) return;
  // A close that waited its bound for the interface lock closes all the same.
  const InterfaceHold hold = BeginInterfaceUse();
  if (hold == InterfaceHold::TimedOut) KR_USB_FAIL(ETIMEDOUT, "The interface lock stays busy");
  bValid = false;
  // Destroys the link, and so ends the claim on the interface, while the interface lock is still
  // held.
  m_ppDeviceInterface.reset();
  m_endpoints.clear();
  m_inPipeRef = m_outPipeRef = 0;
  m_openLocation = -1;
  EndInterfaceUse(hold);
}

uint32_t KRUSBDriver::LockLocation() const {
  // While a device is open its own location names the lock, so a change of `m_ulLocationID` does
  // not move it. The 64-bit type lets -1 stand for closed beside every 32-bit location.
  const int64_t open = m_openLocation.load();
  return open >= 0 ? static_cast<uint32_t>(open) : m_ulLocationID;
}

int KRUSBDriver::TakeLock(bool valid, KRUSBLockFile& lock) {
  if (!valid) {
    KR_USB_FAIL(kKRDevErrNoSemaphore, "No semaphore could be used");
    return static_cast<int>(kKRDevErrNoSemaphore);
  }
  // Makes one attempt and does not wait; a held lock comes back as kKRDevErrLockBusy, and waiting
  // is up to the caller, as in BeginInterfaceUse().
  return lockResult(lock.tryLock(LockLocation()), m_ulLastError);
}

int KRUSBDriver::ReleaseLock(bool valid, KRUSBLockFile& lock) {
  if (!valid) {
    KR_USB_FAIL(kKRDevErrNoSemaphore, "No semaphore could be used");
    return static_cast<int>(kKRDevErrNoSemaphore);
  }
  return lockResult(lock.unlock(), m_ulLastError);
}

int KRUSBDriver::LockDevice() { return TakeLock(m_bDeviceSemValid, m_semDevice); }
int KRUSBDriver::UnlockDevice() { return ReleaseLock(m_bDeviceSemValid, m_semDevice); }
int KRUSBDriver::LockInterface() { return TakeLock(m_bInterfaceSemValid, m_semInterface); }
int KRUSBDriver::UnlockInterface() { return ReleaseLock(m_bInterfaceSemValid, m_semInterface); }
