// The USB transport interface: one interface for the platform service, one
// backend per file behind it (libusb, the simulated link, null).
//
// A backend lists the attached devices, opens one of them as a KRUSBDeviceLink
// and, when asked, watches the bus: arrivals and removals are reported to a
// KRUSBWatchSink from a thread of the backend (never the caller's). Every
// operation reports a KRUSBResult; KRUSBErrorCode() is the one table that turns
// it into the code kept in KRUSBDriver::m_ulLastError. Nothing here throws.
//
// KRUSBBackends() is the process-wide list the transport and the arrival
// client use: libusb (or the null backend when libusb cannot start) followed
// by the simulated link. Backends are never destroyed once made, so a watcher
// thread can never outlive its object; tests replace the list with
// KRUSBSetBackendsForTesting.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a backend operation ended with, independent of the backend.
enum class KRUSBStatus {
  Ok,
  NoDevice,       // the device is gone (unplugged, the simulator vanished) or was never there
  NotResponding,  // the device did not answer at the protocol level
  PipeStalled,    // the endpoint is halted
  TimedOut,       // the transfer did not complete within its time-out
  NotSupported,   // the backend cannot do this (the null backend)
  SystemError,    // any other failure; `sysErrno` says which
};

struct KRUSBResult {
  KRUSBStatus status = KRUSBStatus::Ok;
  int sysErrno = 0;  // for SystemError (and as detail for the others where known)

  bool ok() const { return status == KRUSBStatus::Ok; }
  static KRUSBResult success() { return {}; }
  static KRUSBResult of(KRUSBStatus s, int e = 0) { return {s, e}; }
  // The interface is claimed by another program or link (libusb's
  // LIBUSB_ERROR_BUSY, the simulated link's busy status): every backend
  // reports it as this one result, EBUSY (16) in m_ulLastError.
  static KRUSBResult interfaceBusy();
};

inline KRUSBResult KRUSBResult::interfaceBusy() { return of(KRUSBStatus::SystemError, EBUSY); }

// The USB results kept in m_ulLastError (besides errno values).
inline constexpr uint32_t kKRUSBErrNoResources = 0xE00002BE;   // the system had no resources for the open
inline constexpr uint32_t kKRUSBErrNoDevice = 0xE00002C0;       // no device, also a vanished simulator
inline constexpr uint32_t kKRUSBErrNotResponding = 0xE00002ED;  // the device does not respond
inline constexpr uint32_t kKRUSBErrPipeStalled = 0xE000404F;    // the endpoint is halted
inline constexpr uint32_t kKRUSBErrTransactionTimeout = 0xE0004051;  // the transfer timed out

// The one table from a backend's result to the last-error code: 0 for Ok,
// the USB codes above, the errno for a system error (ENOTSUP for NotSupported).
uint32_t KRUSBErrorCode(const KRUSBResult& r);

inline constexpr uint8_t kKRUSBSpeedLow = 1;
inline constexpr uint8_t kKRUSBSpeedFull = 2;
inline constexpr uint8_t kKRUSBSpeedHigh = 3;
inline constexpr uint8_t kKRUSBSpeedSuper = 4;

inline constexpr uint8_t kKRUSBTransferBulk = 2;  // transfer type in bits 0-1 of the attributes
inline constexpr uint8_t kKRUSBDirectionIn = 0x80;

class KRUSBBackend;

// One attached device as a backend lists it.
struct KRUSBDeviceInfo {
  KRUSBBackend* backend = nullptr;
  std::string key;       // the backend's identity of the device (stable while it stays attached)
  uint32_t object = 0;   // a number naming the device in console lines
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint32_t location = 0;  // USB location identifier
  uint8_t speed = 0;      // kKRUSBSpeed*
};

struct KRUSBEndpoint {
  uint8_t address = 0;     // bit 7 set: IN
  uint8_t attributes = 0;  // transfer type in bits 0-1
  uint16_t maxPacket = 0;
};

// An opened device. Not copyable; the destructor releases the interface and
// closes the device. Transfers of one link are serialised by the caller.
class KRUSBDeviceLink {
 public:
  KRUSBDeviceLink() = default;
  virtual ~KRUSBDeviceLink() = default;
  KRUSBDeviceLink(const KRUSBDeviceLink&) = delete;
  KRUSBDeviceLink& operator=(const KRUSBDeviceLink&) = delete;

  // Makes `value` the active configuration.
  virtual KRUSBResult setConfiguration(uint8_t value) = 0;
  // Finds the first interface of the active configuration (SystemError
  // ENOENT when it has none).
  virtual KRUSBResult findFirstInterface() = 0;
  // Claims the interface found and lists its endpoints in descriptor order;
  // KRUSBResult::interfaceBusy() while another program or link holds it.
  virtual KRUSBResult openInterface(std::vector<KRUSBEndpoint>& endpoints) = 0;
  // One bulk transfer on `endpoint` (direction from its bit 7); `transferred`
  // receives the bytes moved, also on failure.
  virtual KRUSBResult bulkTransfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* transferred,
                                   uint32_t timeoutMs) = 0;
};

// Receives a backend's bus events on the backend's watcher thread.
class KRUSBWatchSink {
 public:
  virtual ~KRUSBWatchSink() = default;
  virtual void deviceArrived(const KRUSBDeviceInfo& device) = 0;
  virtual void deviceRemoved(const KRUSBDeviceInfo& device) = 0;
};

class KRUSBBackend {
 public:
  KRUSBBackend() = default;
  virtual ~KRUSBBackend() = default;
  KRUSBBackend(const KRUSBBackend&) = delete;
  KRUSBBackend& operator=(const KRUSBBackend&) = delete;

  virtual const char* name() const = 0;
  // Lists the devices attached now (appending to `out`).
  virtual KRUSBResult listDevices(std::vector<KRUSBDeviceInfo>& out) = 0;
  // Opens a listed device.
  virtual KRUSBResult openDevice(const KRUSBDeviceInfo& device, std::unique_ptr<KRUSBDeviceLink>& out) = 0;
  // Starts reporting arrivals and removals to `sink` (one sink at a time) and
  // appends the devices attached at that moment to `present`: each device is
  // either in `present` or reported as an arrival later, never both.
  virtual KRUSBResult startWatching(KRUSBWatchSink* sink, std::vector<KRUSBDeviceInfo>& present) = 0;
  // Stops the reports; when it returns, the sink is no longer called.
  virtual void stopWatching() = 0;
};

// The backends in use (see the header comment). Never empty.
std::vector<std::shared_ptr<KRUSBBackend>> KRUSBBackends();
// Replaces the list (tests); an empty list restores the default one.
void KRUSBSetBackendsForTesting(std::vector<std::shared_ptr<KRUSBBackend>> backends);

// The backends' own constructors (each in its own file).
std::shared_ptr<KRUSBBackend> KRUSBMakeLibusbBackend();  // null when libusb cannot start
std::shared_ptr<KRUSBBackend> KRUSBMakeSimBackend(const std::string& folder = {});  // "" = <Runtime>/usbsim
std::shared_ptr<KRUSBBackend> KRUSBMakeNullBackend();

// The folder of the simulated devices' sockets: <Runtime>/usbsim.
std::string KRUSBSimFolder();

// The location identifier of a device from its bus number and the port
// numbers from the root down: the bus in the top byte, then one nibble per
// port (at most six levels; a port above 15 keeps its low nibble).
uint32_t KRUSBLocationFromPorts(uint8_t bus, const uint8_t* ports, int count);
