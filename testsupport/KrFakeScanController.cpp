/*
 * Stands in for the scan controller in tests: calls are logged with their arguments and answered
 * with values the test has set. Many methods just hand their name and arguments to record(), which
 * returns the result given to setResult() or 0; others also fill out-parameters from stored values
 * or call a hook the test supplied. install() puts the object behind the global controller
 * pointers, and the test reads the log afterwards through calls() or callsOf(). mutex_ guards the
 * log and the stored values. record() takes that lock itself, so a method must call it before
 * locking, and hooks run without the lock.
 */
#include "KrFakeScanController.h"

#include <algorithm>
#include <cstring>

#include "KRScanControllerRename.h"
#include "KRUIControllerBase.h"

namespace kr::test {

namespace {
// Returned by both config getters for a missing value and for a null out-pointer; success is 0.
constexpr unsigned kNotStored = 0xC0000001u;
}

void KrFakeExtAppConfig::setInt(unsigned kind, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  ints_[kind] = value;
}

void KrFakeExtAppConfig::setString(unsigned kind, const QString& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  strings_[kind] = value;
}

// Forgets the lookup log together with the values, so a test can start over with the same object.
void KrFakeExtAppConfig::clearValues() {
  std::lock_guard<std::mutex> lock(mutex_);
  ints_.clear();
  strings_.clear();
  lookups_.clear();
}

// Returns a copy in the order of the lookups, with repeated kinds listed repeatedly.
std::vector<unsigned> KrFakeExtAppConfig::lookups() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lookups_;
}

// The lookup is logged first, so a call with a null pointer or an unknown kind shows up in
// lookups() too. On a miss *value is 0, not what the caller had in it.
unsigned KrFakeExtAppConfig::getIntConfig(unsigned kind, int* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  lookups_.push_back(kind);
  if (!value) return kNotStored;
  *value = 0;
  auto it = ints_.find(kind);
  if (it == ints_.end()) return kNotStored;
  *value = it->second;
  return 0;
}

// Works like getIntConfig(): logged first, and the string is emptied before the search, so a miss
// leaves no old text behind.
unsigned KrFakeExtAppConfig::getStringConfig(unsigned kind, QString* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  lookups_.push_back(kind);
  if (!value) return kNotStored;
  value->clear();
  auto it = strings_.find(kind);
  if (it == strings_.end()) return kNotStored;
  *value = it->second;
  return 0;
}

// Each global is reset only if it still points here. A second fake installed later therefore stays
// in place when this one goes away.
KrFakeScanController::~KrFakeScanController() {
  if (installed_ && g_pScanController == this) g_pScanController = nullptr;
  if (installed_ && g_pScanControllerDevice == this) g_pScanControllerDevice = nullptr;
}

// The globals hold plain pointers and take no ownership; the destructor takes them back, which is
// what installed_ is remembered for.
void KrFakeScanController::install() {
  g_pScanController = this;
  g_pScanControllerDevice = this;
  installed_ = true;
}

// The key is the name string a method passes to record(). Methods returning bool treat any nonzero
// result as true. The value stays until it is replaced, and clear() does not remove it.
void KrFakeScanController::setResult(const QString& method, int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  results_[method] = result;
}

// A copy, so the test can walk through it while other threads go on recording.
std::vector<KrFakeScanController::Call> KrFakeScanController::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<KrFakeScanController::Call> KrFakeScanController::callsOf(const QString& method) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.method == method) out.push_back(c);
  return out;
}

// Empties only the log; set results and stored values keep working. getQuitCropDoFinishScan()
// reads the log, so it answers false after this.
void KrFakeScanController::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

// Adds one entry with the calling thread's id, so a test can check where a call came from, then
// looks up the result. After setResult("scanClick", 5), scanClick() is logged and returns 5;
// without it the answer is 0. The mutex is not recursive: calling this with mutex_ held would lock
// it twice on the same thread.
int KrFakeScanController::record(const char* method, QVariantList args) {
  std::lock_guard<std::mutex> lock(mutex_);
  const QString name = QString::fromLatin1(method);
  calls_.push_back(Call{name, std::move(args), std::this_thread::get_id()});
  auto it = results_.find(name);
  return it == results_.end() ? 0 : it->second;
}

