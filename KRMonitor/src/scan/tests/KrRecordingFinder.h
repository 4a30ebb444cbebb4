// A recording device finder of the PC Wi-Fi framework for the automatic
// connection's tests (header-only): every search, destination, port and
// deletion is recorded (a search with the virtual time of the fake timer
// service when one is given), and the found list is what the test sets,
// whatever the searches cleared. Safe from any thread; tests read the
// records after the work that made them has run. Also the found-scanner
// record as the framework hands it out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KRWifiSearchDestination.h"
#include "KrFakeRunLoopTimers.h"
#include "KrSvcPCWIFIFrmwk.h"

namespace kr::test {

class KrRecordingFinder final : public KrSvcPCWIFIDeviceFinder {
 public:
  struct Search {
    double at;
    int32_t kind;
    std::string ip;
    double interval;
    int32_t count;
    bool clear;
  };

  explicit KrRecordingFinder(const KrFakeRunLoopTimers* clock) : clock_(clock) {}

  void setSearchDestination(const std::string& address, uint16_t port) override {
    std::lock_guard<std::mutex> lock(m_);
    destinations.push_back({address, port});
  }
  int32_t setScannerPowerOnNotificationWithPort(uint16_t port, KrSvcPCWIFIPowerOnCallback cb) override {
    std::lock_guard<std::mutex> lock(m_);
    ports.push_back(port);
    callback = cb;
    return bindResult;
  }
  int32_t startScannerPowerOnNotification() override {
    std::lock_guard<std::mutex> lock(m_);
    ++starts;
    return 0;
  }
  int32_t searchScanner(int32_t kind, const std::string& ip, double interval, int32_t count, bool clear) override {
    std::lock_guard<std::mutex> lock(m_);
    searches.push_back({clock_ ? clock_->now() : 0.0, kind, ip, interval, count, clear});
    return 0;
  }
  // The scanners that answer, whatever the searches cleared.
  int32_t getSearchScanner(std::vector<KrSvcPCWIFIScannerInfo>* out) override {
    std::lock_guard<std::mutex> lock(m_);
    if (out) *out = found;
    return 0;
  }
  int32_t cancelSearchScanner() override { return 0; }
  int32_t deleteSearchScanner() override {
    std::lock_guard<std::mutex> lock(m_);
    ++deletes;
    return 0;
  }

  void setFound(std::vector<KrSvcPCWIFIScannerInfo> list) {
    std::lock_guard<std::mutex> lock(m_);
    found = std::move(list);
  }
  std::vector<double> searchTimes() const {
    std::vector<double> t;
    for (const Search& s : searches) t.push_back(s.at);
    return t;
  }

  std::mutex m_;
  const KrFakeRunLoopTimers* clock_;
  std::vector<KrSvcPCWIFIScannerInfo> found;
  std::vector<Search> searches;
  std::vector<KRWifiSearchDestination> destinations;
  std::vector<uint16_t> ports;
  KrSvcPCWIFIPowerOnCallback callback = nullptr;
  int32_t bindResult = 0;
  int starts = 0;
  int deletes = 0;
};

// One found scanner as the finder lists it (port 9, interface version 3).
inline KrSvcPCWIFIScannerInfo foundScannerRecord(const std::string& mac, const std::string& ip, uint64_t host,
                                                 int32_t status, const std::string& product,
                                                 const std::string& name) {
  KrSvcPCWIFIScannerInfo f;
  f.name = name;
  f.macAddress = mac;
  f.ip = ip;
  f.port = 9;
  f.hostID = host;
  f.deviceStatus = status;
  f.productID = product;
  f.useIFVersion = 3;
  return f;
}

}  // namespace kr::test
