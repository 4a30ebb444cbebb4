#include "KRUSBDriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "KRAppGlobals.h"
#include "KRDevErrorCodes.h"
#include "KRLog.h"
#include "KRScanControllerDevice.h"
#include "KRUSBDriverTestSeam.h"
#include "KRUSBProductIDs.h"
#include "KrFolders.h"

std::atomic<uint32_t> g_uiLockID{0};

namespace {

constexpr uint32_t kTraceGuard = 0x80000601u;
constexpr uint32_t kDefaultShortTimeoutMs = 20000;
constexpr uint32_t kDefaultLongTimeoutMs = 60000;
std::atomic<uint32_t> gShortTimeoutMs{kDefaultShortTimeoutMs};
std::atomic<uint32_t> gLongTimeoutMs{kDefaultLongTimeoutMs};

// A console line and, where the trace switch allows, an error trace line.
void logError(uint16_t line, const char* function, uint32_t code, const char* text) {
  ConsoleLogPrint(line, __FILE__, function, code, text);
  if (dwTrcOnOffFlg & kTraceGuard) WriteLog(3, function, 2, static_cast<int32_t>(code), text);
}
#define KR_USB_FAIL(code, text) logError(__LINE__, __func__, (code), (text))

void sleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Unlinks any semaphore of that name, then creates a fresh one (0600, value 1).
// A name that another process made again in between is unlinked and tried
// again, so the transport never shares a semaphore it did not make.
sem_t* replaceSemaphore(const char* name) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (sem_unlink(name) != 0 && errno != ENOENT)
      KR_USB_FAIL(static_cast<uint32_t>(errno), "Error in sem_unlink");
    sem_t* s = sem_open(name, O_CREAT | O_EXCL, 0600, 1);
    if (s != SEM_FAILED) return s;
    if (errno != EEXIST) break;
  }
  KR_USB_FAIL(static_cast<uint32_t>(errno), "Error in sem_open");
  return nullptr;
}

int lockSemaphore(bool valid, sem_t* sem, uint32_t& lastError) {
  if (!valid || !sem) {
    KR_USB_FAIL(kKRDevErrNoSemaphore, "No semaphore could be used");
    return static_cast<int>(kKRDevErrNoSemaphore);
  }
  if (sem_trywait(sem) == 0) return 0;
  if (errno == EAGAIN) return static_cast<int>(kKRDevErrLockBusy);
  lastError = static_cast<uint32_t>(errno);
  return static_cast<int>(kKRDevErrGeneral);
}

int unlockSemaphore(bool valid, sem_t* sem, uint32_t& lastError) {
  if (!valid || !sem) {
    KR_USB_FAIL(kKRDevErrNoSemaphore, "No semaphore could be used");
    return static_cast<int>(kKRDevErrNoSemaphore);
  }
  if (sem_post(sem) == 0) return 0;
  lastError = static_cast<uint32_t>(errno);
  return static_cast<int>(kKRDevErrGeneral);
}

}  // namespace

void KRUSBSetTransferTimeoutsForTesting(uint32_t belowType20Ms, uint32_t otherMs) {
  const bool restore = belowType20Ms == 0 && otherMs == 0;
  gShortTimeoutMs = restore ? kDefaultShortTimeoutMs : belowType20Ms;
  gLongTimeoutMs = restore ? kDefaultLongTimeoutMs : otherMs;
}

uint32_t KRUSBTransferTimeoutMs(uint8_t hardwareType) {
  return hardwareType < 20 ? gShortTimeoutMs.load() : gLongTimeoutMs.load();
}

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

namespace {

std::string base36(uint64_t v, int width) {
  std::string out;
  do {
    const unsigned d = static_cast<unsigned>(v % 36);
    out.insert(out.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10)));
    v /= 36;
  } while (v);
  while (static_cast<int>(out.size()) < width) out.insert(out.begin(), '0');
  return out;
}

uint32_t fnv1a(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

constexpr uint64_t k36Pow4 = 36ull * 36 * 36 * 36;

}  // namespace

std::string KRUSBUserToken() {
  const unsigned long uid = static_cast<unsigned long>(getuid());
  const std::string root = kr::folders::root();
  // Below KR_ROOT (tests, the demonstration) each root gets names of its own,
  // as the folders do, so runs side by side never meet.
  if (!root.empty()) return base36(fnv1a(std::to_string(uid) + ":" + root) % k36Pow4, 4);
  if (uid < k36Pow4) return base36(uid, 1);
  return base36(fnv1a(std::to_string(uid)) % k36Pow4, 4);
}

bool KRUSBSemaphoreName(char* out, const char* stem, uint32_t id) {
  const std::string token = KRUSBUserToken();
  const int len = std::snprintf(out, kKRUSBSemNameSize, "%s%u.%s", stem, id, token.c_str());
  if (len < 0 || static_cast<size_t>(len) >= kKRUSBSemNameSize) {
    out[0] = '\0';
    return false;
  }
  return true;
}

KRUSBDriver::KRUSBDriver() {
  if (KRUSBSemaphoreName(m_szDeviceSemName, "/krusbd.devicelock", g_uiLockID++)) {
    m_semDevice = replaceSemaphore(m_szDeviceSemName);
  } else {
    KR_USB_FAIL(ENAMETOOLONG, "Error in sem_open");
  }
  m_bDeviceSemValid = m_semDevice != nullptr;
  if (KRUSBSemaphoreName(m_szInterfaceSemName, "/krusbd.interfacelock", g_uiLockID++)) {
    m_semInterface = replaceSemaphore(m_szInterfaceSemName);
  } else {
    KR_USB_FAIL(ENAMETOOLONG, "Error in sem_open");
  }
  m_bInterfaceSemValid = m_semInterface != nullptr;
  m_usProductID = KRUSBDefaultProductID(DEFAULT_DEVICE_TYPE);
}

