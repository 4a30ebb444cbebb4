#include "KrRecordingUIController.h"

namespace kr::test {

void KrRecordingUIController::setAutoConnectInfo(std::optional<KRAutoConnectInfo> info) {
  std::lock_guard<std::mutex> lock(mutex_);
  autoConnect_ = std::move(info);
}

void KrRecordingUIController::setErrorWindowOpen(bool open, bool canContinue) {
  std::lock_guard<std::mutex> lock(mutex_);
  errorWindowOpen_ = open;
  canContinue_ = canContinue;
}

void KrRecordingUIController::record(const char* method, const KRDevValueMap& args) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({method, args, std::this_thread::get_id()});
  }
  changed_.notify_all();
}

std::vector<KrRecordingUIController::Call> KrRecordingUIController::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<KrRecordingUIController::Call> KrRecordingUIController::callsOf(const std::string& method) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.method == method) out.push_back(c);
  return out;
}

void KrRecordingUIController::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

bool KrRecordingUIController::waitFor(const std::string& method, size_t count,
                                      std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    size_t n = 0;
    for (const Call& c : calls_) n += c.method == method;
    return n >= count;
  });
}

void KrRecordingUIController::updateMonitorStatus() {
  record("updateMonitorStatus");
  if (compute_) KRUIControllerBase::updateMonitorStatus();
}

int32_t KrRecordingUIController::deviceChangeForUSB(const KRDevValueMap& info) {
  record("deviceChangeForUSB", info);
  KRUIControllerBase::deviceChangeForUSB(info);
  return deviceChangeResult_;
}

void KrRecordingUIController::setFrontProcess() { record("setFrontProcess"); }

void KrRecordingUIController::setAutoSleepWhenDeviceConnectForMavlorin() {
  record("setAutoSleepWhenDeviceConnectForMavlorin");
}

std::optional<KRAutoConnectInfo> KrRecordingUIController::getAutoConnectInfo() {
  record("getAutoConnectInfo");
  std::lock_guard<std::mutex> lock(mutex_);
  return autoConnect_;
}

bool KrRecordingUIController::isErrorWindowOpenning() {
  record("isErrorWindowOpenning");
  std::lock_guard<std::mutex> lock(mutex_);
  return errorWindowOpen_;
}

bool KrRecordingUIController::canDoContinueScan() {
  record("canDoContinueScan");
  std::lock_guard<std::mutex> lock(mutex_);
  return canContinue_;
}

}  // namespace kr::test
