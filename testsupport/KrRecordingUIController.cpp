/*
 * Keeps a log of hub calls and hands back answers that a test prepared. The overrides go through
 * record() or recordInts(), which append to calls_ and wake waitFor(); what they return then comes
 * from a dedicated field or from the answers_ map. One mutex guards the log, the prepared values
 * and the captured lists, and it is not recursive, so an override lets record() finish before
 * locking for its own answer. Most overrides stop there; deviceChangeForUSB, statusEndNotify,
 * addScanPreviewImage and, when asked, updateMonitorStatus go on to the base class.
 */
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

// Runs on the caller's thread, so the stored id tells which thread made the hub call. The caller
// must not hold mutex_, as locking it twice on one thread is undefined behaviour.
void KrRecordingUIController::record(const char* method, const KRDevValueMap& args) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({method, args, std::this_thread::get_id()});
  }
  // Notified after the inner scope has released the mutex, so a woken waiter can take it at once.
  // All waiters are woken because each may be waiting for a different method or count.
  changed_.notify_all();
}

// Returns a copy, so the test can walk through it while other threads go on recording.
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

// Empties the call log only: prepared answers, wifiReports_ and renameFiles_ stay. Counts in
// waitFor() and callsOf() start again from zero afterwards.
void KrRecordingUIController::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

// Calls already in the log count too, so a call made before the wait is not missed. Returns true
// as soon as the count is reached (at once for a count of 0) and false when the timeout passes
// first.
bool KrRecordingUIController::waitFor(const std::string& method, size_t count,
                                      std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise; the whole log is counted afresh on each
    // wake-up, which also makes spurious wake-ups harmless.
    for (const Call& c : calls_) n += c.method == method;
    return n >= count;
  });
}

void KrRecordingUIController::updateMonitorStatus() {
  record("updateMonitorStatus");
  // Called without mutex_ held, so an override reached from the base computation could record its
  // own call.
  if (compute_) KRUIControllerBase::updateMonitorStatus();
}

// The base handles the dictionary for its effects, but its result is dropped: the caller gets the
// value the test chose.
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
  // Recorded before the lock below is taken; swapping the two would make record() lock a mutex
  // this thread already holds.
  record("getAutoConnectInfo");
  std::lock_guard<std::mutex> lock(mutex_);
  return autoConnect_;
}

void KrRecordingUIController::setEnabledScannerList(std::optional<std::vector<KRAutoConnectInfo>> list) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabledList_ = std::move(list);
}

void KrRecordingUIController::setWifiToolScannerInfoForTest(std::optional<KRAutoConnectInfo> info) {
  std::lock_guard<std::mutex> lock(mutex_);
  toolInfo_ = std::move(info);
}

std::vector<QVariantMap> KrRecordingUIController::wifiReports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wifiReports_;
}

std::optional<std::vector<KRAutoConnectInfo>> KrRecordingUIController::getEnabledScannerList() {
  record("getEnabledScannerList");
  std::lock_guard<std::mutex> lock(mutex_);
  return enabledList_;
}

std::optional<KRAutoConnectInfo> KrRecordingUIController::getWifiToolScannerInfo() {
  record("getWifiToolScannerInfo");
  std::lock_guard<std::mutex> lock(mutex_);
  return toolInfo_;
}

// The log shows only whether a scanner was given ("set" is 1 or 0); the value itself goes to
// toolInfo_, where getWifiToolScannerInfo() finds it. An empty optional therefore removes the
// scanner.
void KrRecordingUIController::setWifiToolScannerInfo(const std::optional<KRAutoConnectInfo>& info) {
  KRDevValueMap args;
  args.setInt("set", info.has_value() ? 1 : 0);
  record("setWifiToolScannerInfo", args);
  std::lock_guard<std::mutex> lock(mutex_);
  toolInfo_ = info;
}

uint32_t KrRecordingUIController::deviceChangeWifi(const QVariantMap& info) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the call is recorded, so a test that waits for "deviceChangeWifi" finds the
    // dictionary in wifiReports() when it wakes.
    wifiReports_.push_back(info);
  }
  record("deviceChangeWifi");
  return deviceChangeWifiResult_;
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

// ----- the scan job's calls ----------------------------------------------------------

void KrRecordingUIController::setAnswer(const std::string& method, int64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The key must match the name an override passes to answer(), odd spellings included. Methods
  // that don't consult answers_ are unaffected: canDoContinueScan(), for example, answers from
  // canContinue_. A second call for the same name replaces the value.
  answers_[method] = value;
}

// The fallback applies only when no answer was set; an explicit 0 is returned as 0.
int64_t KrRecordingUIController::answer(const std::string& method, int64_t fallback) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = answers_.find(method);
  return it == answers_.end() ? fallback : it->second;
}

std::vector<QList<QUrl>> KrRecordingUIController::renamePanelFiles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return renameFiles_;
}

// Numbers the values by position: openErrorWindow(-5, 7, true) is logged with a0 = -5, a1 = 7 and
// a2 = 1. The int64_t list holds signed, unsigned and bool arguments alike without narrowing.
void KrRecordingUIController::recordInts(const char* method, std::initializer_list<int64_t> values) {
  KRDevValueMap args;
  int i = 0;
  for (int64_t v : values) args.setInt("a" + std::to_string(i++), v);
  record(method, args);
}

int32_t KrRecordingUIController::openErrorWindow(int32_t errorNumber, uint32_t detailCode, bool isCaution) {
  recordInts("openErrorWindow", {errorNumber, detailCode, isCaution});
  // Answers are kept as int64_t and cast to the method's own return type, so a test should set
  // values that fit it.
  return static_cast<int32_t>(answer("openErrorWindow"));
}

