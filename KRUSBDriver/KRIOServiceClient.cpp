/*
 * Tracks scanners as they are plugged in and pulled out, and tells the owner through one connect
 * callback. Backends report on their own threads; Sink posts each report to the main loop, where
 * DeviceAdded makes a record per scanner and HandleRemoval turns a departed device's key into that
 * record's serial for DeviceNotification. The static handlers find their client through
 * g_pIOServiceClient and the scanner slots through g_pScanControllerDevice, and do nothing when
 * either is null. Both transports and their semaphores must exist before Initialize, which starts
 * the watching.
 */
#include "KRIOServiceClient.h"

#include <cstdio>

#include "KRDevErrorCodes.h"
#include "KRErrorTrace.h"
#include "KRLog.h"
#include "KRScanControllerDevice.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"

KRIOServiceClient* g_pIOServiceClient = nullptr;

namespace {

constexpr const char* kAddDeviceByController = "AddDeviceByController";

// A console line and, where the trace switch allows, an error trace line.
#define KR_IOS_FAIL(code, text) kr::log::logAndTraceError(__LINE__, __FILE__, __func__, (code), (text))

void callBack(KRIOServiceClient* self, bool connected, KRUSBDriver* transport) {
  if (self->m_pfnCallback) self->m_pfnCallback(connected, transport);
}

bool isEditionModel(const KRUSBDeviceInfo& d) {
  return d.vendor == kKRUSBVendorID && (d.product == kKRProductIdYumboMV || d.product == kKRProductIdYumboMVSibling);
}

}  // namespace

// Receives the backends' reports on their threads and moves them to the main loop.
class KRIOServiceClient::Sink final : public KRUSBWatchSink {
 public:
  explicit Sink(KRIOServiceClient* owner) : owner_(owner) {}
  void deviceArrived(const KRUSBDeviceInfo& device) override {
    // The value 1 marks a live arrival; the listings pass nullptr. DeviceAdded forgets an earlier
    // error at the location only for a live arrival.
    post([device] { KRIOServiceClient::DeviceAdded(reinterpret_cast<void*>(1), {device}); });
  }
  void deviceRemoved(const KRUSBDeviceInfo& device) override {
    // The task may run after StopWatching has freed this sink, so it captures the client pointer
    // and not the sink.
    KRIOServiceClient* owner = owner_;
    post([owner, device] { owner->HandleRemoval(device); });
  }

 private:
  // A queued task can outlive the client. The shared flag stays readable after the destructor has
  // set it to false, and the check of the global drops tasks of a client that a newer one has
  // replaced.
  void post(std::function<void()> task) {
    std::shared_ptr<bool> alive = owner_->m_alive;
    KRIOServiceClient* owner = owner_;
    owner_->m_hooks.postToMain([alive, owner, task = std::move(task)] {
      if (*alive && g_pIOServiceClient == owner) task();
    });
  }
  KRIOServiceClient* owner_;
};

KRIOServiceClient::KRIOServiceClient(KRDeviceConnectCallbackFn callback, KRIOServiceHooks hooks)
    : m_pfnCallback(callback), m_hooks(std::move(hooks)), m_alive(std::make_shared<bool>(true)) {
  g_pIOServiceClient = this;
  if (!callback) KR_IOS_FAIL(kKRDevErrGeneral, "Parameter is null. (invalid parameter)");
}

KRIOServiceClient::~KRIOServiceClient() {
  // Watchers stop first, so no backend thread can use the sink or post more while the members go.
  StopWatching();
  *m_alive = false;
  m_arrNotification.clear();
  if (g_pIOServiceClient == this) g_pIOServiceClient = nullptr;
}

void KRIOServiceClient::StopWatching() {
  for (const auto& b : m_watched) b->stopWatching();
  m_watched.clear();
  m_sink.reset();
}

