/*
 * Plays a scanner whose behaviour a test scripts. A hook call goes through recordHook, which logs
 * it, looks up a result set for that name and runs onCall; without a set result the hook falls
 * back to its default or to the sheet script. The script is walked by a load counter and the index
 * of the sheet in the reader: a load moves them on, then the start, image-data and adjustment
 * hooks answer for that sheet. One non-recursive mutex guards the log, the results and the script
 * state, so hooks release it before they record. The later part crops faces, judges paper length
 * and writes a preview file with the image services.
 */
#include "KRDevCtlScriptedModel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRTempFile.h"
#include "KrBundleCore.h"
#include "KrTestIccProfile.h"

namespace kr::test {

namespace {

constexpr int kDoubleFeed = static_cast<int>(0xD0040050u);
// These are the defaults of the two property hooks, so an access fails until a test sets a result
// of 0 for the hook.
constexpr int kUnknownPropRead = static_cast<int>(0xD0030003u);
constexpr int kUnknownPropWrite = static_cast<int>(0xD0030005u);

// Uses malloc because the page buffers are released with std::free in DoImageProcess. An empty
// vector gives null, which is how a simplex sheet shows that it has no back face.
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
  // In an ICC header the device class signature takes bytes 12 to 15 and the major version is byte
  // 8. Both are patched in place, so the profile's length and tag offsets stay as built.
  std::memcpy(&p[12], "scnr", 4);
  p[8] = 2;
  return p;
}

std::string KRScriptedInstallBundle(const std::string& folder, const std::map<std::string, std::string>& extraResources) {
  const std::filesystem::path bundle = std::filesystem::path(folder) / "Scripted.app";
  const std::filesystem::path resources = bundle / "Contents" / "Resources";
  // This overload throws when the folders cannot be made and accepts folders that exist already,
  // so a test can install into the same folder again.
  std::filesystem::create_directories(resources);
  // The stream closes at the end of each write, so the bytes are on file before the bundle becomes
  // the main one. Truncation lets a later write replace an earlier file of the same name.
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream out(resources / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  write(kKRScriptedProfileName, KRScriptedColourProfile());
  // Written after the profile, so an extra resource named kKRScriptedProfileName replaces the
  // default profile.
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

// Rewinds the script as well: the next load counts as the first, no sheet is in the reader (-1)
// and none has been handed out. The recorded calls and the set results stay.
void KRDevCtlScriptedModel::setSheets(std::vector<KRScriptedSheet> sheets) {
  std::lock_guard<std::mutex> lock(mutex_);
  sheets_ = std::move(sheets);
  loads_ = 0;
  reading_ = -1;
  read_ = 0;
}

// The key is the name the hook records, which for the network forms differs from the method:
// "DoLoadPaperExWifi", "LockDeviceWifi" and "UnlockDeviceWifi". A set 0 also overrides, so it
// hides a failing loadResult; clearResult gives the script its say again.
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

// An array number other than 1 selects the second set, and an index outside the table is ignored.
// The pointer itself is stored, not a copy of the table.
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

// Takes the lock through callsOf, so it must not be called with mutex_ held.
size_t KRDevCtlScriptedModel::countOf(const std::string& name) const { return callsOf(name).size(); }

void KRDevCtlScriptedModel::clearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

int KRDevCtlScriptedModel::sheetsRead() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_;
}

// The result is looked up before onCall runs, so a setResult made inside the callback counts from
// the next call of that hook, not for this one.
std::optional<int> KRDevCtlScriptedModel::recordHook(const char* name, std::vector<long> args) {
  std::optional<int> result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{name, std::move(args), std::this_thread::get_id()});
    auto it = results_.find(name);
    if (it != results_.end()) result = it->second;
  }
  // Runs with the lock released: the callback may call setResult, calls() or another hook, each of
  // which would deadlock on mutex_ otherwise.
  if (onCall) onCall(name);
  return result;
}

std::optional<int> KRDevCtlScriptedModel::recordCall(const std::string& name, std::vector<long> args) {
  return recordHook(name.c_str(), std::move(args));
}

