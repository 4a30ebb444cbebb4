// The network controller's tests: a recording stand-in for the PC Wi-Fi
// framework (every call with its arguments and the bytes it was given,
// scripted answers, framework buffers it hands out and expects back), a scan
// controller stand-in with a device finder, and a found scanner's dictionary.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <deque>
#include <ostream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KRDevCtlYumboWifi.h"
#include "KrFakeScanController.h"
#include "KrSvcPCWIFIFrmwk.h"

namespace yumbotest {

using Bytes = std::vector<uint8_t>;

// What one framework call answers: its result, the scanner status handed
// out, and the data it fills in (for the image calls: the face's bytes, an
// empty face handed out as null; `back` for the back face of the mutual transfer).
struct Answer {
  Answer() = default;
  Answer(int32_t r, int32_t s = 0, Bytes d = {}, Bytes b = {})
      : result(r), status(s), data(std::move(d)), back(std::move(b)) {}
  int32_t result = 0;
  int32_t status = 0;
  Bytes data;
  Bytes back;
};

struct Call {
  std::string name;
  std::vector<int64_t> args;
  Bytes bytes;  // the bytes the call was given (records, power values)
};

class RecordingFrmwk : public KrSvcPCWIFIFrmwk {
 public:
  RecordingFrmwk() = default;
  ~RecordingFrmwk() override {
    for (char* b : outstanding_) delete[] b;
  }

  // The next call of `name` answers `a` (queued, oldest first); with no
  // queued answer the sticky answer set with always(), else success and zeros.
  void next(const std::string& name, Answer a) {
    std::lock_guard<std::mutex> lock(m_);
    queued_[name].push_back(std::move(a));
  }
  void always(const std::string& name, Answer a) {
    std::lock_guard<std::mutex> lock(m_);
    sticky_[name] = std::move(a);
  }
  // Runs inside every call, before it answers (on the caller's thread).
  std::function<void(const std::string& name)> onCall;

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }
  std::vector<Call> callsOf(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& c : calls())
      if (c.name == name) out.push_back(c);
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : calls()) out.push_back(c.name);
    return out;
  }
  size_t count(const std::string& name) const { return callsOf(name).size(); }
  void clear() {
    std::lock_guard<std::mutex> lock(m_);
    calls_.clear();
  }
  // Framework buffers handed out and not handed back yet.
  size_t outstanding() const {
    std::lock_guard<std::mutex> lock(m_);
    return outstanding_.size();
  }
  // Whether the last reservation was given `password` (compared here, never printed).
  bool reservedWith(const std::string& password) const {
    std::lock_guard<std::mutex> lock(m_);
    return lastPassword_ == password;
  }
  KrSvcPCWIFIScannerInfo reservedScanner() const {
    std::lock_guard<std::mutex> lock(m_);
    return lastScanner_;
  }

  // ----- the framework ----------------------------------------------------------------
  int32_t reserveScanner(const KrSvcPCWIFIScannerInfo& scanner, const std::string& password, uint8_t keepAlive,
                         KrSvcPCWIFIEventCallback callback, uint64_t hostId) override {
    {
      std::lock_guard<std::mutex> lock(m_);
      lastPassword_ = password;
      lastScanner_ = scanner;
    }
    return answer("reserveScanner", {keepAlive, callback ? 1 : 0, static_cast<int64_t>(hostId)}).result;
  }
  int32_t releaseScanner(bool flag) override { return answer("releaseScanner", {flag}).result; }
  void closeScannerCtrlConnection() override { answer("closeScannerCtrlConnection", {}); }
  int32_t inquiry(uint8_t page, uint8_t outData[96], int32_t* status) override {
    return fill(answer("inquiry", {page}), outData, 96, status);
  }
  int32_t requestSense(uint8_t senseData[18]) override {
    return fill(answer("requestSense", {}), senseData, 18, nullptr);
  }
  int32_t getHardwareStatus(uint8_t out[32], int32_t* status, bool normalTimeout) override {
    return fill(answer("getHardwareStatus", {normalTimeout}), out, 32, status);
  }
  int32_t getImageInfo(uint8_t kind, uint8_t* out, int32_t* status) override {
    return fill(answer("getImageInfo", {kind}), out, kind == 0x80 ? 32 : 8, status);
  }
  int32_t setParams(uint32_t size, const uint8_t params[32],
                    const _KrSvcPCWIFI_SendDataOutSetParamsWindowDescriptor* descriptor, int32_t* status) override {
    Bytes bytes(params, params + 32);
    const auto* d = reinterpret_cast<const uint8_t*>(descriptor);
    bytes.insert(bytes.end(), d, d + sizeof *descriptor);
    return statusOf(answer("setParams", {size}, bytes), status);
  }
  int32_t setPreReadMode(const uint8_t record[32], int32_t* status) override {
    return statusOf(answer("setPreReadMode", {}, Bytes(record, record + 32)), status);
  }
  int32_t startJob(int32_t* status) override { return statusOf(answer("startJob", {}), status); }
  int32_t endJob(int32_t* status) override { return statusOf(answer("endJob", {}), status); }
  int32_t startPaper(int32_t* status) override { return statusOf(answer("startPaper", {}), status); }
  int32_t resetConsumablesInfo(int32_t* status) override { return statusOf(answer("resetConsumablesInfo", {}), status); }
  int32_t cancelScan(uint8_t flag, int32_t* status) override { return statusOf(answer("cancelScan", {flag}), status); }
  int32_t getImageData(uint8_t face, char** data, uint32_t* size, int32_t* status) override {
    const Answer a = answer("getImageData", {face});
    hand(a.result == 0 ? a.data : Bytes(), data, size);
    return statusOf(a, status);
  }
  int32_t getImageDataForMutualTransfer(char** front, uint32_t* frontSize, char** back, uint32_t* backSize,
                                        int32_t* status) override {
    const Answer a = answer("getImageDataForMutualTransfer", {});
    hand(a.result == 0 ? a.data : Bytes(), front, frontSize);
    hand(a.result == 0 ? a.back : Bytes(), back, backSize);
    return statusOf(a, status);
  }
  void deleteImageData(char** data) override {
    std::string which = "null";
    {
      std::lock_guard<std::mutex> lock(m_);
      if (data && *data) {
        which = faceOf_.count(*data) ? faceOf_[*data] : "unknown";
        if (outstanding_.erase(*data)) delete[] *data;
        faceOf_.erase(*data);
      }
      calls_.push_back({"deleteImageData", {}, Bytes(which.begin(), which.end())});
    }
    if (data) *data = nullptr;
  }
  int32_t getConsumablesInfo(uint32_t counters[3], int32_t* status) override {
    const Answer a = answer("getConsumablesInfo", {});
    if (a.result == 0)
      for (size_t i = 0; i < 3 && 4 * i + 4 <= a.data.size(); ++i) std::memcpy(&counters[i], a.data.data() + 4 * i, 4);
    return statusOf(a, status);
  }
  int32_t getPowerInfo(uint8_t info[2], int32_t* status) override {
    return fill(answer("getPowerInfo", {}), info, 2, status);
  }
  int32_t setPowerInfo(const uint8_t info[2], int32_t* status) override {
    return statusOf(answer("setPowerInfo", {}, Bytes(info, info + 2)), status);
  }
  int32_t getWifiStatus(int32_t* intensity) override {
    const Answer a = answer("getWifiStatus", {});
    if (a.result == 0 && a.data.size() >= 4) std::memcpy(intensity, a.data.data(), 4);
    return a.result;
  }

 private:
  Answer answer(const std::string& name, std::vector<int64_t> args, Bytes bytes = {}) {
    if (onCall) onCall(name);
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back({name, std::move(args), std::move(bytes)});
    auto q = queued_.find(name);
    if (q != queued_.end() && !q->second.empty()) {
      Answer a = q->second.front();
      q->second.pop_front();
      return a;
    }
    auto s = sticky_.find(name);
    return s != sticky_.end() ? s->second : Answer{};
  }
  static int32_t statusOf(const Answer& a, int32_t* status) {
    if (status) *status = a.status;
    return a.result;
  }
  static int32_t fill(const Answer& a, uint8_t* out, size_t size, int32_t* status) {
    if (a.result == 0 && !a.data.empty()) std::memcpy(out, a.data.data(), std::min(size, a.data.size()));
    return statusOf(a, status);
  }
  void hand(const Bytes& bytes, char** out, uint32_t* size) {
    *out = nullptr;
    *size = 0;
    if (bytes.empty()) return;
    char* b = new char[bytes.size()];
    std::memcpy(b, bytes.data(), bytes.size());
    std::lock_guard<std::mutex> lock(m_);
    outstanding_.insert(b);
    faceOf_[b] = std::string(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 8));
    *out = b;
    *size = static_cast<uint32_t>(bytes.size());
  }

  mutable std::mutex m_;
  std::vector<Call> calls_;
  std::map<std::string, std::deque<Answer>> queued_;
  std::map<std::string, Answer> sticky_;
  std::set<char*> outstanding_;
  std::map<char*, std::string> faceOf_;
  std::string lastPassword_;
  KrSvcPCWIFIScannerInfo lastScanner_;
};

