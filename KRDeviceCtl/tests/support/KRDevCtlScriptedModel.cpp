#include "KRDevCtlScriptedModel.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "KrBundleCore.h"
#include "KrTestIccProfile.h"

namespace kr::test {

namespace {

constexpr int kDoubleFeed = static_cast<int>(0xD0040050u);
constexpr int kUnknownPropRead = static_cast<int>(0xD0030003u);
constexpr int kUnknownPropWrite = static_cast<int>(0xD0030005u);

char* mallocCopy(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  char* p = static_cast<char*>(std::malloc(bytes.size()));
  if (p) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

}  // namespace

std::string KRScriptedColourProfile() {
  // A scanner-class (device class "scnr"), version 2 profile with gamma 2.2.
  std::string p = iccProfile(2.2);
  std::memcpy(&p[12], "scnr", 4);
  p[8] = 2;
  return p;
}

std::string KRScriptedInstallBundle(const std::string& folder, const std::map<std::string, std::string>& extraResources) {
  const std::filesystem::path bundle = std::filesystem::path(folder) / "Scripted.app";
  const std::filesystem::path resources = bundle / "Contents" / "Resources";
  std::filesystem::create_directories(resources);
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream out(resources / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  write(kKRScriptedProfileName, KRScriptedColourProfile());
  for (const auto& [name, bytes] : extraResources) write(name, bytes);
  kr::bundle::setMainBundlePath(bundle.string());
  return bundle.string();
}

KRDevCtlScriptedModel::KRDevCtlScriptedModel(uint8_t hardwareType) { m_ucDeviceType = hardwareType; }

KRDevCtlScriptedModel::~KRDevCtlScriptedModel() {
  // The base destructor waits for a running scan thread; wait here already,
  // while this object's hooks are still there for that thread.
  if (GetScanRunning()) WaitForScanThreadEnd(KRDevCtlWaitLimitMs());
}

void KRDevCtlScriptedModel::setSheets(std::vector<KRScriptedSheet> sheets) {
  std::lock_guard<std::mutex> lock(mutex_);
  sheets_ = std::move(sheets);
  loads_ = 0;
  reading_ = -1;
  read_ = 0;
}

void KRDevCtlScriptedModel::setResult(const std::string& hook, int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  results_[hook] = result;
}

void KRDevCtlScriptedModel::clearResult(const std::string& hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  results_.erase(hook);
}

void KRDevCtlScriptedModel::setCounters(unsigned long c1, unsigned long c2, unsigned long c3) {
  std::lock_guard<std::mutex> lock(mutex_);
  counters_[0] = c1;
  counters_[1] = c2;
  counters_[2] = c3;
}

void KRDevCtlScriptedModel::setHardwareStatus(const KRGorsk_HARDWARE_STATUS& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  hardwareStatus_ = status;
}

void KRDevCtlScriptedModel::setProfileName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  profileName_ = name;
}

void KRDevCtlScriptedModel::setGammaLUT(int array, int index, GAMMA_LUT* lut) {
  if (index < 0 || index >= kKrSvcGammaTableCount) return;
  (array == 1 ? m_pGammaLUTs1 : m_pGammaLUTs2)[index] = lut;
}

std::vector<KRDevCtlScriptedModel::Call> KRDevCtlScriptedModel::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<KRDevCtlScriptedModel::Call> KRDevCtlScriptedModel::callsOf(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.name == name) out.push_back(c);
  return out;
}

std::vector<std::string> KRDevCtlScriptedModel::callNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  out.reserve(calls_.size());
  for (const Call& c : calls_) out.push_back(c.name);
  return out;
}

size_t KRDevCtlScriptedModel::countOf(const std::string& name) const { return callsOf(name).size(); }

void KRDevCtlScriptedModel::clearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

int KRDevCtlScriptedModel::sheetsRead() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_;
}

int KRDevCtlScriptedModel::record(const char* name, std::vector<long> args, int scripted) {
  int result = scripted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{name, std::move(args), std::this_thread::get_id()});
    auto it = results_.find(name);
    if (it != results_.end()) result = it->second;
  }
  if (onCall) onCall(name);
  return result;
}