int KRDevCtlScriptedModel::record(const char* name, std::vector<long> args, int scripted) {
  return recordHook(name, std::move(args)).value_or(scripted);
}

// ----- hooks ---------------------------------------------------------------------------

int KRDevCtlScriptedModel::DoInitailize(std::string* profileName) {
  // Recorded before the name is read, so an onCall that uses setProfileName still affects this
  // call. The name is given even when the result is a failure.
  const int rc = record("DoInitailize", {});
  if (profileName) {
    std::lock_guard<std::mutex> lock(mutex_);
    *profileName = profileName_;
  }
  return rc;
}

int KRDevCtlScriptedModel::DoCreateDevice() { return record("DoCreateDevice", {}); }
int KRDevCtlScriptedModel::DoReleaseDevice() { return record("DoReleaseDevice", {}); }

// The value is left untouched, also when a test sets the result to 0.
int KRDevCtlScriptedModel::DoReadCustProps(uint16_t id, KR_PROPVALUE* value) {
  (void)value;
  return record("DoReadCustProps", {id}, kUnknownPropRead);
}

int KRDevCtlScriptedModel::DoWriteCustProp(uint16_t id, KR_PROPVALUE value) {
  return record("DoWriteCustProp", {id, value.data[0]}, kUnknownPropWrite);
}

// A failing result starts no thread. The thread gets its own copy of scanThreadBody but a plain
// pointer to this model, which therefore has to outlive it; the wait in the destructor covers a
// scan that is marked as running.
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

// The recorded result is dropped here, so setResult has no effect on this hook; only
// checkReturnError changes the answer.
int KRDevCtlScriptedModel::DoCheckReturnError(unsigned long code) {
  record("DoCheckReturnError", {static_cast<long>(code)});
  return checkReturnError ? checkReturnError(code) : static_cast<int>(code);
}

// The forced flag is recorded as it stands at the call. The batch mode follows `enter` even when
// the hook returns a failure, and changes only after onCall has run.
int KRDevCtlScriptedModel::DoBatch(bool enter) {
  const int rc = record("DoBatch", {enter ? 1 : 0, m_bForceBatch ? 1 : 0});
  m_bBatchMode = enter;
  return rc;
}

int KRDevCtlScriptedModel::DoCheckPropList() { return record("DoCheckPropList", {}); }
int KRDevCtlScriptedModel::DoScanModeSetting() { return record("DoScanModeSetting", {}); }
int KRDevCtlScriptedModel::DoSetWindowInfo() {
  if (!pipelineHooks) return record("DoSetWindowInfo", {});
  // A set result leaves m_bSkipCarrierJudge as it was. Without one, size code 0x8001 gives false
  // (judge) and 53 gives true (skip).
  if (const auto set = recordHook("DoSetWindowInfo", {})) return *set;
  // The carrier sheet is judged only for the automatic sizes.
  const uint32_t code = m_ScanSettings.PAGES_SIZE_CODE;
  m_bSkipCarrierJudge = code != 0x8001 && code != 0x8003;
  return 0;
}
int KRDevCtlScriptedModel::DoADFCheck() { return record("DoADFCheck", {}); }
int KRDevCtlScriptedModel::DoSendLUTTable() { return record("DoSendLUTTable", {}); }
int KRDevCtlScriptedModel::DoTryLampOn() { return record("DoTryLampOn", {}); }

// With two plain sheets, load 0 brings in sheet 0, load 1 brings in sheet 1, and load 2 returns 0
// with paper end set while sheet 1 stays in the reader. The call number picks the sheet and goes
// up on each load, including one that fails.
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
      // A double feed belongs to the sheet just read and takes precedence over the next sheet's
      // loadResult. The next sheet still moves into the reader, and after the last sheet the
      // double feed comes together with paper end.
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
  // The script has already moved on here, so a result set with setResult replaces the returned
  // code only; the sheet in the reader and the paper end stay as scripted.
  const int rc = record(name, std::move(args), scripted);
  // The flag is cleared on success and on a double feed. With another error it keeps its value, so
  // the caller's next load still counts as the first.
  if (firstSheet && rc == 0) *firstSheet = false;
  if (firstSheet && rc == kDoubleFeed) *firstSheet = false;
  if (paperEnd) *paperEnd = end;
  return rc;
}

