// The backend list, the error table and the location identifier rule.
#include <cerrno>
#include <mutex>

#include "KRUSBTransport.h"
#include "KrFolders.h"

namespace {

// KRUSBErrorCode() takes the first row with the same status.
struct ErrorRow {
  KRUSBStatus status;
  uint32_t code;  // 0 with SystemError: the errno itself
};

// The one table from a backend's result to the code of m_ulLastError.
constexpr ErrorRow kErrorTable[] = {
    {KRUSBStatus::Ok, 0},
    {KRUSBStatus::NoDevice, kKRUSBErrNoDevice},
    {KRUSBStatus::NotResponding, kKRUSBErrNotResponding},
    {KRUSBStatus::PipeStalled, kKRUSBErrPipeStalled},
    {KRUSBStatus::TimedOut, kKRUSBErrTransactionTimeout},
    {KRUSBStatus::NotSupported, ENOTSUP},
    {KRUSBStatus::SystemError, 0},
};

// Guards both list pointers, including the first building of the default list.
std::mutex gBackendsLock;
// Never destroyed: a backend's watcher thread may still run at exit.
std::vector<std::shared_ptr<KRUSBBackend>>* gBackends = nullptr;
// Kept apart from the test list, so ending a test brings back the same backend objects.
std::vector<std::shared_ptr<KRUSBBackend>>* gDefaultBackends = nullptr;

}  // namespace

uint32_t KRUSBErrorCode(const KRUSBResult& r) {
  for (const ErrorRow& row : kErrorTable) {
    if (row.status != r.status) continue;
    // An unknown errno becomes EIO, because 0 would read as no error. The other statuses ignore
    // the errno: NoDevice with ECONNREFUSED still gives kKRUSBErrNoDevice.
    if (r.status == KRUSBStatus::SystemError) return static_cast<uint32_t>(r.sysErrno ? r.sysErrno : EIO);
    return row.code;
  }
  return static_cast<uint32_t>(EIO);
}

// Returns a copy, so callers can go through the backends without holding the lock.
std::vector<std::shared_ptr<KRUSBBackend>> KRUSBBackends() {
  std::lock_guard<std::mutex> lock(gBackendsLock);
  if (gBackends) return *gBackends;
  if (!gDefaultBackends) {
    gDefaultBackends = new std::vector<std::shared_ptr<KRUSBBackend>>;
    std::shared_ptr<KRUSBBackend> usb = KRUSBMakeLibusbBackend();
    gDefaultBackends->push_back(usb ? usb : KRUSBMakeNullBackend());
    gDefaultBackends->push_back(KRUSBMakeSimBackend());
  }
  return *gDefaultBackends;
}

void KRUSBSetBackendsForTesting(std::vector<std::shared_ptr<KRUSBBackend>> backends) {
  std::lock_guard<std::mutex> lock(gBackendsLock);
  // An empty list means back to the defaults, not no backends.
  if (backends.empty()) {
    delete gBackends;
    gBackends = nullptr;
    return;
  }
  if (!gBackends) gBackends = new std::vector<std::shared_ptr<KRUSBBackend>>;
  *gBackends = std::move(backends);
}

std::string KRUSBSimFolder() { return kr::folders::path(kr::folders::Folder::Runtime) + "/usbsim"; }

uint32_t KRUSBLocationFromPorts(uint8_t bus, const uint8_t* ports, int count) {
  uint32_t location = static_cast<uint32_t>(bus) << 24;
  // Bus 2 with ports 1 and 3 gives 0x02130000. Six ports of 4 bits fill the low 24 bits; deeper
  // ports are ignored, and only the low 4 bits of a port number count.
  for (int i = 0; i < count && i < 6; ++i) location |= static_cast<uint32_t>(ports[i] & 0x0F) << (20 - 4 * i);
  return location;
}
