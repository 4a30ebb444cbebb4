// The libusb backend: real USB devices through libusb-1.0 (bulk transfers,
// hot-plug). Devices are named by bus and address; the location identifier
// comes from the bus and port numbers (KRUSBLocationFromPorts).
#include "KRUSBBackendLibusb.h"

#include <libusb-1.0/libusb.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace {

uint8_t speedOf(libusb_device* dev) {
  switch (libusb_get_device_speed(dev)) {
    case LIBUSB_SPEED_LOW: return kKRUSBSpeedLow;
    case LIBUSB_SPEED_FULL: return kKRUSBSpeedFull;
    case LIBUSB_SPEED_HIGH: return kKRUSBSpeedHigh;
    case LIBUSB_SPEED_SUPER:
    case LIBUSB_SPEED_SUPER_PLUS: return kKRUSBSpeedSuper;
    default: return 0;
  }
}

// Bus 1, address 5 gives "usb:1:5". A replugged device normally gets a new address and so a new
// key, while its location, built from bus and ports, stays the same on the same port.
std::string keyOf(libusb_device* dev) {
  char key[32];
  std::snprintf(key, sizeof key, "usb:%u:%u", libusb_get_bus_number(dev), libusb_get_device_address(dev));
  return key;
}

bool describe(libusb_device* dev, KRUSBBackend* backend, KRUSBDeviceInfo& out) {
  libusb_device_descriptor desc{};
  if (libusb_get_device_descriptor(dev, &desc) != 0) return false;
  uint8_t ports[8];
  // Seven ports is the deepest path USB allows, so eight entries suffice. An error comes back
  // negative and is treated as no ports.
  const int n = libusb_get_port_numbers(dev, ports, sizeof ports);
  out.backend = backend;
  out.key = keyOf(dev);
  // Bus 1, address 5 gives 0x0105.
  out.object = static_cast<uint32_t>(libusb_get_bus_number(dev)) << 8 | libusb_get_device_address(dev);
  out.vendor = desc.idVendor;
  out.product = desc.idProduct;
  out.location = KRUSBLocationFromPorts(libusb_get_bus_number(dev), ports, n > 0 ? n : 0);
  out.speed = speedOf(dev);
  return true;
}

// An open device whose handle it owns. The calls build on each other: findFirstInterface notes the
// interface and its endpoints, openInterface claims it, and only then can bulkTransfer reach the
// endpoints. The destructor releases the interface only if it was claimed, and before the handle
// is closed.
class LibusbLink final : public KRUSBDeviceLink {
 public:
  LibusbLink(libusb_device_handle* h) : handle_(h) {}
  ~LibusbLink() override {
    if (claimed_) libusb_release_interface(handle_, interface_);
    libusb_close(handle_);
  }

  KRUSBResult setConfiguration(uint8_t value) override {
    int current = -1;
    // Setting the active configuration again would reset the device's state.
    if (libusb_get_configuration(handle_, &current) == 0 && current == value) return KRUSBResult::success();
    return KRUSBResultFromLibusb(libusb_set_configuration(handle_, value));
  }

  KRUSBResult findFirstInterface() override {
    libusb_config_descriptor* cfg = nullptr;
    const int rc = libusb_get_active_config_descriptor(libusb_get_device(handle_), &cfg);
    if (rc != 0) return KRUSBResultFromLibusb(rc);
    KRUSBResult r = KRUSBResult::of(KRUSBStatus::SystemError, ENOENT);
    if (cfg->bNumInterfaces > 0 && cfg->interface[0].num_altsetting > 0) {
      const libusb_interface_descriptor& alt = cfg->interface[0].altsetting[0];
      // The interface's own number need not equal its index 0, and claiming goes by the number.
      interface_ = alt.bInterfaceNumber;
      endpoints_.clear();
      for (int i = 0; i < alt.bNumEndpoints; ++i)
        endpoints_.push_back({alt.endpoint[i].bEndpointAddress, alt.endpoint[i].bmAttributes,
                              alt.endpoint[i].wMaxPacketSize});
      found_ = true;
      r = KRUSBResult::success();
    }
    libusb_free_config_descriptor(cfg);
    return r;
  }

