/*
 * Plays a USB backend in memory: the device table, the scripted answers, the transfer log and the
 * count of open links are one state behind one mutex. attach and detach change the table under the
 * lock, let it go, and pass the device's info to report. openDevice hands out a FakeLink, which
 * sends its bulk transfers back into transfer() and counts itself out in linkClosed() when
 * destroyed. A link holds a plain pointer to the bus, so the bus must outlive the links it opened.
 */
#include "KRUSBFakeBus.h"

#include <algorithm>
#include <cstring>

namespace kr::test {
namespace {

class FakeLink final : public KRUSBDeviceLink {
 public:
  FakeLink(KRUSBFakeBus* bus, std::vector<KRUSBEndpoint> endpoints) : bus_(bus), endpoints_(std::move(endpoints)) {}
  ~FakeLink() override { bus_->linkClosed(); }
  KRUSBResult setConfiguration(uint8_t) override { return KRUSBResult::success(); }
  KRUSBResult findFirstInterface() override { return KRUSBResult::success(); }
  KRUSBResult openInterface(std::vector<KRUSBEndpoint>& endpoints) override {
    endpoints = endpoints_;
    return KRUSBResult::success();
  }
  KRUSBResult bulkTransfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* transferred,
                           uint32_t timeoutMs) override {
    return bus_->transfer(endpoint, data, length, transferred, timeoutMs);
  }

 private:
  KRUSBFakeBus* bus_;
  std::vector<KRUSBEndpoint> endpoints_;
};

}  // namespace

KRUSBDeviceInfo KRUSBFakeBus::infoOf(const std::string& key, const FakeDevice& d) {
  KRUSBDeviceInfo info;
  info.backend = this;
  info.key = key;
  // The object number is the decimal tail of the key: "fake:12" without its first 5 characters
  // gives 12.
  info.object = static_cast<uint32_t>(std::stoul(key.substr(5)));
  info.vendor = d.vendor;
  info.product = d.product;
  info.location = d.location;
  info.speed = d.speed;
  return info;
}

// Joins the thread before returning, so the sink has been called once attach or detach is back.
// The caller must not hold mutex_, which the thread takes.
void KRUSBFakeBus::report(bool arrived, const KRUSBDeviceInfo& info) {
  // A real backend reports from its own thread; so does the fake.
  std::thread([this, arrived, info] {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sink_) return;
    if (arrived)
      sink_->deviceArrived(info);
    else
      sink_->deviceRemoved(info);
  }).join();
}

std::string KRUSBFakeBus::attach(const FakeDevice& d) {
  KRUSBDeviceInfo info;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string key = "fake:" + std::to_string(++next_);
    devices_[key] = d;
    info = infoOf(key, d);
  }
  report(true, info);
  return info.key;
}

void KRUSBFakeBus::detach(const std::string& key) {
  KRUSBDeviceInfo info;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(key);
    if (it == devices_.end()) return;
    // Built before the erase, which destroys the device that it->second refers to.
    info = infoOf(key, it->second);
    devices_.erase(it);
  }
  report(false, info);
}

void KRUSBFakeBus::script(FakeAnswer a) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(std::move(a));
}

std::vector<FakeTransfer> KRUSBFakeBus::transfers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transfers_;
}

void KRUSBFakeBus::acceptOnly(size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  acceptOnly_ = n;
}

int KRUSBFakeBus::openLinks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openLinks_;
}

void KRUSBFakeBus::linkClosed() {
  std::lock_guard<std::mutex> lock(mutex_);
  --openLinks_;
}

KRUSBResult KRUSBFakeBus::listDevices(std::vector<KRUSBDeviceInfo>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, d] : devices_) out.push_back(infoOf(key, d));
  return KRUSBResult::success();
}

KRUSBResult KRUSBFakeBus::openDevice(const KRUSBDeviceInfo& device, std::unique_ptr<KRUSBDeviceLink>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  out.reset();
  // Good for one open only, and checked before the lookup, so an unknown key uses it up too.
  if (!openFailure_.ok()) {
    const KRUSBResult r = openFailure_;
    openFailure_ = KRUSBResult::success();
    return r;
  }
  auto it = devices_.find(device.key);
  if (it == devices_.end()) return KRUSBResult::of(KRUSBStatus::NoDevice);
  // The link gets its own copy of the endpoints; detaching the device later does not end it.
  out = std::make_unique<FakeLink>(this, it->second.endpoints);
  ++openLinks_;
  return KRUSBResult::success();
}

KRUSBResult KRUSBFakeBus::startWatching(KRUSBWatchSink* sink, std::vector<KRUSBDeviceInfo>& present) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = sink;
  for (const auto& [key, d] : devices_) present.push_back(infoOf(key, d));
  return KRUSBResult::success();
}

void KRUSBFakeBus::stopWatching() {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = nullptr;
}

KRUSBResult KRUSBFakeBus::transfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* transferred,
                                   uint32_t timeoutMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  FakeTransfer t;
  t.endpoint = endpoint;
  t.timeoutMs = timeoutMs;
  const bool in = endpoint & kKRUSBDirectionIn;
  if (in)
    t.inLength = length;
  else
    t.out.assign(data, data + length);
  transfers_.push_back(t);
  FakeAnswer a;
  if (!answers_.empty()) {
    a = std::move(answers_.front());
    answers_.pop_front();
  }
  // An IN transfer moves the shorter of the two lengths: 13 asked and 5 scripted give 5. Scripted
  // bytes beyond the length asked for are dropped with the answer.
  size_t n = in ? std::min(length, a.data.size()) : length;
  if (in && n) std::memcpy(data, a.data.data(), n);
  // A failed OUT transfer reports 0 bytes moved; a failed IN transfer still delivers its scripted
  // bytes.
  if (!a.result.ok() && !in) n = 0;
  // SIZE_MAX means no limit. After acceptOnly(5) a 31-byte write reports 5 and the next one 31; a
  // failed write leaves the limit in place.
  if (a.result.ok() && !in && acceptOnly_ != SIZE_MAX) {
    n = std::min(n, acceptOnly_);
    acceptOnly_ = SIZE_MAX;
  }
  if (transferred) *transferred = n;
  return a.result;
}

}  // namespace kr::test