// The flag's incoming value is recorded, because the argument list is built before load() clears
// it. Without judgement pointers a double feed gives only its code.
int KRDevCtlScriptedModel::DoLoadPaper(bool* firstSheet, bool* paperEnd) {
  return load("DoLoadPaper", firstSheet, paperEnd, nullptr, nullptr, {firstSheet && *firstSheet ? 1 : 0});
}

int KRDevCtlScriptedModel::DoStartScan() {
  int scripted = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A start before any load (the network model) reads the first sheet.
    if (loads_ == 0 && reading_ < 0 && !sheets_.empty()) {
      // Counts as the first load, so the network load that follows is number 1: it takes sheet 0
      // as the sheet just read and brings in sheet 1.
      loads_ = 1;
      reading_ = 0;
    }
    if (reading_ >= 0 && reading_ < static_cast<int>(sheets_.size()))
      scripted = sheets_[static_cast<size_t>(reading_)].startScanResult;
  }
  return record("DoStartScan", {}, scripted);
}

// The buffers pass to the caller, who releases them with std::free. The reader does not move on,
// so a second call without a load between gives new copies of the same sheet.
int KRDevCtlScriptedModel::DoGetImageData(char** front, unsigned long* frontSize, char** back,
                                          unsigned long* backSize) {
  // Cleared first, so a failing call leaves null buffers and zero sizes.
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
      // The sheet is copied under the lock, so the buffers can be made after its release even if
      // setSheets replaces the script meanwhile.
      sheet = sheets_[static_cast<size_t>(reading_)];
      sheetIndex = reading_;
      have = true;
    }
  }
  const int rc = record("DoGetImageData", {sheetIndex}, have ? sheet.getImageDataResult : static_cast<int>(0xD0040006u));
  // With no sheet in the reader and a set result of 0, the call succeeds with null buffers and is
  // not counted in read_.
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
  // Written only on success; with no sheet in the reader the caller gets zeros.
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

// Null params are recorded with sizes of -1, which tells them from an empty face with size 0.
int KRDevCtlScriptedModel::DoImageProcess(KR_IMAGE_PARAMS* params, bool firstPage) {
  const int rc = record("DoImageProcess",
                        {firstPage ? 1 : 0, params ? static_cast<long>(params->ulFrontSize) : -1,
                         params ? static_cast<long>(params->ulBackSize) : -1});
  // The qualified call reaches the base version; an unqualified one would come back to this
  // override. The set result is ignored for both pipelines and for imageProcess.
  if (pipeline == Pipeline::Base) return KRDevCtl::DoImageProcess(params, firstPage);
  if (pipeline == Pipeline::Edition) return DoImageProcessByScanType(params, firstPage);
  if (imageProcess) return imageProcess(params, firstPage);
  // The default path owns the page buffers. It clears the pointers after freeing them, so a later
  // free of the same params does no harm.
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
  return record("DoStartImageProcessing", {});  // the edition's does nothing either
}

// The base work runs regardless, and its result is returned instead of one set with setResult.
int KRDevCtlScriptedModel::DoFinishImageProcessing() {
  record("DoFinishImageProcessing", {});
  return KRDevCtl::DoFinishImageProcessing();
}

int KRDevCtlScriptedModel::DoPrepareOptionImageProcessParams(KR_SCAN_IMAGE* image, void** block) {
  (void)image;
  if (block) {
    *block = nullptr;
    // Each call hands out its own copy, so changing imageOptions later does not affect a block
    // already given. The block is filled in even when the hook returns a failure.
    if (imageOptions) {
      auto* copy = static_cast<KRScriptedImageOptions*>(std::malloc(sizeof(KRScriptedImageOptions)));
      if (copy) *copy = *imageOptions;
      *block = copy;
    }
  }
  return record("DoPrepareOptionImageProcessParams", {});
}