  KRUSBResult openInterface(std::vector<KRUSBEndpoint>& endpoints) override {
    if (!found_) return KRUSBResult::of(KRUSBStatus::SystemError, ENOENT);
    // Lets the claim succeed when a kernel driver holds the interface; libusb gives it back on
    // release. Where the platform lacks this, the claim is simply tried as it is.
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    const int rc = libusb_claim_interface(handle_, interface_);
    if (rc != 0) return KRUSBResultFromLibusb(rc);
    claimed_ = true;
    endpoints = endpoints_;
    return KRUSBResult::success();
  }

  KRUSBResult bulkTransfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* transferred,
                           uint32_t timeoutMs) override {
    int done = 0;
    // libusb takes an int length. A request of 3221225472 bytes is cut to 2147483647, so the
    // caller must go by the transferred count.
    const int n = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    const int rc = libusb_bulk_transfer(handle_, endpoint, data, n, &done, timeoutMs);
    // Set on failure too, since a timed-out transfer may have moved part of the data.
    if (transferred) *transferred = done > 0 ? static_cast<size_t>(done) : 0;
    return KRUSBResultFromLibusb(rc);
  }

 private:
  libusb_device_handle* handle_;
  int interface_ = 0;
  bool found_ = false;
  bool claimed_ = false;
  std::vector<KRUSBEndpoint> endpoints_;
};

// Lists, opens and watches the devices of one libusb context, which it owns. While watching, its
// thread handles events and hotplug passes them to the sink; known_ holds the keys already
// reported, so a device is not announced twice and a departure is told only for a device that was
// announced.
class LibusbBackend final : public KRUSBBackend {
 public:
  explicit LibusbBackend(libusb_context* ctx) : ctx_(ctx) {}
  // Never destroyed while watching (the backend list keeps its backends).
  ~LibusbBackend() override {
    stopWatching();
    libusb_exit(ctx_);
  }

  const char* name() const override { return "libusb"; }

  KRUSBResult listDevices(std::vector<KRUSBDeviceInfo>& out) override {
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &list);
    if (n < 0) return KRUSBResultFromLibusb(static_cast<int>(n));
    for (ssize_t i = 0; i < n; ++i) {
      KRUSBDeviceInfo info;
      if (describe(list[i], this, info)) out.push_back(info);
    }
    libusb_free_device_list(list, 1);
    return KRUSBResult::success();
  }

  KRUSBResult openDevice(const KRUSBDeviceInfo& device, std::unique_ptr<KRUSBDeviceLink>& out) override {
    out.reset();
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &list);
    if (n < 0) return KRUSBResultFromLibusb(static_cast<int>(n));
    KRUSBResult r = KRUSBResult::of(KRUSBStatus::NoDevice);
    for (ssize_t i = 0; i < n; ++i) {
      if (keyOf(list[i]) != device.key) continue;
      libusb_device_handle* h = nullptr;
      const int rc = libusb_open(list[i], &h);
      r = KRUSBResultFromLibusb(rc);
      if (rc == 0) out = std::make_unique<LibusbLink>(h);
      break;
    }
    libusb_free_device_list(list, 1);
    return r;
  }

  KRUSBResult startWatching(KRUSBWatchSink* sink, std::vector<KRUSBDeviceInfo>& present) override {
    stopWatching();
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return KRUSBResult::of(KRUSBStatus::NotSupported);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sink_ = sink;
      known_.clear();
    }
    // Registered before the listing, so a device attached between the two steps is not lost;
    // known_ removes the double report. No flag asks libusb to report devices already attached, so
    // these come from the listing.
    const int rc = libusb_hotplug_register_callback(
        ctx_, static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        &LibusbBackend::hotplug, this, &handle_);
    if (rc != LIBUSB_SUCCESS) return KRUSBResultFromLibusb(rc);
    {
      // Devices already seen by a hot-plug event that ran in between are not
      // listed again; the rest are known from now on.
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<KRUSBDeviceInfo> now;
      listDevices(now);
      for (const KRUSBDeviceInfo& d : now)
        if (known_.insert(d.key).second) present.push_back(d);
    }
    // A former stopWatching left this true, and the new thread would end at once.
    stop_ = false;
    watching_ = true;
    thread_ = std::thread([this] {
      while (!stop_) {
        // Waits at most 0.2 s, so the loop looks at stop_ again even when no event comes.
        timeval tv{0, 200000};
        libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
      }
    });
    return KRUSBResult::success();
  }

  void stopWatching() override {
    if (!watching_) return;
    libusb_hotplug_deregister_callback(ctx_, handle_);
    stop_ = true;
    // Joined without holding mutex_, since the event thread may be waiting for it in hotplug. A
    // sink must not call stopWatching from its report: the event thread would be joining itself.
    if (thread_.joinable()) thread_.join();
    watching_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = nullptr;
  }

 private:
  // Runs on the event thread.
  static int LIBUSB_CALL hotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* self) {
    // The result is 0 on every path, because libusb deregisters a callback that returns 1.
    auto* b = static_cast<LibusbBackend*>(self);
    KRUSBDeviceInfo info;
    const bool described = describe(dev, b, info);
    std::lock_guard<std::mutex> lock(b->mutex_);
    if (!b->sink_) return 0;
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
      // The sink is called with mutex_ held, so it must return quickly and not call back into the
      // watching methods.
      if (described && b->known_.insert(info.key).second) b->sink_->deviceArrived(info);
      return 0;
    }
    // A departed device is named by its key alone when its descriptor is gone.
    info.backend = b;
    info.key = keyOf(dev);
    // A device that could not be described on arrival was not recorded, so its departure is not
    // reported either.
    if (b->known_.erase(info.key)) b->sink_->deviceRemoved(info);
    return 0;
  }

  libusb_context* ctx_;
  libusb_hotplug_callback_handle handle_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  // Touched by startWatching and stopWatching but not by the event thread, so it is not atomic;
  // the two must not run at the same time.
  bool watching_ = false;
  std::mutex mutex_;
  KRUSBWatchSink* sink_ = nullptr;
  std::set<std::string> known_;
};

}  // namespace