int KrFakeScanController::construct() { return record("construct", {}); }
void KrFakeScanController::deviceChange(bool connected, void* usbObject) {
  // The pointer is logged as a number, so a test can compare it without the object having to
  // exist.
  record("deviceChange", {connected, QVariant::fromValue(reinterpret_cast<quintptr>(usbObject))});
  // Runs after the entry is written and with no lock held, so the hook may call back into this
  // object.
  if (onDeviceChange) onDeviceChange(connected, usbObject);
}
bool KrFakeScanController::checkCanDeviceAdd() { return record("checkCanDeviceAdd", {}) != 0; }

bool KrFakeScanController::isMobileOccupy() { return record("isMobileOccupy", {}) != 0; }
// Slots 1 and 2 map to array places 0 and 1; other numbers give null. The call is logged before
// the lock is taken because record() locks too.
KRUSBDriver* KrFakeScanController::slotControllerTransport(int slot) {
  record("slotControllerTransport", {slot});
  std::lock_guard<std::mutex> lock(mutex_);
  return slot == 1 || slot == 2 ? slotTransport_[slot - 1] : nullptr;
}
// A slot other than 1 or 2 is ignored, which keeps the index within the array.
void KrFakeScanController::setSlotControllerTransport(int slot, KRUSBDriver* transport) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slot == 1 || slot == 2) slotTransport_[slot - 1] = transport;
}
void KrFakeScanController::needAddDeviceByController() { record("needAddDeviceByController", {}); }
void KrFakeScanController::doScanFinish() { record("doScanFinish", {}); }
void KrFakeScanController::moveAndSendFilesWithoutOCR() { record("moveAndSendFilesWithoutOCR", {}); }
void KrFakeScanController::cancelScan() { record("cancelScan", {}); }
bool KrFakeScanController::isActiveScan() { return record("isActiveScan", {}) != 0; }
int KrFakeScanController::occurScanError(unsigned long code) {
  return record("occurScanError", {QVariant::fromValue(static_cast<qulonglong>(code))});
}
// Changes the shared sheet array as well as the log, so code under test sees the sheet gone.
void KrFakeScanController::removeSheetImageWithIndex(long index) {
  record("removeSheetImageWithIndex", {QVariant::fromValue(static_cast<qlonglong>(index))});
  m_arrSheetImage.removeAt(index);
}
// Both sizes are 0 until a stored entry is found. A stored code returns 0 whatever setResult()
// says; an unknown code returns the set result, which by default is also 0, so the zero sizes are
// what tells it apart.
int KrFakeScanController::paperSizeWidth(double* width, double* height, int code, uint8_t deviceType) {
  if (width) *width = 0;
  if (height) *height = 0;
  const int rc = record("paperSizeWidth", {code, static_cast<int>(deviceType)});
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = paperSizes_.find(code);
  if (it == paperSizes_.end()) return rc;
  if (width) *width = it->second.first;
  if (height) *height = it->second.second;
  return 0;
}
void KrFakeScanController::setPaperSize(int code, double width, double height) {
  std::lock_guard<std::mutex> lock(mutex_);
  paperSizes_[code] = {width, height};
}
uint32_t KrFakeScanController::scanClick(KRDevCtl* controller) {
  return static_cast<uint32_t>(record("scanClick", {QVariant::fromValue(reinterpret_cast<quintptr>(controller))}));
}
int KrFakeScanController::scanComplete2mavlorin(KR_FACE_COMPRESS* face, bool lastPage, const KRDevValueMap* settings,
                                                KR_SCAN_PAGE_INFO* pageInfo, int fileFormat) {
  // Seven entries are logged without a face, with -1 in the first three, and ten with one: the
  // last three then say whether there is an image and give its width and height, 0 by 0 for none.
  QVariantList args{face ? static_cast<int>(face->bFront) : -1, face ? face->siDFCKStatus : -1,
                    face ? static_cast<int>(face->uiImageType) : -1, lastPage, settings != nullptr,
                    pageInfo != nullptr, fileFormat};
  if (face) {
    const KRIMG* img = face->theKRIMG;
    args << (img != nullptr) << (img ? static_cast<int>(img->ulWidth) : 0)
         << (img ? static_cast<int>(img->ulHeight) : 0);
  }
  const int rc = record("scanComplete2mavlorin", std::move(args));
  // The hook is for real faces only, so a call that ends the job with lastPage set skips it. The
  // result was fetched before, so a hook that calls setResult() affects later calls only.
  if (face && !lastPage && onScanFace) onScanFace(face, pageInfo, fileFormat);
  return rc;
}
int KrFakeScanController::scanComplete(KR_FACE_COMPRESS* face, bool lastPage) {
  return record("scanComplete", {face != nullptr, lastPage});
}
// The sheet's kind is logged, or -1 for a null sheet, but does not influence the answer: the same
// stored map is copied out for any sheet.
void KrFakeScanController::getScanProperty(KRDevValueMap* out, KR_SHEET_IMG* sheet) {
  record("getScanProperty", {sheet ? static_cast<qlonglong>(sheet->ullDocumentKind) : qlonglong{-1}});
  std::lock_guard<std::mutex> lock(mutex_);
  if (out) *out = scanProperty_;
}
// Feeds getScanProperty() and also the "File Format" choice in getSaveFileType().
void KrFakeScanController::setScanProperty(const KRDevValueMap& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  scanProperty_ = settings;
}
// A result set by the test wins. Otherwise a sheet with ullDocumentKind of 2 or more gives 2, and
// the rest follow "File Format": 1 gives 1, anything else or a missing entry gives 2.
void KrFakeScanController::getSaveFileType(int* out, KR_SHEET_IMG* sheet) {
  // Asked separately because record() returns 0 both for no result and for a result of 0.
  const bool set = hasResult("getSaveFileType");
  const int rc = record("getSaveFileType", {sheet ? static_cast<qlonglong>(sheet->ullDocumentKind) : qlonglong{-1}});
  if (!out) return;
  if (set) {
    *out = rc;
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (sheet && sheet->ullDocumentKind >= 2)
    *out = 2;
  else
    *out = scanProperty_.getInt("File Format", 0) == 1 ? 1 : 2;
}
int KrFakeScanController::sendMavlorinNotifyAndSaveCopy(KR_SHEET_IMG* sheet, KR_SCAN_PAGE_INFO* pageInfo,
                                                        int pageIndex) {
  (void)sheet;
  // The page index is the last entry in either case: four paths come before it when there is page
  // info, none otherwise. The sheet is not logged.
  QVariantList args;
  if (pageInfo) {
    args << QString::fromUtf8(pageInfo->szDocumentPath) << QString::fromUtf8(pageInfo->szPreviewPath)
         << QString::fromUtf8(pageInfo->szBackImagePath) << QString::fromUtf8(pageInfo->szBackThumbPath);
  }
  args << pageIndex;
  return record("sendMavlorinNotifyAndSaveCopy", args);
}
// Tells a result set to 0 from no result at all, for methods whose default is not 0.
bool KrFakeScanController::hasResult(const QString& method) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return results_.count(method) != 0;
}
void KrFakeScanController::addScanPreviewImage(const QVariantMap& preview) {
  record("addScanPreviewImage", {preview});
  if (onAddScanPreviewImage) onAddScanPreviewImage(preview);
}
int KrFakeScanController::resetManipulateCount2() { return record("resetManipulateCount2", {}); }
int KrFakeScanController::resetManipulateCount3() { return record("resetManipulateCount3", {}); }
// Hands out the same member on each call. The fake owns it, so the pointer is good only as long as
// the fake lives.
KRExtAppConfigIface* KrFakeScanController::extAppConfig() {
  record("extAppConfig", {});
  return &extApp_;
}