// The INQUIRY reply of a network scanner.
inline Bytes inquiryReply(const char* vendor = "TARVANE ", const char* product = "KorrivanYumboMV ",
                          const char* revision = "0G05") {
  Bytes b(96, 0);
  std::memcpy(b.data() + 8, vendor, 8);
  std::memcpy(b.data() + 16, product, 16);
  std::memcpy(b.data() + 32, revision, 4);
  return b;
}

// 18 bytes of fixed-format sense data.
inline Bytes senseReply(uint8_t key, uint8_t asc = 0, uint8_t ascq = 0) {
  Bytes b(18, 0);
  b[0] = 0x70;
  b[2] = key;
  b[12] = asc;
  b[13] = ascq;
  return b;
}

// A found scanner as the scan controller hands it over.
inline KRDevValueMap foundScanner(int ifVersion = 3) {
  KrSvcPCWIFIScannerInfo info;
  info.name = "Office scanner";
  info.macAddress = "02:00:00:00:00:10";
  info.ip = "127.0.0.1";
  info.port = 54231;
  info.hostID = 0x1122334455667788ull;
  info.deviceStatus = 4;
  info.productID = "KorrivanYumboMV ";
  info.useIFVersion = static_cast<uint16_t>(ifVersion);
  info.passWordExist = 1;
  return KRFoundScannerInfoToMap(info);
}

// The scan controller stand-in with a device finder of its own choosing.
class WifiScanController : public kr::test::KrFakeScanController {
 public:
  KrSvcPCWIFIDeviceFinder* finder = nullptr;
  KrSvcPCWIFIDeviceFinder* pcWifiDeviceFinder() override { return finder; }
};

}  // namespace yumbotest
