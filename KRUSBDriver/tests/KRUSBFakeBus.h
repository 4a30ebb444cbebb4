// A backend-level fake USB bus for the transport and arrival tests: devices
// are added and removed by the test, reports reach the sink from a thread of
// their own (as a real backend's would), and every transfer is recorded with
// its time-out and answered from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRUSBTransport.h"

namespace kr::test {

struct FakeDevice {
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint32_t location = 0;
  uint8_t speed = kKRUSBSpeedHigh;
  std::vector<KRUSBEndpoint> endpoints = {{0x81, kKRUSBTransferBulk, 512}, {0x02, kKRUSBTransferBulk, 512}};
};

struct FakeTransfer {
  uint8_t endpoint = 0;
  std::vector<uint8_t> out;  // the bytes of a bulk OUT transfer
  size_t inLength = 0;       // the length asked for by a bulk IN transfer
  uint32_t timeoutMs = 0;
};

// One scripted answer: the result and, for an IN transfer, the bytes.
struct FakeAnswer {
  KRUSBResult result;
  std::vector<uint8_t> data;
};

class KRUSBFakeBus final : public KRUSBBackend {
 public:
  ~KRUSBFakeBus() override { stopWatching(); }

  // Adds a device; reported as an arrival when watching. Returns its key.
  std::string attach(const FakeDevice& d);
  // Removes a device; reported as a removal when watching.
  void detach(const std::string& key);

  // Answers for the next transfers (in order); without one a transfer
  // succeeds (an IN transfer then moves no bytes).
  void script(FakeAnswer a);
  std::vector<FakeTransfer> transfers() const;
  // Fails the next openDevice with this result.
  void failOpen(KRUSBResult r) { openFailure_ = r; }
  // The next successful bulk OUT transfer moves only `n` bytes.
  void acceptOnly(size_t n);
  int openLinks() const;

  const char* name() const override { return "fake"; }
  KRUSBResult listDevices(std::vector<KRUSBDeviceInfo>& out) override;
  KRUSBResult openDevice(const KRUSBDeviceInfo& device, std::unique_ptr<KRUSBDeviceLink>& out) override;
  KRUSBResult startWatching(KRUSBWatchSink* sink, std::vector<KRUSBDeviceInfo>& present) override;
  void stopWatching() override;

  // Used by the links.
  KRUSBResult transfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* transferred, uint32_t timeoutMs);
  void linkClosed();

 private:
  KRUSBDeviceInfo infoOf(const std::string& key, const FakeDevice& d);
  void report(bool arrived, const KRUSBDeviceInfo& info);

  mutable std::mutex mutex_;
  std::map<std::string, FakeDevice> devices_;
  int next_ = 0;
  KRUSBWatchSink* sink_ = nullptr;
  std::deque<FakeAnswer> answers_;
  std::vector<FakeTransfer> transfers_;
  KRUSBResult openFailure_;
  int openLinks_ = 0;
  size_t acceptOnly_ = SIZE_MAX;
};

}  // namespace kr::test