// The call is logged even for a null path, which returns -50. A result set by the test is returned
// with the path emptied; without one the stored folder is given with 0, or -50 if none was stored.
int KrFakeScanController::getSaveFolder(QString* path) {
  const bool hasSet = hasResult(QStringLiteral("getSaveFolder"));
  const int rc = record("getSaveFolder", {path != nullptr});
  if (!path) return -50;
  path->clear();
  if (hasSet) return rc;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!hasSaveFolder_) return -50;
  *path = saveFolder_;
  return 0;
}
void KrFakeScanController::setSaveFolder(const QString& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  saveFolder_ = folder;
  // Kept apart from the text, so that an empty folder name counts as stored.
  hasSaveFolder_ = true;
}
void KrFakeScanController::finishScan(bool isDelete, bool isDFCKValidate, bool isLaunchApp) {
  record("finishScan", {isDelete, isDFCKValidate, isLaunchApp});
}

// Logs and then really empties the list that getResultFileURLs() returns.
void KrFakeScanController::removeAllArrayFilesURL() {
  record("removeAllArrayFilesURL", {});
  std::lock_guard<std::mutex> lock(mutex_);
  resultFiles_.clear();
}
void KrFakeScanController::releaseSheetArray(bool removeFolders) { record("releaseSheetArray", {removeFolders}); }
void KrFakeScanController::clearLaunchedExtAppInfo() { record("clearLaunchedExtAppInfo", {}); }
uint32_t KrFakeScanController::doExtAppScan(const KRAssociatedAPPParam& param, const QString& bundleID) {
  return static_cast<uint32_t>(record("doExtAppScan", {param.first, param.second, bundleID}));
}
void KrFakeScanController::setQuitCropDoFinishScan(bool finish) { record("setQuitCropDoFinishScan", {finish}); }
// Plain stored state: neither this getter nor its setter appears in the call log.
int32_t KrFakeScanController::getLenkImgIndex() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lenkImgIndex_;
}
void KrFakeScanController::setLenkImgIndex(int32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  lenkImgIndex_ = index;
}
void KrFakeScanController::setTimerScanFlagAsLightFlag() {
  record("setTimerScanFlagAsLightFlag", {});
  // Sets bit 0 and leaves the others; together with the scan start flag's 2 the value becomes 3.
  // The atomic OR keeps a flag set by another thread at the same moment.
  m_iTimerScanFlag.fetch_or(1);
}
void KrFakeScanController::setTimerScanFlagAsScanStartFlag() {
  record("setTimerScanFlagAsScanStartFlag", {});
  m_iTimerScanFlag.fetch_or(2);
}
int32_t KrFakeScanController::getOCRLanguageIDAndSetOCRInfoForCrop() {
  return record("getOCRLanguageIDAndSetOCRInfoForCrop", {});
}
uint32_t KrFakeScanController::setSettingToKRCropPlist(const QUrl& url, long arrIndex, int scanIndex, int cropIndex,
                                                       int scanCount, bool isFace) {
  // Widened to qlonglong because QVariant has no constructor for long; tests read the entry back
  // with toLongLong(). The URL is logged as a local path.
  const QVariant sheet = QVariant::fromValue(static_cast<qlonglong>(arrIndex));
  return static_cast<uint32_t>(
      record("setSettingToKRCropPlist", {url.toLocalFile(), sheet, scanIndex, cropIndex, scanCount, isFace}));
}
uint32_t KrFakeScanController::getSettingFromKRCropPlist(const QUrl& url, long arrIndex, bool isFace) {
  const QVariant sheet = QVariant::fromValue(static_cast<qlonglong>(arrIndex));
  return static_cast<uint32_t>(record("getSettingFromKRCropPlist", {url.toLocalFile(), sheet, isFace}));
}
// Takes one face off the sheet and removes the sheet with its last one: with iFaceCount 2 the
// first call leaves 1, the second removes the entry. A null sheet is left alone, and the return
// value is the set result either way.
uint32_t KrFakeScanController::removeSheetImageForKRCrop(long index, bool isFace) {
  const int rc = record("removeSheetImageForKRCrop", {QVariant::fromValue(static_cast<qlonglong>(index)), isFace});
  KR_SHEET_IMG* sheet = m_arrSheetImage.at(index);
  if (sheet && --sheet->iFaceCount <= 0) m_arrSheetImage.removeAt(index);
  return static_cast<uint32_t>(rc);
}
// Looks only at sheets whose iHardwareType is 40. With types 40, 7, 40, 40 and a current index of
// 2 it gives index 0, selectIndex 1 and scanCount 3. The two counts are added to, so the caller
// has to start them at 0. A null sheet ends the search with false, possibly after some counting.
// The call is not logged.
bool KrFakeScanController::getLenkSheetImgIndexAndCount(uint32_t* index, uint32_t* selectIndex, uint32_t* scanCount) {
  if (!index || !selectIndex || !scanCount) return false;
  // Works on a snapshot of the array, so the length cannot change during the loop.
  const std::vector<KR_SHEET_IMG*> sheets = m_arrSheetImage.snapshot();
  const int32_t current = getLenkImgIndex();
  bool found = false;
  for (size_t i = 0; i < sheets.size(); ++i) {
    if (!sheets[i]) return false;
    if (sheets[i]->iHardwareType != 40) continue;
    if (!found) *index = static_cast<uint32_t>(i);
    found = true;
    // The signed cast matters for a negative current index: compared as size_t it would become
    // huge and each matching sheet would count.
    if (static_cast<int64_t>(i) < current) ++*selectIndex;
    ++*scanCount;
  }
  return found;
}
// Has no field of its own: it searches the log backwards for the latest setQuitCropDoFinishScan
// call and returns its argument, or false if there is none.
bool KrFakeScanController::getQuitCropDoFinishScan() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
    if (it->method == "setQuitCropDoFinishScan") return it->args.value(0).toBool();
  return false;
}
void KrFakeScanController::setCropHasOpened(bool on) { record("setCropHasOpened", {on}); }
void KrFakeScanController::setCropAppCommand(int32_t command) { record("setCropAppCommand", {command}); }
void KrFakeScanController::setCroped(bool on) { record("setCroped", {on}); }
void KrFakeScanController::modifySerialNumberForArray() { record("modifySerialNumberForArray", {}); }
// Same effect on the list as removeAllArrayFilesURL(), but logged under its own name so tests can
// tell which one was called.
void KrFakeScanController::clearResultFiles() {
  record("clearResultFiles", {});
  std::lock_guard<std::mutex> lock(mutex_);
  resultFiles_.clear();
}
int32_t KrFakeScanController::getExtAppPopupIndex() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return extAppPopupIndex_;
}
void KrFakeScanController::setExtAppPopupIndex(int32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  extAppPopupIndex_ = index;
}
// The out-parameters are written only when the bundle ID is known; on false they keep the caller's
// values. Each of them may be null. The answer comes from setExtAppEntry(), not from setResult().
bool KrFakeScanController::getExtAppIndex(const QString& bundleID, QString* outAppPath, QString* outPlistPath,
                                          bool* outFullPlistPath, uint32_t* outAppOrder) {
  record("getExtAppIndex", {bundleID});
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = extAppEntries_.find(bundleID);
  if (it == extAppEntries_.end()) return false;
  if (outAppPath) *outAppPath = it->second.appPath;
  if (outPlistPath) *outPlistPath = it->second.plistPath;
  if (outFullPlistPath) *outFullPlistPath = it->second.fullPlistPath;
  if (outAppOrder) *outAppOrder = it->second.order;
  return true;
}
void KrFakeScanController::setExtAppEntry(const QString& bundleID, const ExtAppEntry& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  extAppEntries_[bundleID] = entry;
}
void KrFakeScanController::modifySheetImgFromIndexToEnd(long index) {
  record("modifySheetImgFromIndexToEnd", {static_cast<qlonglong>(index)});
}
// Adds the number from setFlushSheetCount() to m_ulScannedPaperCount. The number is not used up:
// with 3 set, two calls add 6.
void KrFakeScanController::flushScanPapeNumber() {
  record("flushScanPapeNumber", {});
  uint32_t sheets = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sheets = flushSheets_;
  }
  m_ulScannedPaperCount.fetch_add(static_cast<int32_t>(sheets));
}
void KrFakeScanController::setFlushSheetCount(uint32_t sheets) {
  std::lock_guard<std::mutex> lock(mutex_);
  flushSheets_ = sheets;
}
// Reads the counter that addScannedPaperCount() raises; the call is not logged.
uint32_t KrFakeScanController::scannedPaperCount() const { return m_uiScannedPaperCount.load(); }
uint32_t KrFakeScanController::changeActiveDevice(int32_t hardwareType) {
  return static_cast<uint32_t>(record("changeActiveDevice", {hardwareType}));
}
bool KrFakeScanController::isWIFIOccupy() { return record("isWIFIOccupy", {}) != 0; }
bool KrFakeScanController::isTimerScan() const {
  // record() is not const but the interface method is, hence the cast. It is valid as long as the
  // fake itself was not created as a const object; the other const methods that log rely on the
  // same.
  return const_cast<KrFakeScanController*>(this)->record("isTimerScan", {}) != 0;
}
int32_t KrFakeScanController::getScannnerConnectStatusUSBorWIFI() {
  return record("getScannnerConnectStatusUSBorWIFI", {});
}
// The value comes from setScanSettingValueForExtApp(), with 0 for a setting never stored.
// setResult() has no effect here, since the result of record() is dropped.
int32_t KrFakeScanController::getScanSettingValueForExtApp(int32_t which) const {
  const_cast<KrFakeScanController*>(this)->record("getScanSettingValueForExtApp", {which});
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = extAppScanSettings_.find(which);
  return it == extAppScanSettings_.end() ? 0 : it->second;
}
void KrFakeScanController::setScanSettingValueForExtApp(int32_t which, int32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  extAppScanSettings_[which] = value;
}
// Returns the stored list without logging the call.
QList<QUrl> KrFakeScanController::getResultFileURLs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resultFiles_;
}
void KrFakeScanController::setResultFileURLs(const QList<QUrl>& files) {
  std::lock_guard<std::mutex> lock(mutex_);
  resultFiles_ = files;
}
uint32_t KrFakeScanController::savePanelDidEnd(const KRSavePanelState* panel, int32_t returnCode,
                                               int32_t digitValue, QList<QUrl>* files) {
  // The URLs are copied into one nested list, so the log keeps the files as they were at the time
  // of the call and the argument count stays at six.
  QVariantList urls;
  if (files)
    for (const QUrl& url : *files) urls.append(url);
  // A null panel or a missing name is logged as an invalid QVariant, which a test can tell from an
  // empty text.
  record("savePanelDidEnd",
         {panel ? QVariant(panel->url) : QVariant(),
          panel && panel->nameFieldStringValue ? QVariant(*panel->nameFieldStringValue) : QVariant(),
          panel ? panel->extensionShown : false, returnCode, digitValue, urls});
  std::lock_guard<std::mutex> lock(mutex_);
  // Answers are used up from the front: after setSavePanelAnswers({1, 0}) the calls return 1, 0
  // and then 0 for good. This queue replaces setResult() for this method.
  if (savePanelAnswers_.empty()) return 0;
  const uint32_t answer = savePanelAnswers_.front();
  savePanelAnswers_.erase(savePanelAnswers_.begin());
  return answer;
}
// Replaces the whole queue, including answers not yet used.
void KrFakeScanController::setSavePanelAnswers(std::vector<uint32_t> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  savePanelAnswers_ = std::move(answers);
}
int32_t KrFakeScanController::extAppOrder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return extAppOrder_;
}
void KrFakeScanController::setExtAppOrder(int32_t order) {
  std::lock_guard<std::mutex> lock(mutex_);
  extAppOrder_ = order;
}
// Logs two entries, the old and the new list, each nested so that positions can be compared.
void KrFakeScanController::resultFilesRenamed(const QList<QUrl>& before, const QList<QUrl>& after) {
  QVariantList b, a;
  for (const QUrl& url : before) b.append(url);
  for (const QUrl& url : after) a.append(url);
  record("resultFilesRenamed", {b, a});
}