// ----- hooks ---------------------------------------------------------------------------

int KRDevCtlScriptedModel::DoInitailize(std::string* profileName) {
  const int rc = record("DoInitailize", {});
  if (profileName) {
    std::lock_guard<std::mutex> lock(mutex_);
    *profileName = profileName_;
  }
  return rc;
}

int KRDevCtlScriptedModel::DoCreateDevice() { return record("DoCreateDevice", {}); }
int KRDevCtlScriptedModel::DoReleaseDevice() { return record("DoReleaseDevice", {}); }

int KRDevCtlScriptedModel::DoReadCustProps(uint16_t id, KR_PROPVALUE* value) {
  (void)value;
  return record("DoReadCustProps", {id}, kUnknownPropRead);
}

int KRDevCtlScriptedModel::DoWriteCustProp(uint16_t id, KR_PROPVALUE value) {
  return record("DoWriteCustProp", {id, value.data[0]}, kUnknownPropWrite);
}

int KRDevCtlScriptedModel::CreateMainScanThread() {
  const int rc = record("CreateMainScanThread", {});
  if (rc != 0 || !scanThreadBody) return rc;
  std::thread(scanThreadBody, this).detach();
  return 0;
}

int KRDevCtlScriptedModel::DoCheckDeviceCondition() { return record("DoCheckDeviceCondition", {}); }
int KRDevCtlScriptedModel::DoCheckScanReady() { return record("DoCheckScanReady", {}); }
int KRDevCtlScriptedModel::JobEnd() { return record("JobEnd", {}); }

int KRDevCtlScriptedModel::DoButtonDectect(bool* pressed) {
  if (pressed) *pressed = false;
  return record("DoButtonDectect", {});
}

int KRDevCtlScriptedModel::DoCheckReturnError(unsigned long code) {
  record("DoCheckReturnError", {static_cast<long>(code)});
  return checkReturnError ? checkReturnError(code) : static_cast<int>(code);
}

int KRDevCtlScriptedModel::DoBatch(bool enter) {
  const int rc = record("DoBatch", {enter ? 1 : 0, m_bBatchForced ? 1 : 0});
  m_bBatchMode = enter;
  return rc;
}

int KRDevCtlScriptedModel::DoCheckPropList() { return record("DoCheckPropList", {}); }
int KRDevCtlScriptedModel::DoScanModeSetting() { return record("DoScanModeSetting", {}); }
int KRDevCtlScriptedModel::DoSetWindowInfo() { return record("DoSetWindowInfo", {}); }
int KRDevCtlScriptedModel::DoADFCheck() { return record("DoADFCheck", {}); }
int KRDevCtlScriptedModel::DoSendLUTTable() { return record("DoSendLUTTable", {}); }
int KRDevCtlScriptedModel::DoTryLampOn() { return record("DoTryLampOn", {}); }

int KRDevCtlScriptedModel::load(const char* name, bool* firstSheet, bool* paperEnd, bool* carrierSheet,
                                int* judgementValue, std::vector<long> args) {
  int scripted = 0;
  bool end = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int k = loads_++;
    const int count = static_cast<int>(sheets_.size());
    if (k == 0) {
      if (count == 0) {
        scripted = emptyHopperResult;
        end = true;
      } else {
        scripted = sheets_[0].loadResult;
        reading_ = 0;
      }
    } else {
      const int previous = k - 1;  // the sheet just read
      const bool hasPrevious = previous < count;
      const bool next = k < count && !(hasPrevious && sheets_[static_cast<size_t>(previous)].paperEndAfter);
      end = !next;
      if (hasPrevious && sheets_[static_cast<size_t>(previous)].doubleFeed) {
        scripted = kDoubleFeed;
        if (carrierSheet) *carrierSheet = sheets_[static_cast<size_t>(previous)].carrierSheet;
        if (judgementValue) *judgementValue = sheets_[static_cast<size_t>(previous)].judgementValue;
      } else if (next) {
        scripted = sheets_[static_cast<size_t>(k)].loadResult;
      }
      if (next) reading_ = k;
    }
  }
  const int rc = record(name, std::move(args), scripted);
  if (firstSheet && rc == 0) *firstSheet = false;
  if (firstSheet && rc == kDoubleFeed) *firstSheet = false;
  if (paperEnd) *paperEnd = end;
  return rc;
}