// `front` is only recorded: both faces are cropped by the same rule.
int KRDevCtlScriptedModel::DoSingleFacePreProcess(KRIMG** img, ImageDescription** desc, bool front,
                                                  KR_IMAGE_PARAMS* params) {
  if (!pipelineHooks) return record("DoSingleFacePreProcess", {front ? 1 : 0});
  if (const auto set = recordHook("DoSingleFacePreProcess", {front ? 1 : 0})) return *set;
  return preProcessFace(img, desc, params);
}

namespace {

// Pixels of `mm` millimetres at `dpi`, rounded down.
uint32_t pixelsOf(double mm, uint32_t dpi) { return static_cast<uint32_t>(mm * dpi / 25.4); }

}  // namespace

// Missing input counts as nothing to do and returns 0. A crop replaces *img with a new image and
// disposes the old one, so the caller must not keep a copy of the old pointer.
int KRDevCtlScriptedModel::preProcessFace(KRIMG** img, ImageDescription** desc, KR_IMAGE_PARAMS* params) {
  if (!img || !*img || !desc || !*desc || !params) return 0;
  KRIMG* in = *img;
  const auto* options = static_cast<const KRScriptedImageOptions*>(params->pOption);
  const uint32_t resX = params->usResX, resY = params->usResY;

  // Crops to `width` x `height`, horizontally centred when narrower than the face.
  auto crop = [&](uint32_t width, uint32_t height) -> int {
    // A face 2550 pixels wide cropped to 2400 starts at column 75. A width equal to or above the
    // face's starts at 0, which also keeps the unsigned subtraction from wrapping.
    const uint32_t left = width < in->ulWidth ? (in->ulWidth - width) / 2 : 0;
    const KrSvcRect rect = {0, static_cast<int16_t>(left), static_cast<int16_t>(height),
                            static_cast<int16_t>(left + width)};
    KRIMG* out = nullptr;
    const KrSvcErr rc = KrSvcAutoSize(in, desc, rect, m_ScanSettings.COLOR_MODE != 2, &out);
    // Only the low 16 bits of a service code tell success from failure, and the same bits are
    // returned.
    if (static_cast<uint16_t>(rc) != 0) {
      KRDEV_LOG_AS("KRDevCtlRell", "DoSingleFacePreProcess", static_cast<uint16_t>(rc), "AutoSize failed");
      return static_cast<int>(static_cast<uint16_t>(rc));
    }
    // The input is disposed only once the crop exists; on failure the caller still holds its face.
    KrSvcDisposeKRIMG(in);
    *img = out;
    return 0;
  };

  const uint32_t code = m_ScanSettings.PAGES_SIZE_CODE;
  // On a carrier sheet the crop at 300 dpi is 2592 wide (2598 rounded down to a multiple of 8) and
  // at most 3952 high (from 3956). This case comes first, so it ignores the option block.
  if (code == 53 || code == 0x8036) {
    // Business cards: the crop of the family's first model.
    if (m_bCarrierSheet)
      return crop(pixelsOf(220, resX) & ~7u, std::min(in->ulHeight, pixelsOf(335, resY)) & ~7u);
    if (!options) return 0;
    // A zero in the block means the face's own size.
    const uint32_t width = options->width ? options->width : in->ulWidth;
    uint32_t height = options->height ? options->height : in->ulHeight;
    // While the carrier sheet is being judged, 1.1 mm comes off the height: at 300 dpi that is 12
    // rows, so 1000 becomes 988, and 984 after rounding to 8. The inner minimum stops a very low
    // face from wrapping below zero.
    if (!m_bSkipCarrierJudge) height -= std::min(height, pixelsOf(1.1, resY));
    if (options->roundTo8) height &= ~7u;
    return crop(width, height);
  }
  if (m_bCarrierSheet) {
    // At 300 dpi the limit is 3956 + 76 = 4032 rows: a face of 4500 rows is cut to 4032, while one
    // of 4000 keeps its height. Unlike the business-card crop, neither side is rounded to 8.
    const uint32_t height = std::min(in->ulHeight, std::min(in->ulHeight, pixelsOf(335, resY)) + pixelsOf(6.5, resY));
    return crop(pixelsOf(220, resX), height);
  }
  if (options && options->height) {
    // A block height of 3301 with roundTo8 gives 3296.
    uint32_t height = options->roundTo8 ? options->height & ~7u : options->height;
    // Only ever shortened: the pixels beyond the face's rows do not exist.
    height = std::min(height, in->ulHeight);
    // Shortened in place without moving pixels: the rows past the new height are simply no longer
    // counted. The image header and the description must agree on height and data size, so both
    // are updated.
    in->ulHeight = height;
    in->ulDataSize = in->ulRowBytes * height;
    (*desc)->height = static_cast<int16_t>(height);
    (*desc)->dataSize = static_cast<int32_t>(in->ulDataSize);
  }
  return 0;
}

