// A recording user-interface hub (tests only; never linked into the manager):
// every hub call the scan controller makes is recorded with its arguments and
// the thread it ran on, and the answers are settable. construct() (inherited)
// makes it `g_pUIController`.
//
// The monitor status is what the test sets (setMonitorStatus); by default
// updateMonitorStatus keeps it as it is, and with computeMonitorStatus(true)
// it runs the base hub's computation instead. Safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRDevValueMap.h"
#include "KRUIControllerBase.h"

namespace kr::test {

class KrRecordingUIController : public KRUIControllerBase {
 public:
  struct Call {
    std::string method;
    KRDevValueMap args;  // the dictionary of deviceChangeForUSB; empty for the others
    std::thread::id thread;
  };

  KrRecordingUIController() = default;

  void setMonitorStatus(uint32_t status) { m_MonitorStatus.store(status); }
  void setWindowType(int32_t type) { setWindowTypeWhenWindowOpen(type); }
  void computeMonitorStatus(bool on) { compute_ = on; }
  void setAutoConnectInfo(std::optional<KRAutoConnectInfo> info);
  void setErrorWindowOpen(bool open, bool canContinue);
  // The result deviceChangeForUSB returns (0 by default).
  void setDeviceChangeResult(int32_t result) { deviceChangeResult_ = result; }

  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const std::string& method) const;
  size_t countOf(const std::string& method) const { return callsOf(method).size(); }
  void clear();
  // Waits until `method` has been called at least `count` times in all.
  bool waitFor(const std::string& method, size_t count, std::chrono::milliseconds timeout) const;

  void updateMonitorStatus() override;
  int32_t deviceChangeForUSB(const KRDevValueMap& info) override;
  void setFrontProcess() override;
  void setAutoSleepWhenDeviceConnectForMavlorin() override;
  std::optional<KRAutoConnectInfo> getAutoConnectInfo() override;
  bool isErrorWindowOpenning() override;
  bool canDoContinueScan() override;

 private:
  void record(const char* method, const KRDevValueMap& args = {});

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
  bool compute_ = false;
  std::optional<KRAutoConnectInfo> autoConnect_ = KRAutoConnectInfo{};
  bool errorWindowOpen_ = false;
  bool canContinue_ = false;
  int32_t deviceChangeResult_ = 0;
};

}  // namespace kr::test