void KrFakeScanController::releaseScanObserver() { record("releaseScanObserver", {}); }
// The hook, when set, decides by port and overrides setResult(). The call is logged in both cases,
// before the hook runs.
int KrFakeScanController::setScannerCanConnectCallBackWithPort(uint16_t port) {
  const int result = record("setScannerCanConnectCallBackWithPort", {static_cast<int>(port)});
  return portResult ? portResult(port) : result;
}
void KrFakeScanController::setWifiLogInfo() { record("setWifiLogInfo", {}); }
bool KrFakeScanController::getIsDevOtherUsedErrOccur() const {
  return const_cast<KrFakeScanController*>(this)->record("getIsDevOtherUsedErrOccur", {}) != 0;
}
int32_t KrFakeScanController::getBIsMultiDevError() const {
  return const_cast<KrFakeScanController*>(this)->record("getBIsMultiDevError", {});
}
uint32_t KrFakeScanController::getLastScanType() const {
  return static_cast<uint32_t>(const_cast<KrFakeScanController*>(this)->record("getLastScanType", {}));
}
// Count and return value are independent: the count from setRollerCount() is written even when the
// test has set a failing result.
uint32_t KrFakeScanController::getManipulateCount2(uint32_t* value) {
  const int result = record("getManipulateCount2", {});
  if (value) {
    std::lock_guard<std::mutex> lock(mutex_);
    *value = rollerCount_;
  }
  return static_cast<uint32_t>(result);
}
void KrFakeScanController::setRollerCount(uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  rollerCount_ = count;
}
void KrFakeScanController::terminateAppWhenUSBDriverError() { record("terminateAppWhenUSBDriverError", {}); }
void KrFakeScanController::DoScanCancelForKiber() { record("DoScanCancelForKiber", {}); }
void KrFakeScanController::DoSearchablePDFFinish() { record("DoSearchablePDFFinish", {}); }
void KrFakeScanController::DoSearchablePDFError() { record("DoSearchablePDFError", {}); }
void KrFakeScanController::DoCancelSearchablePDF() { record("DoCancelSearchablePDF", {}); }