int KRIOServiceClient::Initialize() {
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  KRUSBDriver* t1 = sc ? sc->m_usbDriver : nullptr;
  KRUSBDriver* t2 = sc ? sc->m_usbDriver2 : nullptr;
  if (!t1 || !t2 || !t1->m_bDeviceSemValid || !t1->m_bInterfaceSemValid || !t2->m_bDeviceSemValid ||
      !t2->m_bInterfaceSemValid) {
    KR_IOS_FAIL(kKRDevErrNoSemaphore, "Device is not locked");
    return static_cast<int>(kKRDevErrNoSemaphore);
  }
  SetUSBNotification();
  // An absent or silent scanner is no failure here, since it may be attached later. If the first
  // transport holds kKRUSBErrNoDevice and the second some other error, the second's error is
  // returned; if both hold other errors, the first's is.
  auto acceptable = [](uint32_t e) { return e == 0 || e == kKRUSBErrNoDevice || e == kKRUSBErrNotResponding; };
  if (acceptable(t1->m_ulLastError) && acceptable(t2->m_ulLastError)) return 0;
  // The transport's own error is the result: the client's code may still be 0.
  const uint32_t code = acceptable(t1->m_ulLastError) ? t2->m_ulLastError : t1->m_ulLastError;
  KR_IOS_FAIL(code, "Last errors are no device and responding");
  return static_cast<int>(code);
}

void KRIOServiceClient::SetUSBNotification() {
  StopWatching();
  std::vector<KRUSBDeviceInfo> present;
  if (m_hooks.postToMain)
    m_sink = std::make_unique<Sink>(this);
  else
    KR_IOS_FAIL(kKRDevErrGeneral, "Could not set up a notification");  // nothing to deliver reports to
  for (const auto& backend : KRUSBBackends()) {
    // With no sink this status stays NotSupported, so the backend is only listed and no second
    // error is traced.
    KRUSBResult r = KRUSBResult::of(KRUSBStatus::NotSupported);
    if (m_sink) r = backend->startWatching(m_sink.get(), present);
    if (r.ok()) {
      m_watched.push_back(backend);
      continue;
    }
    if (r.status != KRUSBStatus::NotSupported) {
      m_ulLastError = KRUSBErrorCode(r);
      KR_IOS_FAIL(m_ulLastError, "Could not set up a notification");
    }
    // Without a watcher the backend's devices attached now are still reported.
    backend->listDevices(present);
  }
  DeviceAdded(nullptr, present);
}

void KRIOServiceClient::DeviceAdded(void* refcon, const std::vector<KRUSBDeviceInfo>& iterator) {
  static int nSeriNo = 0;
  KRIOServiceClient* self = g_pIOServiceClient;
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  if (!self || !sc || !sc->m_usbDriver) return;
  KRUSBDriver* first = sc->m_usbDriver;
  for (const KRUSBDeviceInfo& d : iterator) {
    if (d.vendor != kKRUSBVendorID) continue;
    std::printf("Device 0x%08x added.\n", d.object);
    std::fflush(stdout);
    if (d.product != kKRProductIdYumboMV) continue;
    const uint32_t location = d.location;
    // Set before the callback, which is handed this transport. With several scanners in the list
    // it ends up holding the last one's values.
    first->m_usProductID = d.product;
    first->m_ulLocationID = location;
    if (refcon == reinterpret_cast<void*>(1) && sc->m_arrLcocationIDError.removeAll(location))
      sc->m_bIsNeedShowDeviceSleepingAlert = false;
    auto& records = self->m_arrNotification;
    for (size_t i = records.size(); i-- > 0;) {
      // The callback below may run a nested main loop whose reports change the records.
      if (i >= records.size() || records[i]->location != location) continue;
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
      // The same scanner came back while its old record still existed: drop the stale one first.
      if (location == sc->m_uiConnectingDeviceLocationID || location == sc->m_uiConnectingDeviceLocationID2)
        callBack(self, false, first);
    }
    auto record = std::make_unique<KRInterestRecord>();
    record->serial = ++nSeriNo;
    record->notification = d.key;
    record->location = location;
    records.push_back(std::move(record));
    // The record is kept although nothing is announced, so a later removal still finds it and can
    // clear the error. A live arrival has just taken its location out of this list and passes.
    if (sc->m_arrLcocationIDError.contains(location)) continue;
    // A slot still holds this location, whether or not a stale record was dropped above, so no
    // second connect is announced.
    if (location == sc->m_uiConnectingDeviceLocationID || location == sc->m_uiConnectingDeviceLocationID2) {
      KR_IOS_FAIL(kKRDevErrGeneral, "same device return error");
      continue;
    }
    callBack(self, true, first);
  }
}

