#include "KRRecordingHub.h"

#include <QVariantList>

namespace kr::test {

namespace {

QVariant optionalMap(const std::optional<QVariantMap>& map) { return map ? QVariant(*map) : QVariant(); }

}  // namespace

// ----- the call log ----------------------------------------------------------------------

void KRCallLog::record(const char* method, QVariant arg) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({method, std::move(arg), std::this_thread::get_id()});
  }
  changed_.notify_all();
  if (onCall) onCall(method);
}

std::vector<KRRecordedCall> KRCallLog::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> KRCallLog::names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const KRRecordedCall& c : calls_) out.push_back(c.method);
  return out;
}

std::vector<KRRecordedCall> KRCallLog::callsOf(const std::string& method) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<KRRecordedCall> out;
  for (const KRRecordedCall& c : calls_)
    if (c.method == method) out.push_back(c);
  return out;
}

void KRCallLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

bool KRCallLog::waitFor(const std::string& method, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    size_t n = 0;
    for (const KRRecordedCall& c : calls_) n += c.method == method;
    return n >= count;
  });
}

// ----- the hub ---------------------------------------------------------------------------

void KRRecordingHub::resetOCRAlertReturnCode() {
  record("resetOCRAlertReturnCode");
  ocrAlertReturnCode = 0;
}

int32_t KRRecordingHub::openErrorWindow(int32_t errorNumber, uint32_t unknownCode, bool isCaution) {
  record("openErrorWindow", QVariantList{errorNumber, unknownCode, isCaution});
  return 0;
}

uint32_t KRRecordingHub::initOCREngin() {
  record("initOCREngin");
  return initOCREnginResult.load();
}

void KRRecordingHub::updateWifiInfoWhenReceiveNotificationWithUserInfo(const std::optional<QVariantMap>& userInfo) {
  record("updateWifiInfoWhenReceiveNotificationWithUserInfo", optionalMap(userInfo));
}

uint32_t KRRecordingHub::disconnectWithSpecialDevice(const QVariantMap& scannerInfo) {
  record("disconnectWithSpecialDevice", scannerInfo);
  return disconnectResult.load();
}

void KRRecordingHub::setOriginalImagePreviewForLenk(const KRNotification& n) {
  record("setOriginalImagePreviewForLenk", optionalMap(n.userInfo));
}

bool KRRecordingHub::openMavlorinBundle() {
  record("openMavlorinBundle");
  return mavlorinBundleResult.load();
}

int32_t KRRecordingHub::deviceChangeForUSB(const KRDevValueMap& info) {
  QVariantMap map;
  for (const auto& [key, value] : info.values()) {
    const QString name = QString::fromStdString(key);
    if (const int64_t* i = std::get_if<int64_t>(&value))
      map.insert(name, static_cast<qlonglong>(*i));
    else if (const double* d = std::get_if<double>(&value))
      map.insert(name, *d);
    else
      map.insert(name, QString::fromStdString(std::get<std::string>(value)));
  }
  record("deviceChangeForUSB", map);
  return deviceChangeResult.load();
}

// ----- the plug-in -----------------------------------------------------------------------

bool KRRecordingBundle::loadNib() {
  record("loadNib");
  return loadNibResult.load();
}

bool KRRecordingBundle::checkMavlorinApplication() {
  record("checkMavlorinApplication");
  return mavlorinApplicationFound.load();
}

int KRRecordingBundle::SendFileToMavlorin(const QVariantList& files) {
  record("SendFileToMavlorin", files);
  return sendFileResult.load();
}

int16_t KRRecordingBundle::ScanEnd(bool cancelled) {
  record("ScanEnd", cancelled);
  return static_cast<int16_t>(scanEndResult.load());
}

void KRRecordingBundle::updateDeviceInfo(const std::optional<QVariantMap>& deviceInfo, bool connected) {
  record("updateDeviceInfo", QVariantList{optionalMap(deviceInfo), connected});
}

void KRRecordingBundle::refreshInfo(const QVariantMap& progressInfo, int mode) {
  record("refreshInfo", QVariantList{progressInfo, mode});
}

void KRRecordingBundle::wifiScanningIsSucceed(const QVariant& code, const QString& password) {
  record("wifiScanningIsSucceed", QVariantList{code, password});
}

void KRRecordingBundle::updatePageCountAndRollerCount(const std::optional<QVariantMap>& counts) {
  record("updatePageCountAndRollerCount", optionalMap(counts));
}

}  // namespace kr::test