int KRDevCtlScriptedModel::DoDistortion(KRIMG** img, ImageDescription** desc, bool front) {
  (void)img;
  (void)desc;
  return record("DoDistortion", {front ? 1 : 0});  // the edition's does nothing either
}

int KRDevCtlScriptedModel::DoGetCount(unsigned long* c1, unsigned long* c2, unsigned long* c3) {
  unsigned long c[3];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied before the call is recorded, so a setCounters made from onCall shows only in the next
    // call. On failure the outputs stay untouched.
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
  // `which` is used directly as the index. Another value, 0 included, returns the hook's result
  // and clears nothing.
  if (rc == 0 && (which == 1 || which == 2)) {
    std::lock_guard<std::mutex> lock(mutex_);
    counters_[which] = 0;
  }
  return rc;
}

int KRDevCtlScriptedModel::DoCheckQTThreadSafe() { return record("DoCheckQTThreadSafe", {}); }

bool KRDevCtlScriptedModel::IsA3CarrierSheetSize(unsigned long length) {
  // Without the pipeline hooks the answer is false unless a non-zero result is set.
  if (!pipelineHooks) return record("IsA3CarrierSheetSize", {static_cast<long>(length)}) != 0;
  if (const auto set = recordHook("IsA3CarrierSheetSize", {static_cast<long>(length)})) return *set != 0;
  const uint32_t code = m_ScanSettings.PAGES_SIZE_CODE;
  const uint16_t resY = m_ScanSettings.SCAN_RES_Y;
  // A zero resolution is refused before the division below. At 300 dpi, 4318 rows are about 365.59
  // mm, or 355.59 after the margins, and are not enough; 4319 rows give about 355.67 and are.
  if (length == 0 || (code != 0x8001 && code != 0x8003) || resY == 0) return false;
  // The paper length in millimetres, less the leading and trailing margins.
  return static_cast<double>(length) * 25.4 / resY - 6.499999999999999 - 3.5 >= 355.59999999999997;
}