int KRDevCtlScriptedModel::DoLoadPaper(bool* firstSheet, bool* paperEnd) {
  return load("DoLoadPaper", firstSheet, paperEnd, nullptr, nullptr, {firstSheet && *firstSheet ? 1 : 0});
}

int KRDevCtlScriptedModel::DoStartScan() {
  int scripted = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A start before any load (the network model) reads the first sheet.
    if (loads_ == 0 && reading_ < 0 && !sheets_.empty()) {
      loads_ = 1;
      reading_ = 0;
    }
    if (reading_ >= 0 && reading_ < static_cast<int>(sheets_.size()))
      scripted = sheets_[static_cast<size_t>(reading_)].startScanResult;
  }
  return record("DoStartScan", {}, scripted);
}

int KRDevCtlScriptedModel::DoGetImageData(char** front, unsigned long* frontSize, char** back,
                                          unsigned long* backSize) {
  if (front) *front = nullptr;
  if (back) *back = nullptr;
  if (frontSize) *frontSize = 0;
  if (backSize) *backSize = 0;
  KRScriptedSheet sheet;
  bool have = false;
  int sheetIndex = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reading_ >= 0 && reading_ < static_cast<int>(sheets_.size())) {
      sheet = sheets_[static_cast<size_t>(reading_)];
      sheetIndex = reading_;
      have = true;
    }
  }
  const int rc = record("DoGetImageData", {sheetIndex}, have ? sheet.getImageDataResult : static_cast<int>(0xD0040006u));
  if (rc != 0 || !have) return rc;
  if (front) *front = mallocCopy(sheet.front);
  if (frontSize) *frontSize = sheet.front.size();
  if (back) *back = mallocCopy(sheet.back);
  if (backSize) *backSize = sheet.back.size();
  std::lock_guard<std::mutex> lock(mutex_);
  ++read_;
  return 0;
}

int KRDevCtlScriptedModel::DoAdjustmentAfterPageScan(bool firstPage, KR_IMAGEDATA_INFO* info) {
  KR_IMAGEDATA_INFO scripted = {0, 0, 0};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reading_ >= 0 && reading_ < static_cast<int>(sheets_.size()))
      scripted = sheets_[static_cast<size_t>(reading_)].info;
  }
  const int rc = record("DoAdjustmentAfterPageScan", {firstPage ? 1 : 0});
  if (info && rc == 0) *info = scripted;
  return rc;
}

int KRDevCtlScriptedModel::DoScanDelay(bool firstPage, uint64_t* pageStart) {
  (void)pageStart;
  return record("DoScanDelay", {firstPage ? 1 : 0});
}

int KRDevCtlScriptedModel::DoClearDeviceDataBuf(bool discard) {
  return record("DoClearDeviceDataBuf", {discard ? 1 : 0});
}

int KRDevCtlScriptedModel::DoImageProcess(KR_IMAGE_PARAMS* params, bool firstPage) {
  const int rc = record("DoImageProcess",
                        {firstPage ? 1 : 0, params ? static_cast<long>(params->ulFrontSize) : -1,
                         params ? static_cast<long>(params->ulBackSize) : -1});
  if (imageProcess) return imageProcess(params, firstPage);
  if (params) {
    std::free(params->pFrontData);
    std::free(params->pBackData);
    params->pFrontData = nullptr;
    params->pBackData = nullptr;
  }
  return rc;
}

int KRDevCtlScriptedModel::DoStartImageProcessing(ImageDescription** desc, KR_IMAGE_PARAMS* params) {
  (void)desc;
  (void)params;
  return record("DoStartImageProcessing", {});
}

int KRDevCtlScriptedModel::DoFinishImageProcessing() {
  record("DoFinishImageProcessing", {});
  return KRDevCtl::DoFinishImageProcessing();
}

