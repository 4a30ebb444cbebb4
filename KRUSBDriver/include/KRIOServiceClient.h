// KRIOServiceClient: watches the USB bus for the manager.
//
// Every backend of KRUSBTransport.h reports arrivals and removals from its
// own thread (libusb's event thread, the simulator folder's watcher); this
// client never acts there: each report is handed to the injected post-to-main
// hook and handled on the manager's main loop. Of the maker's scanners only
// the edition's model (its main product identifier) is acted on. An arrival
// writes the device's product and location identifiers into the scan
// controller's first transport and calls the connect callback with
// "connected"; a removal of a connected scanner calls it with "disconnected"
// and the transport of the slot that held it; a removal of a scanner that was
// in no slot prunes the location lists and may post "AddDeviceByController".
//
// One object lives as long as the scan controller and is used on the main
// thread only; `g_pIOServiceClient` points at it. The destructor stops the
// watchers before it returns, and a report still queued for the main loop
// when the object dies is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KRUSBTransport.h"

// The scan controller's connect callback: (connected, KRUSBDriver* as void*).
using KRDeviceConnectCallbackFn = void (*)(bool connected, void* transport);

struct KRIOServiceHooks {
  // Runs a task on the main loop, later (never inline). Without it no watcher
  // is started: only the devices attached at Initialize are reported.
  std::function<void(std::function<void()>)> postToMain;
  // Posts a notification with this name (object nil) on the default centre.
  std::function<void(const char* name)> postNotification;
};

// The general-interest message of a device that went away.
inline constexpr uint32_t kKRMessageServiceIsTerminated = 0xE0000010;

// One device watched for removal.
struct KRInterestRecord {
  int32_t serial = 0;
  std::string notification;  // the device's backend key
  uint32_t location = 0;
};

class KRIOServiceClient {
 public:
  explicit KRIOServiceClient(KRDeviceConnectCallbackFn callback, KRIOServiceHooks hooks = {});
  ~KRIOServiceClient();
  KRIOServiceClient(const KRIOServiceClient&) = delete;
  KRIOServiceClient& operator=(const KRIOServiceClient&) = delete;

  // Requires both transports' locks (else 0xE0020001), then installs the
  // watchers and reports the devices attached now; 0 or an error.
  int Initialize();
  // Arrival handling for `iterator`'s devices; refcon 1 for a watcher's
  // report, 0 when called directly (the error list is then not pruned).
  static void DeviceAdded(void* refcon, const std::vector<KRUSBDeviceInfo>& iterator);
  // Removal handling; refcon is the interest record's serial number.
  static void DeviceNotification(void* refcon, const KRUSBDeviceInfo& service, uint32_t messageType, void* argument);
  // Starts the watchers and runs DeviceAdded(0, the devices attached now).
  void SetUSBNotification();
  // Looks at the bus again and reports each acceptable scanner again.
  void AddDeviceForController();

  uint32_t m_ulLastError = 0;
  KRDeviceConnectCallbackFn m_pfnCallback = nullptr;
  std::vector<std::unique_ptr<KRInterestRecord>> m_arrNotification;

 private:
  class Sink;
  void HandleRemoval(const KRUSBDeviceInfo& device);
  void StopWatching();

  KRIOServiceHooks m_hooks;
  std::unique_ptr<Sink> m_sink;
  std::vector<std::shared_ptr<KRUSBBackend>> m_watched;
  std::shared_ptr<bool> m_alive;
};

extern KRIOServiceClient* g_pIOServiceClient;