int KRDevCtlScriptedModel::DoCreateOriginaliPreviewImageData(KRIMG* img, ImageDescription** desc, bool flag,
                                                             std::filesystem::path* url) {
  constexpr const char* kSource = "KRDevCtlPask";
  constexpr const char* kFunction = "DoCreateOriginaliPreviewImageData";
  // A set result skips the work and clears the path, so the caller does not pick up one from an
  // earlier page.
  if (const auto set = recordHook(kFunction, {flag ? 1 : 0})) {
    if (url) url->clear();
    return *set;
  }
  if (!img || !desc || !*desc || !url) {
    KRDEV_LOG_AS(kSource, kFunction, kKRDevErrGeneral, "The value of pKRIMG or hImg or url is null");
    return static_cast<int>(kKRDevErrGeneral);
  }
  // From here on a failure leaves an empty path, whereas the null check above returns without
  // touching it.
  url->clear();
  KRIMG* reduced = nullptr;
  uint32_t resolution = 0;
  KrSvcErr rc = KrSvcQDPreviewZoomImg(img, desc, &reduced, &resolution);
  if (static_cast<uint16_t>(rc) != 0) {
    KRDEV_LOG_AS(kSource, kFunction, static_cast<uint16_t>(rc), "The QDPreviewZoomImg returns an error");
    return static_cast<int>(static_cast<uint16_t>(rc));
  }
  // The resolution and depth of the reduced image go into a copy, so the caller's description
  // still fits the full-size face.
  ImageDescriptionHandle reducedDesc = KrSvcCopyImageDescription(desc);
  if (!reducedDesc) {
    KrSvcDisposeKRIMG(reduced);
    KRDEV_LOG_AS(kSource, kFunction, kKRDevErrGeneral, "The QDPreviewZoomImg returns an error");
    return static_cast<int>(kKRDevErrGeneral);
  }
  (*reducedDesc)->hRes = static_cast<int32_t>(resolution);
  (*reducedDesc)->vRes = static_cast<int32_t>(resolution);
  (*reducedDesc)->depth = static_cast<int16_t>(reduced->usDepth);
  KrSvcHandle jpeg = nullptr;
  rc = KrSvcCompressJPEG(reduced, reducedDesc, 389, 0, &jpeg);
  // No longer needed after compression whether that worked or not, so it is released before the
  // result is examined.
  KrSvcDisposeKRIMG(reduced);
  int result = 0;
  if (static_cast<uint16_t>(rc) != 0) {
    KRDEV_LOG_AS(kSource, kFunction, static_cast<uint16_t>(rc), "The QTJPEG_CompressJPEG() function returns an error");
    result = static_cast<int>(static_cast<uint16_t>(rc));
  } else {
    // The handle stays locked while its dereferenced pointer is in use. The number of bytes to
    // write comes from the reduced description, which is therefore disposed only at the end.
    KrSvcHLock(jpeg);
    result = WriteScanTempFile(*jpeg, (*reducedDesc)->dataSize, url, "DFCKFiles", ".dfcktemp", 2);
    KrSvcHUnlock(jpeg);
    if (result != 0) {
      KRDEV_LOG_AS(kSource, kFunction, static_cast<uint32_t>(result), "Creating DFCK temp file failed");
      url->clear();
    }
  }
  KrSvcDisposeHandle(jpeg);
  KrSvcHUnlock(reducedDesc);
  KrSvcDisposeHandle(reducedDesc);
  return result;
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
  // The status is written only on success; a failing call leaves the caller's structure as it was.
  if (rc == 0 && status) *status = scripted;
  return rc;
}

int KRDevCtlScriptedModel::DoLoadPaperEx(bool* firstSheet, bool* paperEnd, char* front, long frontSize,
                                         bool* carrierSheet, int* judgementValue) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must run before load() raises the counter: with one load done, index 0 is the sheet just
    // read. With none done the subtraction wraps, but the check of loads_ comes first and gives
    // false.
    const size_t previous = static_cast<size_t>(loads_) - 1;  // the sheet just read
    m_bPageEndConfirmed.store(loads_ > 0 && previous < sheets_.size() && sheets_[previous].pageEndConfirmedAfter);
  }
  // Without front image data there is nothing to judge, so the judgement outputs are withheld and
  // the size is recorded as -1.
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
  // The exchange succeeds only when the lock is free, so a second LockDevice without an
  // UnlockDevice between fails. A failing set result returns earlier and leaves the lock as it
  // was.
  return networkLock_.compare_exchange_strong(expected, true) ? 0 : static_cast<int>(0xE0020002u);
}

int KRDevCtlScriptedModel::UnlockDevice() {
  const int rc = record("UnlockDeviceWifi", {});
  // Released even when the hook is set to fail, and whether or not it was held.
  networkLock_.store(false);
  return rc;
}

void KRDevCtlScriptedModel::CloseConnection() { record("CloseConnection", {}); }

}  // namespace kr::test