KRUSBDriver::~KRUSBDriver() {
  CloseDevice();
  if (m_bDeviceSemValid && sem_close(m_semDevice) != 0)
    KR_USB_FAIL(static_cast<uint32_t>(errno), "Error in sem_close");
  if (m_bInterfaceSemValid && sem_close(m_semInterface) != 0)
    KR_USB_FAIL(static_cast<uint32_t>(errno), "Error in sem_close");
  if (m_szDeviceSemName[0] && sem_unlink(m_szDeviceSemName) != 0 && errno != ENOENT)
    KR_USB_FAIL(static_cast<uint32_t>(errno), "Error in sem_unlink");
  if (m_szInterfaceSemName[0] && sem_unlink(m_szInterfaceSemName) != 0 && errno != ENOENT)
    KR_USB_FAIL(static_cast<uint32_t>(errno), "Error in sem_unlink");
}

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
  if (!listed) {
    m_ulLastError = KRUSBErrorCode(listError);
    KR_USB_FAIL(m_ulLastError, "Could not get matching service");
    return static_cast<int>(kKRDevErrGeneral);
  }
  int matched = 0;
  for (const KRUSBDeviceInfo& d : devices) {
    if (d.vendor != vendor || d.product != product) continue;
    ++matched;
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
  if (device.location != m_ulLocationID) {
    m_ulLastError = kKRUSBErrNoDevice;
    KR_USB_FAIL(m_ulLastError, "Not Current device connecting");
    return static_cast<int>(kKRDevErrNotConnectingDevice);
  }
  char usbName[16];
  std::snprintf(usbName, sizeof usbName, "0x%.8lx", static_cast<unsigned long>(device.location));
  DeviceRegistInfo(2, usbName);
  m_usUSBReleaseNumber = device.speed == kKRUSBSpeedHigh ? 0x0200 : 0x0101;

  std::unique_ptr<KRUSBDeviceLink> link;
  KRUSBResult r = device.backend ? device.backend->openDevice(device, link)
                                 : KRUSBResult::of(KRUSBStatus::NoDevice);
  if (!r.ok() || !link) {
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
  return 0;
}

int KRUSBDriver::InterfaceStep(KRUSBDeviceLink& link, std::vector<KRUSBEndpoint>& endpoints) {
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
  for (size_t i = 0; i < endpoints.size() && i < 255; ++i) {
    const KRUSBEndpoint& e = endpoints[i];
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
  if (!m_bInterfaceSemValid) {
    m_interfaceFallback.lock();
    return InterfaceHold::Fallback;
  }
  for (;;) {
    const int rc = LockInterface();
    if (rc == 0) return InterfaceHold::Semaphore;
    if (rc != static_cast<int>(kKRDevErrLockBusy)) return InterfaceHold::None;
    sleepMs(3);
  }
}

void KRUSBDriver::EndInterfaceUse(InterfaceHold hold) {
  if (hold == InterfaceHold::Semaphore) UnlockInterface();
  if (hold == InterfaceHold::Fallback) m_interfaceFallback.unlock();
}

int KRUSBDriver::Transfer(bool in, void* data, unsigned long length, unsigned long* received) {
  const InterfaceHold hold = BeginInterfaceUse();
  if (!bValid || !m_ppDeviceInterface) {
    KR_USB_FAIL(kKRDevErrTransportNotOpen, "bValid is null");
    EndInterfaceUse(hold);
    return static_cast<int>(kKRDevErrTransportNotOpen);
  }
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
  const uint8_t endpoint = m_endpoints[pipe - 1].address;
  size_t done = 0;
  KRUSBResult r = m_ppDeviceInterface->bulkTransfer(endpoint, static_cast<uint8_t*>(data), length, &done, timeoutMs);
  // A bulk OUT transfer that moved fewer bytes than asked lost data.
  if (r.ok() && !in && done != length) r = KRUSBResult::of(KRUSBStatus::SystemError, EIO);
  EndInterfaceUse(hold);
  if (!r.ok()) {
    m_ulLastError = KRUSBErrorCode(r);
    KR_USB_FAIL(m_ulLastError, in ? "The ReadPipeTO() function returns an error"
                                  : "The WritePipeTO() function returns an error");
    return static_cast<int>(kKRDevErrGeneral);
  }
  if (in && received) *received = done;
  return 0;
}

int KRUSBDriver::RawWriteData(void* data, unsigned long length) { return Transfer(false, data, length, nullptr); }

int KRUSBDriver::RawReadData(void* buffer, unsigned long length, unsigned long* received) {
  return Transfer(true, buffer, length, received);
}

void KRUSBDriver::CloseDevice() {
  if (!bValid) return;
  const InterfaceHold hold = BeginInterfaceUse();
  bValid = false;
  m_ppDeviceInterface.reset();
  m_endpoints.clear();
  m_inPipeRef = m_outPipeRef = 0;
  EndInterfaceUse(hold);
}

int KRUSBDriver::LockDevice() { return lockSemaphore(m_bDeviceSemValid, m_semDevice, m_ulLastError); }
int KRUSBDriver::UnlockDevice() { return unlockSemaphore(m_bDeviceSemValid, m_semDevice, m_ulLastError); }
int KRUSBDriver::LockInterface() { return lockSemaphore(m_bInterfaceSemValid, m_semInterface, m_ulLastError); }
int KRUSBDriver::UnlockInterface() { return unlockSemaphore(m_bInterfaceSemValid, m_semInterface, m_ulLastError); }
