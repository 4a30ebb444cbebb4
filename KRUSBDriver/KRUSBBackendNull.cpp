// The null backend: no devices, every operation "not supported". Stands in
// for libusb where it cannot start (no USB file system in a container).
#include "KRUSBTransport.h"

namespace {

class KRUSBNullBackend final : public KRUSBBackend {
 public:
  const char* name() const override { return "null"; }
  KRUSBResult listDevices(std::vector<KRUSBDeviceInfo>&) override { return unsupported(); }
  KRUSBResult openDevice(const KRUSBDeviceInfo&, std::unique_ptr<KRUSBDeviceLink>& out) override {
    out.reset();
    return unsupported();
  }
  KRUSBResult startWatching(KRUSBWatchSink*, std::vector<KRUSBDeviceInfo>&) override { return unsupported(); }
  void stopWatching() override {}

 private:
  static KRUSBResult unsupported() { return KRUSBResult::of(KRUSBStatus::NotSupported); }
};

}  // namespace

std::shared_ptr<KRUSBBackend> KRUSBMakeNullBackend() { return std::make_shared<KRUSBNullBackend>(); }
