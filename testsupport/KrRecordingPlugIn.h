// A partner plug-in stand-in for tests and tools (never the manager): it
// records the scan job's calls (ScanStart, checkMavlorinApplication,
// SendFileToMavlorin, ScanEnd) in order and answers them as set; every other
// call does nothing. Header-only; link kr_recording_plugin.
//
// Safe from any thread: the record is kept under a lock, the answers are
// atomics. `onCall`, when set (before the calls begin), runs after each
// recorded call on the calling thread, outside the lock.
#pragma once

#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KRMVBundleController.h"

namespace kr::test {

class KrRecordingPlugIn : public KRMVBundleController {
 public:
  // One recorded call: the method, its argument (the number of files handed
  // over, ScanEnd's cancelled flag as 0 or 1, else 0) and the answer given
  // (checkMavlorinApplication's as 0 or 1; 0 for ScanStart).
  struct Call {
    std::string method;
    int argument = 0;
    int answer = 0;
  };

  std::atomic<bool> applicationPresent{true};  // checkMavlorinApplication's answer
  std::atomic<int> sendFileResult{0};
  std::atomic<int> scanEndResult{0};
  std::function<void(const Call&)> onCall;

  bool loadNib() override { return true; }
  void ScanStart() override { record({"ScanStart", 0, 0}); }
  bool checkMavlorinApplication() override {
    const bool present = applicationPresent.load();
    record({"checkMavlorinApplication", 0, present ? 1 : 0});
    return present;
  }
  int SendFileToMavlorin(const QVariantList& files) override {
    const int answer = sendFileResult.load();
    record({"SendFileToMavlorin", static_cast<int>(files.size()), answer});
    return answer;
  }
  int16_t ScanEnd(bool cancelled) override {
    const auto answer = static_cast<int16_t>(scanEndResult.load());
    record({"ScanEnd", cancelled ? 1 : 0, answer});
    return answer;
  }
  void updateDeviceInfo(const std::optional<QVariantMap>&, bool) override {}
  void refreshInfo(const QVariantMap&, int) override {}
  void wifiScanningIsSucceed(const QVariant&, const QString&) override {}
  void deviceIsFoundInNet(bool) override {}
  void resetRollerCount(bool) override {}
  void updatePageCountAndRollerCount(const std::optional<QVariantMap>&) override {}
  void setSettingsWndEnabled(bool) override {}
  void closeMainWindow() override {}

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // The arguments of every call of `method`, in order.
  std::vector<int> arguments(const std::string& method) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> out;
    for (const Call& c : calls_)
      if (c.method == method) out.push_back(c.argument);
    return out;
  }
  int count(const std::string& method) const { return static_cast<int>(arguments(method).size()); }
  int scanStarts() const { return count("ScanStart"); }
  int applicationChecks() const { return count("checkMavlorinApplication"); }
  // The size of each SendFileToMavlorin list.
  std::vector<int> sentCounts() const { return arguments("SendFileToMavlorin"); }
  // The argument of each ScanEnd.
  std::vector<bool> scanEnds() const {
    const std::vector<int> args = arguments("ScanEnd");
    return std::vector<bool>(args.begin(), args.end());
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  void record(const Call& call) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(call);
    }
    if (onCall) onCall(call);
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace kr::test