uint32_t KrFakeScanController::doScan(uint32_t scanType, bool isContinue) {
  return static_cast<uint32_t>(record("doScan", {scanType, isContinue}));
}
void KrFakeScanController::continueScan() { record("continueScan", {}); }
void KrFakeScanController::addScannedPaperCount() {
  record("addScannedPaperCount", {});
  // Atomic, so calls from several threads are all counted.
  m_uiScannedPaperCount.fetch_add(1);
}
QUrl KrFakeScanController::getThumbNailImgForErrWnd() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return thumbNailForErrWnd_;
}
void KrFakeScanController::setThumbNailImgForErrWnd(const QUrl& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  thumbNailForErrWnd_ = url;
}
void KrFakeScanController::setSheetIMGStatusWhenContinueScan() { record("setSheetIMGStatusWhenContinueScan", {}); }
// scanCount is only logged; the three numbers come as they are from setDFCKCounts(). Each pointer
// may be null.
void KrFakeScanController::countDFCKOccurPages(uint32_t* heldBack, uint32_t* continued, uint32_t* repeated,
                                               uint32_t scanCount) {
  record("countDFCKOccurPages", {scanCount});
  std::lock_guard<std::mutex> lock(mutex_);
  if (heldBack) *heldBack = dfckCounts_[0];
  if (continued) *continued = dfckCounts_[1];
  if (repeated) *repeated = dfckCounts_[2];
}
void KrFakeScanController::setDFCKCounts(uint32_t heldBack, uint32_t continued, uint32_t repeated) {
  std::lock_guard<std::mutex> lock(mutex_);
  dfckCounts_[0] = heldBack;
  dfckCounts_[1] = continued;
  dfckCounts_[2] = repeated;
}
// A null face is logged as -1 in place of its front flag. The hook is called for a null face too,
// unlike onScanFace, so it has to check the pointer.
int KrFakeScanController::saveImage2Mavlorin(KR_FACE_COMPRESS* face, const KRDevValueMap* settings,
                                             KR_SCAN_PAGE_INFO* pageInfo, int fileFormat) {
  const int result = record("saveImage2Mavlorin", {face ? QVariant(face->bFront) : QVariant(-1),
                                                   face && face->theKRIMG != nullptr, settings != nullptr, fileFormat});
  if (onSaveImage) onSaveImage(face, pageInfo, fileFormat);
  return result;
}
// Sets the image and descriptor pointers of both faces to null, so later code finds no held face;
// there is no free call here.
void KrFakeScanController::releaseDFCKFaceImages() {
  record("releaseDFCKFaceImages", {});
  m_faceCompress.theKRIMG = nullptr;
  m_faceCompress.hDesc = nullptr;
  m_backCompress.theKRIMG = nullptr;
  m_backCompress.hDesc = nullptr;
}
void KrFakeScanController::sentJobEndCommandForKiber() { record("sentJobEndCommandForKiber", {}); }
void KrFakeScanController::sentJobEndCommandForLenk() { record("sentJobEndCommandForLenk", {}); }
bool KrFakeScanController::isKiberHalfSheetPending() const {
  return const_cast<KrFakeScanController*>(this)->record("isKiberHalfSheetPending", {}) != 0;
}
void KrFakeScanController::sendCommondToMonitor(uint32_t code) { record("sendCommondToMonitor", {code}); }