void KRIOServiceClient::HandleRemoval(const KRUSBDeviceInfo& device) {
  for (size_t i = m_arrNotification.size(); i-- > 0;) {
    if (i >= m_arrNotification.size() || m_arrNotification[i]->notification != device.key) continue;
    // Read now, because DeviceNotification erases the record. Keys without a record, such as those
    // of other products, match nothing here.
    const int32_t serial = m_arrNotification[i]->serial;
    DeviceNotification(reinterpret_cast<void*>(static_cast<intptr_t>(serial)), device, kKRMessageServiceIsTerminated,
                       nullptr);
  }
}

void KRIOServiceClient::DeviceNotification(void* refcon, const KRUSBDeviceInfo& service, uint32_t messageType,
                                           void*) {
  if (messageType != kKRMessageServiceIsTerminated) return;
  KRIOServiceClient* self = g_pIOServiceClient;
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  if (!self || !sc) return;
  std::printf("Device 0x%08x removed.\n", service.object);
  std::fflush(stdout);
  const int32_t serial = static_cast<int32_t>(reinterpret_cast<intptr_t>(refcon));
  uint32_t location = 0;
  bool found = false;
  auto& records = self->m_arrNotification;
  for (size_t i = records.size(); i-- > 0;) {
    if (records[i]->serial != serial) continue;
    location = records[i]->location;
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
    found = true;
    break;
  }
  if (!found || location == 0) return;

  KRUSBDriver* transport = nullptr;
  if (location == sc->m_uiConnectingDeviceLocationID) transport = sc->slotControllerTransport(1);
  if (!transport && location == sc->m_uiConnectingDeviceLocationID2) transport = sc->slotControllerTransport(2);
  if (transport) {
    // The callback sees the removal through these two members. They are reset as soon as it
    // returns, so it must read them during the call.
    transport->m_bDeviceRemoved = true;
    transport->m_ulLocationID = location;
    callBack(self, false, transport);
    transport->m_bDeviceRemoved = false;
    transport->m_ulLocationID = 0;
    return;
  }
  // No slot supplied a transport, so there is nothing to disconnect; forgetting the errors lets
  // the next scanner at this location be announced.
  if (sc->m_arrLcocationIDError.removeAll(location)) sc->m_bIsNeedShowDeviceSleepingAlert = false;
  sc->m_arrLcocationIDOtherUsedError.removeAll(location);
  if (sc->m_bIsMultiDevError == 1 || sc->m_bIsMultiDevError == 2) {
    sc->m_bIsNeedDoDeviceChangeByManyScanner = true;
    if (sc->checkCanDeviceAdd() && self->m_hooks.postNotification) self->m_hooks.postNotification(kAddDeviceByController);
  }
}

void KRIOServiceClient::AddDeviceForController() {
  std::vector<KRUSBDeviceInfo> devices;
  for (const auto& backend : KRUSBBackends()) {
    const KRUSBResult r = backend->listDevices(devices);
    if (!r.ok() && r.status != KRUSBStatus::NotSupported) {
      m_ulLastError = KRUSBErrorCode(r);
      KR_IOS_FAIL(m_ulLastError, "Could not get matching service");
    }
  }
  for (const KRUSBDeviceInfo& d : devices) {
    if (!isEditionModel(d)) continue;
    // Without this, DeviceAdded would find the old record of a scanner in a slot and report it as
    // disconnected. With the record gone it makes a new one and stops at the slot check, so the
    // running connection is left alone.
    for (size_t i = m_arrNotification.size(); i-- > 0;)
      if (m_arrNotification[i]->location == d.location) m_arrNotification.erase(m_arrNotification.begin() + static_cast<std::ptrdiff_t>(i));
  }
  DeviceAdded(nullptr, devices);
}