int32_t KrRecordingUIController::openContinueScanWindow(int32_t errorNumber, uint32_t detailCode) {
  recordInts("openContinueScanWindow", {errorNumber, detailCode});
  return static_cast<int32_t>(answer("openContinueScanWindow"));
}

void KrRecordingUIController::closeContinueScanWindow() { record("closeContinueScanWindow"); }

int KrRecordingUIController::openScanWindow(int scanType) {
  recordInts("openScanWindow", {scanType});
  return static_cast<int>(answer("openScanWindow"));
}

void KrRecordingUIController::closeScanWindow() { record("closeScanWindow"); }

int32_t KrRecordingUIController::doWithError(int32_t errorNumber, uint32_t detailCode) {
  recordInts("doWithError", {errorNumber, detailCode});
  return static_cast<int32_t>(answer("doWithError"));
}

void KrRecordingUIController::openScanEndMavlorinError(int error) { recordInts("openScanEndMavlorinError", {error}); }
void KrRecordingUIController::setCanContinueScan(bool enabled) { recordInts("setCanContinueScan", {enabled}); }
void KrRecordingUIController::openCropWindow() { record("openCropWindow"); }

// Keeps the full list in renameFiles_ and logs only its length. The list is stored first, so
// whoever waits for the logged call can already read it through renamePanelFiles().
uint32_t KrRecordingUIController::openSavePanelAndRenameFiles(const QList<QUrl>& files) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    renameFiles_.push_back(files);
  }
  KRDevValueMap args;
  args.setInt("files", files.size());
  record("openSavePanelAndRenameFiles", args);
  return static_cast<uint32_t>(answer("openSavePanelAndRenameFiles"));
}

void KrRecordingUIController::initOCRWindow() { record("initOCRWindow"); }
void KrRecordingUIController::startOCRTimerAction() { record("startOCRTimerAction"); }

void KrRecordingUIController::setOCRSettingPageMode(int pageMode, int pageCountSplit, int pageSplitCount) {
  recordInts("setOCRSettingPageMode", {pageMode, pageCountSplit, pageSplitCount});
}

void KrRecordingUIController::openSearchablePDFWindow() { record("openSearchablePDFWindow"); }
void KrRecordingUIController::closeSearchablePDFWindow() { record("closeSearchablePDFWindow"); }

// The configuration pointer is neither used nor logged, so a test may pass null.
uint32_t KrRecordingUIController::checkOCREngineExistWithExtAppConfig(KRExtAppConfigIface*) {
  record("checkOCREngineExistWithExtAppConfig");
  return static_cast<uint32_t>(answer("checkOCREngineExistWithExtAppConfig"));
}

uint32_t KrRecordingUIController::initOCREngin() {
  record("initOCREngin");
  return static_cast<uint32_t>(answer("initOCREngin"));
}

// The log entry comes before the base's effect, so a waiter woken by it may still see the earlier
// monitor status for a moment.
void KrRecordingUIController::statusEndNotify() {
  record("statusEndNotify");
  KRUIControllerBase::statusEndNotify();
}

void KrRecordingUIController::updateDockMenu() { record("updateDockMenu"); }
void KrRecordingUIController::updateDockIcon() { record("updateDockIcon"); }
void KrRecordingUIController::updateRegisterStatusAfterScan() { record("updateRegisterStatusAfterScan"); }
void KrRecordingUIController::doUpdateScanStatus(uint32_t code) { recordInts("doUpdateScanStatus", {code}); }
void KrRecordingUIController::doScanFinishForKiber() { record("doScanFinishForKiber"); }
void KrRecordingUIController::timerScanStoped() { record("timerScanStoped"); }
void KrRecordingUIController::timerScanStopTimer() { record("timerScanStopTimer"); }
void KrRecordingUIController::resetTimerScanInterval() { record("resetTimerScanInterval"); }
void KrRecordingUIController::resetScanWindowWhenStartScan() { record("resetScanWindowWhenStartScan"); }
// The preview is passed to the base but left out of the log entry, whose arguments are empty.
void KrRecordingUIController::addScanPreviewImage(const QVariantMap& preview) {
  record("addScanPreviewImage");
  KRUIControllerBase::addScanPreviewImage(preview);
}
void KrRecordingUIController::getApplicationNameWithIndex(int index) {
  recordInts("getApplicationNameWithIndex", {index});
}
void KrRecordingUIController::setExtAppConfigToCropWnd(KRExtAppConfigIface*) { record("setExtAppConfigToCropWnd"); }

bool KrRecordingUIController::bSelectCrop() {
  record("bSelectCrop");
  // Any nonzero answer means true; without one the fallback 0 gives false.
  return answer("bSelectCrop") != 0;
}

uint32_t KrRecordingUIController::setInfoToCrop(uint32_t sheetIndex, uint32_t selectIndex, uint32_t scanCount) {
  recordInts("setInfoToCrop", {sheetIndex, selectIndex, scanCount});
  // Falls back to 1 rather than the usual 0, so a test that wants 0 has to set it explicitly.
  return static_cast<uint32_t>(answer("setInfoToCrop", 1));
}

void KrRecordingUIController::getDetectDocTypeInfoValue() { record("getDetectDocTypeInfoValue"); }
void KrRecordingUIController::clearLaunchingProcess() { record("clearLaunchingProcess"); }

}  // namespace kr::test
