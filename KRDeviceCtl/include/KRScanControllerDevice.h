// The scan controller as the device layer sees it (plain C++, no Qt): the
// fields the transport, the arrival handler and the device core read and
// write, and the few calls they make. `KRScanControllerIface` (the manager's
// view) derives from it, so the single scan controller is both.
//
// `g_pScanControllerDevice` points at the same object as `g_pScanController`;
// whoever installs the scan controller sets both. Fields are written on the
// main thread; device threads only read them, except where a field says so.
// The scan controller owns the two transports it points to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

class KRUSBDriver;

// A list of USB location identifiers that the main thread and the button
// thread both change; every call takes the list's own lock.
class KRLocationIDList {
 public:
  void add(uint32_t location) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(location);
  }
  // Removes every entry equal to `location` (walking from the end); true
  // when the list is empty afterwards.
  bool removeAll(uint32_t location) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = items_.size(); i-- > 0;)
      if (items_[i] == location) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    return items_.empty();
  }
  bool contains(uint32_t location) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(items_.begin(), items_.end(), location) != items_.end();
  }
  bool empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.empty();
  }
  std::vector<uint32_t> snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<uint32_t> items_;
};

class KRScanControllerDevice {
 public:
  virtual ~KRScanControllerDevice() = default;

  // Whether a newly attached scanner may be added now (main thread).
  virtual bool checkCanDeviceAdd() = 0;

  // The transport of the device controller in device slot 1 (`m_DeviceCtl`)
  // or 2 (`m_DeviceCtl2`); null when that slot has no controller (main thread).
  virtual KRUSBDriver* slotControllerTransport(int slot) = 0;

  // Hardware type of the active scanner: the device type the configuration
  // is opened with; the transport chooses its time-outs from it. Device
  // threads read it during transfers while the main thread may change it:
  // both sides access it through std::atomic_ref.
  uint8_t m_ucHardWareType = 0;

  // The two transports (slot 1 first), created by the scan controller's init.
  // The arrival handler writes the first one's product and location identifiers.
  KRUSBDriver* m_usbDriver = nullptr;
  KRUSBDriver* m_usbDriver2 = nullptr;

  // USB locations of the scanners connected in slot 1 and slot 2 (0: none).
  uint32_t m_uiConnectingDeviceLocationID = 0;
  uint32_t m_uiConnectingDeviceLocationID2 = 0;

  // Locations of scanners that failed (sleeping, not answering) and of
  // scanners used by another computer; arrivals and removals prune them.
  KRLocationIDList m_arrLcocationIDError;
  KRLocationIDList m_arrLcocationIDOtherUsedError;

  // Cleared when the error list becomes empty.
  bool m_bIsNeedShowDeviceSleepingAlert = false;
  // The multi-device error state: 0 none, 1 or 2 while several scanners are attached.
  int32_t m_bIsMultiDevError = 0;
  // Set by a removal during a multi-device error: the devices are to be added again.
  bool m_bIsNeedDoDeviceChangeByManyScanner = false;
};

extern KRScanControllerDevice* g_pScanControllerDevice;