// Reads the connection flag directly. The call leaves no trace in the log and cannot be steered
// with setResult().
bool KrFakeScanController::isAnyDeviceConnecting() const { return m_IsDeviceConnected.load(); }
bool KrFakeScanController::isUpdateFirmVersion() { return record("isUpdateFirmVersion", {}) != 0; }
void KrFakeScanController::getDevicePower() { record("getDevicePower", {}); }
// The counterpart of getManipulateCount2() with its own number, set by setScanCounter(); again the
// value is written whatever the result is.
uint32_t KrFakeScanController::getManipulateCount1(uint32_t* value) {
  const int result = record("getManipulateCount1", {});
  if (value) {
    std::lock_guard<std::mutex> lock(mutex_);
    *value = scanCounter_;
  }
  return static_cast<uint32_t>(result);
}
void KrFakeScanController::setScanCounter(uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  scanCounter_ = count;
}
// Copies the whole struct from setScannerInfo() if the caller gave room for it, independent of the
// returned result.
int32_t KrFakeScanController::getMavlorinScannerInfo(tag_mavlorin_scannerinfo_st* info, bool forEnableWIFIScanning) {
  const int result = record("getMavlorinScannerInfo", {forEnableWIFIScanning});
  if (info) {
    std::lock_guard<std::mutex> lock(mutex_);
    *info = scannerInfo_;
  }
  return result;
}
void KrFakeScanController::setScannerInfo(const tag_mavlorin_scannerinfo_st& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  scannerInfo_ = info;
}
uint32_t KrFakeScanController::doCheckSpecifyScannerExist(const KRAutoConnectInfo& info) {
  // Missing scanner info is treated as an empty map, so the log has its two entries, name and MAC
  // address, in any case.
  const KRDevValueMap scanner = info.scannerInfo.value_or(KRDevValueMap());
  return static_cast<uint32_t>(record("doCheckSpecifyScannerExist",
                                      {QString::fromStdString(scanner.getString("Name")),
                                       QString::fromStdString(scanner.getString("MacAddress"))}));
}