// Turns a libusb code into a status with a matching errno value. NotSupported keeps a status of
// its own because KRIOServiceClient does not record it as an error.
KRUSBResult KRUSBResultFromLibusb(int code) {
  switch (code) {
    case LIBUSB_SUCCESS: return KRUSBResult::success();
    case LIBUSB_ERROR_NO_DEVICE: return KRUSBResult::of(KRUSBStatus::NoDevice, ENODEV);
    case LIBUSB_ERROR_IO: return KRUSBResult::of(KRUSBStatus::NotResponding, EIO);
    case LIBUSB_ERROR_PIPE: return KRUSBResult::of(KRUSBStatus::PipeStalled, EPIPE);
    case LIBUSB_ERROR_TIMEOUT: return KRUSBResult::of(KRUSBStatus::TimedOut, ETIMEDOUT);
    case LIBUSB_ERROR_NOT_SUPPORTED: return KRUSBResult::of(KRUSBStatus::NotSupported, ENOTSUP);
    case LIBUSB_ERROR_INVALID_PARAM: return KRUSBResult::of(KRUSBStatus::SystemError, EINVAL);
    case LIBUSB_ERROR_ACCESS: return KRUSBResult::of(KRUSBStatus::SystemError, EACCES);
    case LIBUSB_ERROR_NOT_FOUND: return KRUSBResult::of(KRUSBStatus::SystemError, ENOENT);
    case LIBUSB_ERROR_BUSY: return KRUSBResult::interfaceBusy();
    case LIBUSB_ERROR_OVERFLOW: return KRUSBResult::of(KRUSBStatus::SystemError, EOVERFLOW);
    case LIBUSB_ERROR_INTERRUPTED: return KRUSBResult::of(KRUSBStatus::SystemError, EINTR);
    case LIBUSB_ERROR_NO_MEM: return KRUSBResult::of(KRUSBStatus::SystemError, ENOMEM);
    default: return KRUSBResult::of(KRUSBStatus::SystemError, EIO);
  }
}

std::shared_ptr<KRUSBBackend> KRUSBMakeLibusbBackend() {
  libusb_context* ctx = nullptr;
  // Without a context there is no backend, so the caller must expect a null pointer.
  if (libusb_init(&ctx) != 0) return nullptr;
  return std::make_shared<LibusbBackend>(ctx);
}
