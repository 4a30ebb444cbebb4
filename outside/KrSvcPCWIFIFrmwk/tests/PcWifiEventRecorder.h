// The events the framework's plain-function callbacks receive, for tests
// (one recorder per process; each test starts it afresh).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KrSvcPCWIFIFrmwk.h"

namespace pcwifitest {

// Collects, under one lock, what the framework's plain-function callback delivers: callback()
// forwards to the single instance, where record() appends the event type and the scanner together,
// so equal indexes in the two lists belong to the same call. Tests read copies, or block in
// waitForCount() until enough events have come. reset() has to run first in each test, since the
// instance outlives them all.
class EventRecorder {
 public:
  static EventRecorder& instance() {
    static EventRecorder r;
    return r;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(m_);
    events_.clear();
    scanners_.clear();
    onEvent_ = nullptr;
  }
  // Runs on the framework's event thread after the event is recorded.
  void setOnEvent(std::function<void(int32_t)> f) {
    std::lock_guard<std::mutex> lock(m_);
    onEvent_ = std::move(f);
  }
  std::vector<int32_t> events() {
    std::lock_guard<std::mutex> lock(m_);
    return events_;
  }
  std::vector<KrSvcPCWIFIScannerInfo> scanners() {
    std::lock_guard<std::mutex> lock(m_);
    return scanners_;
  }
  bool waitForCount(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }

  static void callback(const KrSvcPCWIFIScannerInfo& scanner, int32_t type) { instance().record(scanner, type); }

 private:
  void record(const KrSvcPCWIFIScannerInfo& scanner, int32_t type) {
    std::function<void(int32_t)> f;
    {
      std::lock_guard<std::mutex> lock(m_);
      events_.push_back(type);
      scanners_.push_back(scanner);
      // Copied under the lock but called after its release, so the hook may itself call events()
      // or reset(); m_ is not recursive and would deadlock.
      f = onEvent_;
      cv_.notify_all();
    }
    if (f) f(type);
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<int32_t> events_;
  std::vector<KrSvcPCWIFIScannerInfo> scanners_;
  std::function<void(int32_t)> onEvent_;
};

}  // namespace pcwifitest