// Nine entries are logged whether or not there is info, so positions are fixed: presence, name,
// MAC address, IP, password, specifiedIP, autoConnect, first, kind. The first entry tells missing
// info from info with empty fields.
uint32_t KrFakeScanController::doTryAutoConnectWifiScanner(const std::optional<KRAutoConnectInfo>& info, bool first,
                                                           int32_t kind) {
  const KRDevValueMap scanner = info && info->scannerInfo ? *info->scannerInfo : KRDevValueMap();
  return static_cast<uint32_t>(record(
      "doTryAutoConnectWifiScanner",
      {info.has_value(), QString::fromStdString(scanner.getString("Name")),
       QString::fromStdString(scanner.getString("MacAddress")), QString::fromStdString(scanner.getString("Ip")),
       info ? QString::fromStdString(info->password) : QString(), info ? info->specifiedIP : 0,
       info ? info->autoConnect : 0, first, kind}));
}
void KrFakeScanController::doStopAutoConnectWifiScanner() { record("doStopAutoConnectWifiScanner", {}); }
// A null address is logged as an invalid QVariant, so it differs from an address that is an empty
// string.
uint32_t KrFakeScanController::startSearchWifiScanner(int32_t kind, const std::string* ipAddress,
                                                      double sendTimeInterval, int32_t sendCount,
                                                      bool clearDeviceList) {
  return static_cast<uint32_t>(
      record("startSearchWifiScanner",
             {kind, ipAddress ? QVariant(QString::fromStdString(*ipAddress)) : QVariant(), sendTimeInterval,
              sendCount, clearDeviceList}));
}
// Replaces the caller's list with a copy of the stored one, even when the set result is not 0.
uint32_t KrFakeScanController::getWifiScannerList(std::vector<KRDevValueMap>* out) {
  const int result = record("getWifiScannerList", {});
  if (out) {
    std::lock_guard<std::mutex> lock(mutex_);
    *out = wifiScannerList_;
  }
  return static_cast<uint32_t>(result);
}
void KrFakeScanController::setWifiScannerList(std::vector<KRDevValueMap> list) {
  std::lock_guard<std::mutex> lock(mutex_);
  wifiScannerList_ = std::move(list);
}
// Whether a password was passed is logged apart from its text, because null and empty would
// otherwise look the same.
uint32_t KrFakeScanController::deviceChangeForWifi(bool connect, const KRDevValueMap* scanner,
                                                   const std::string* password) {
  return static_cast<uint32_t>(
      record("deviceChangeForWifi",
             {connect, scanner ? QString::fromStdString(scanner->getString("MacAddress")) : QString(),
              scanner ? QString::fromStdString(scanner->getString("Ip")) : QString(), password != nullptr,
              password ? QString::fromStdString(*password) : QString()}));
}
// Without a set result the answer is -1, not the usual 0, so hasResult() has to be asked as well.
int32_t KrFakeScanController::getWifiScannerIntensity() {
  const bool set = hasResult(QStringLiteral("getWifiScannerIntensity"));
  const int result = record("getWifiScannerIntensity", {});
  return set ? result : -1;
}
// The password buffer is optional. When given it must have room for 16 bytes, the most that is
// written.
int32_t KrFakeScanController::setWifiScanningInfo(const QVariantMap& request, int32_t port, char* password) {
  const int result = record("setWifiScanningInfo", {request, port});
  if (password) {
    std::lock_guard<std::mutex> lock(mutex_);
    // No terminating zero is added and the rest of the buffer is untouched: "abc" writes three
    // bytes. The caller has to clear the buffer beforehand to read it as a string.
    const size_t n = std::min<size_t>(wifiScanningPassword_.size(), 16);
    std::memcpy(password, wifiScanningPassword_.data(), n);
  }
  return result;
}
void KrFakeScanController::setWifiScanningPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  wifiScanningPassword_ = password;
}
uint32_t KrFakeScanController::setDeviceShouldSleep(bool sleep, unsigned long minutes) {
  // The minutes are widened to qulonglong, as QVariant does not take an unsigned long.
  return static_cast<uint32_t>(record("setDeviceShouldSleep", {sleep, static_cast<qulonglong>(minutes)}));
}
uint32_t KrFakeScanController::ResetPowerOffTimer() { return static_cast<uint32_t>(record("ResetPowerOffTimer", {})); }


}  // namespace kr::test