int KRDevCtlScriptedModel::DoPrepareOptionImageProcessParams(KR_SCAN_IMAGE* image, void** block) {
  (void)image;
  if (block) *block = nullptr;
  return record("DoPrepareOptionImageProcessParams", {});
}

int KRDevCtlScriptedModel::DoSingleFacePreProcess(KRIMG** img, ImageDescription** desc, bool front,
                                                  KR_IMAGE_PARAMS* params) {
  (void)img;
  (void)desc;
  (void)params;
  return record("DoSingleFacePreProcess", {front ? 1 : 0});
}

int KRDevCtlScriptedModel::DoDistortion(KRIMG** img, ImageDescription** desc, bool front) {
  (void)img;
  (void)desc;
  return record("DoDistortion", {front ? 1 : 0});
}

int KRDevCtlScriptedModel::DoGetCount(unsigned long* c1, unsigned long* c2, unsigned long* c3) {
  unsigned long c[3];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(c, counters_, sizeof c);
  }
  const int rc = record("DoGetCount", {});
  if (rc != 0) return rc;
  if (c1) *c1 = c[0];
  if (c2) *c2 = c[1];
  if (c3) *c3 = c[2];
  return 0;
}

int KRDevCtlScriptedModel::DoClearCount(uint8_t which) {
  const int rc = record("DoClearCount", {which});
  if (rc == 0 && (which == 1 || which == 2)) {
    std::lock_guard<std::mutex> lock(mutex_);
    counters_[which] = 0;
  }
  return rc;
}

int KRDevCtlScriptedModel::DoCheckQTThreadSafe() { return record("DoCheckQTThreadSafe", {}); }

bool KRDevCtlScriptedModel::IsA3CarrierSheetSize(unsigned long length) {
  return record("IsA3CarrierSheetSize", {static_cast<long>(length)}) != 0;
}

// ----- the edition's operations -----------------------------------------------------------

int KRDevCtlScriptedModel::DoCheckDeviceIsReserve(bool* reserved) {
  if (reserved) *reserved = false;
  return record("DoCheckDeviceIsReserve", {});
}

int KRDevCtlScriptedModel::DoEEPRomUpdate() { return record("DoEEPRomUpdate", {}); }

int KRDevCtlScriptedModel::GetHardwareStatus(KRGorsk_HARDWARE_STATUS* status) {
  KRGorsk_HARDWARE_STATUS scripted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted = hardwareStatus_;
  }
  const int rc = record("GetHardwareStatus", {});
  if (rc == 0 && status) *status = scripted;
  return rc;
}

int KRDevCtlScriptedModel::DoLoadPaperEx(bool* firstSheet, bool* paperEnd, char* front, long frontSize,
                                         bool* carrierSheet, int* judgementValue) {
  return load("DoLoadPaperEx", firstSheet, paperEnd, front ? carrierSheet : nullptr,
              front ? judgementValue : nullptr, {firstSheet && *firstSheet ? 1 : 0, front ? frontSize : -1});
}

int KRDevCtlScriptedModel::DoLoadPaperEx(bool* paperEnd, char* front, long frontSize, bool* carrierSheet,
                                         int* judgementValue) {
  // The network form has no first-sheet load: the first DoStartScan brings the
  // first sheet in, so this load follows a read.
  return load("DoLoadPaperExWifi", nullptr, paperEnd, front ? carrierSheet : nullptr,
              front ? judgementValue : nullptr, {front ? frontSize : -1});
}

int KRDevCtlScriptedModel::LockDevice() {
  const int rc = record("LockDeviceWifi", {});
  if (rc != 0) return rc;
  bool expected = false;
  return networkLock_.compare_exchange_strong(expected, true) ? 0 : static_cast<int>(0xE0020002u);
}

int KRDevCtlScriptedModel::UnlockDevice() {
  const int rc = record("UnlockDeviceWifi", {});
  networkLock_.store(false);
  return rc;
}

void KRDevCtlScriptedModel::CloseConnection() { record("CloseConnection", {}); }

}  // namespace kr::test
