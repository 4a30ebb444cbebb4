// A scripted scanner model for the device controller's tests: a concrete
// KRDevCtl that also implements the edition's operations (KRDevCtlGorskOps,
// KRDevCtlYumboWifiOps). Every hook records its call (name, arguments, thread,
// in order) and returns the result set with setResult (0 by default). A sheet
// script feeds the paper loading and the image data:
//
// - The first DoLoadPaper / DoLoadPaperEx loads sheet 0 (its loadResult is the
//   result; with no sheet scripted the result is emptyHopperResult). Each later
//   load follows the read of sheet k and loads sheet k+1: it reports paper end
//   when no sheet k+1 is scripted or sheet k has paperEndAfter, and returns
//   0xD0040050 when sheet k has doubleFeed (the Ex forms also give its carrier
//   judgement), else sheet k+1's loadResult.
// - A DoStartScan before any load (the network model) brings sheet 0 in.
// - DoStartScan returns the sheet's startScanResult; DoGetImageData returns
//   malloc'd copies of the sheet being read (getImageDataResult when non-zero);
//   DoAdjustmentAfterPageScan returns the sheet's image data information.
//
// Results set with setResult override the script for that hook. The scan thread
// body that CreateMainScanThread starts (detached) is `scanThreadBody`; without
// one no thread starts. DoImageProcess runs `imageProcess` when set (it owns the
// page buffers then), else frees the buffers and returns 0. DoCheckReturnError
// returns its code unless `checkReturnError` is set.
//
// Page pipeline (`pipeline`): Scripted as above; Base runs KRDevCtl::DoImageProcess
// and Edition DoImageProcessByScanType (the edition's scanners' pipeline), both
// after recording the call. With `pipelineHooks` the image hooks behave as the
// edition's controllers' do: DoStartImageProcessing and DoDistortion do nothing;
// DoSingleFacePreProcess crops business-card sizes (page-size codes 53 and
// 0x8036) to the option block's size, a judged carrier sheet to the centred
// 220 mm band, and otherwise only writes the option block's height;
// IsA3CarrierSheetSize judges the paper length of the automatic sizes; and
// DoSetWindowInfo sets m_bSkipCarrierJudge unless the size is automatic. A
// result set with setResult for one of these hooks is returned without its work.
// `imageOptions` is the option block DoPrepareOptionImageProcessParams hands
// out (a malloc'd KRScriptedImageOptions; none when unset).
// DoCreateOriginaliPreviewImageData makes the overhead model's original-image
// preview: a reduced JPEG copy of the face as a "DFCKFiles" temporary file.
//
// DoInitailize gives the colour profile name kKRScriptedProfileName; call
// KRScriptedInstallBundle() first so that Initialize finds it in the main
// bundle's resources. Safe to call from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRDevCtl.h"

namespace kr::test {

inline constexpr const char* kKRScriptedProfileName = "KRScriptedDevice.icc";

// A matrix/tone-curve RGB device profile (sRGB primaries, gamma 2.2) as the
// image framework's colour-world builder accepts it.
std::string KRScriptedColourProfile();
// Makes "<folder>/Scripted.app/Contents/Resources" with the profile (and,
// when given, more named resources) and makes that bundle the main bundle.
// Returns the bundle's path.
std::string KRScriptedInstallBundle(const std::string& folder,
                                    const std::map<std::string, std::string>& extraResources = {});

struct KRScriptedSheet {
  std::vector<uint8_t> front;         // JPEG bytes of the front face
  std::vector<uint8_t> back;          // empty: simplex
  int loadResult = 0;                 // result of the load that brings this sheet in
  int startScanResult = 0;            // DoStartScan for this sheet
  int getImageDataResult = 0;         // DoGetImageData for this sheet
  KR_IMAGEDATA_INFO info = {0, 0, 0};  // DoAdjustmentAfterPageScan
  bool paperEndAfter = false;         // the load after this sheet reports paper end
  bool doubleFeed = false;            // the load after this sheet reports a double feed
  bool carrierSheet = false;          // ... judged the carrier sheet
  int judgementValue = 1;
  // The USB DoLoadPaperEx after this sheet confirms that it left the scanner
  // (m_bPageEndConfirmed) before giving its result; other loads clear it.
  bool pageEndConfirmedAfter = false;
};

// The option block of the scripted model: the crop size of the page, pixels.
struct KRScriptedImageOptions {
  uint32_t width;
  uint32_t height;   // 0: the block gives no height
  bool roundTo8;     // round the height down to a multiple of 8
};

class KRDevCtlScriptedModel : public KRDevCtl, public KRDevCtlGorskOps, public KRDevCtlYumboWifiOps {
 public:
  struct Call {
    std::string name;
    std::vector<long> args;
    std::thread::id thread;
  };

  explicit KRDevCtlScriptedModel(uint8_t hardwareType = kKRHardwareTypeEdition);
  ~KRDevCtlScriptedModel() override;

  // ----- script and results ---------------------------------------------------------
  void setSheets(std::vector<KRScriptedSheet> sheets);
  // The result a hook returns from now on (overrides the sheet script).
  void setResult(const std::string& hook, int result);
  void clearResult(const std::string& hook);
  int emptyHopperResult = static_cast<int>(0xD0040006u);
  // Counters DoGetCount reports; DoClearCount(1) / (2) zero the second / third.
  void setCounters(unsigned long c1, unsigned long c2, unsigned long c3);
  // The hardware status GetHardwareStatus reports.
  void setHardwareStatus(const KRGorsk_HARDWARE_STATUS& status);
  // The profile name DoInitailize gives.
  void setProfileName(const std::string& name);

  std::function<void(KRDevCtl*)> scanThreadBody;
  // Runs after each recorded call, on the calling thread, with the hook's name
  // (for example to change the transport's state as a real model would).
  std::function<void(const std::string&)> onCall;
  std::function<int(KR_IMAGE_PARAMS*, bool)> imageProcess;
  std::function<int(unsigned long)> checkReturnError;

  // Which page pipeline DoImageProcess runs (see above).
  enum class Pipeline { Scripted, Base, Edition };
  Pipeline pipeline = Pipeline::Scripted;
  // The edition's image hooks in place of the recording ones.
  bool pipelineHooks = false;
  std::optional<KRScriptedImageOptions> imageOptions;

  // ----- what happened ---------------------------------------------------------------
  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const std::string& name) const;
  std::vector<std::string> callNames() const;
  size_t countOf(const std::string& name) const;
  void clearCalls();
  // Sheets handed out by DoGetImageData so far.
  int sheetsRead() const;
  // Records a call that another controller made (a test model whose hooks
  // this model scripts) and returns the result set for it with setResult, if any.
  std::optional<int> recordCall(const std::string& name, std::vector<long> args);
  // The network lock is held.
  bool networkLocked() const { return networkLock_.load(); }

  // ----- the protected state, for assertions ------------------------------------------
  uint32_t sheetIndex() const { return m_ulSheetIndex; }
  void setSheetIndex(uint32_t v) { m_ulSheetIndex = v; }
  bool carrierSheet() const { return m_bCarrierSheet; }
  void setCarrierSheet(bool v) { m_bCarrierSheet = v; }
  uint8_t carrierSheetMode() const { return m_ucCarrierSheetMode; }
  void setSkipCarrierJudge(bool v) { m_bSkipCarrierJudge = v; }
  bool batchForced() const { return m_bForceBatch; }
  void setPatchJPEGHeight(bool v) { m_bPatchJPEGHeight = v; }
  bool patchJPEGHeight() const { return m_bPatchJPEGHeight; }
  void setCarrierSheetMode(uint8_t v) { m_ucCarrierSheetMode = v; }
  bool skipCarrierJudge() const { return m_bSkipCarrierJudge; }
  int32_t reservedWord() const { return m_iReserved; }
  const GAMMA_LUT* docGammaLUT() const { return m_pDocGammaLUT; }
  const GAMMA_LUT* const* gammaLUTs1() const { return m_pGammaLUTs1; }
  const GAMMA_LUT* const* gammaLUTs2() const { return m_pGammaLUTs2; }
  std::deque<KR_SCAN_IMAGE*>* pageQueue() const { return m_arrScanImage; }
  void setDocGammaLUT(GAMMA_LUT* lut) { m_pDocGammaLUT = lut; }
  void setBizGammaLUT(GAMMA_LUT* lut) { m_pBizGammaLUT = lut; }
  void setGammaLUT(int array, int index, GAMMA_LUT* lut);

  // ----- the pipeline's steps, for tests that call them directly ----------------------
  using KRDevCtl::DoImageProcessByScanType;
  using KRDevCtl::DoImageProcessFixed;
  using KRDevCtl::DoImageProcessAuto;
  using KRDevCtl::SetDescriptionFields;
  using KRDevCtl::JudgeCarrierSheet;
  using KRDevCtl::UniteCarrierImages;
  using KRDevCtl::HandOverTwoFaceCarrierSheet;
  using KRDevCtl::SvcSheet;
  using KRDevCtl::TakeSvcSheetResults;

  // ----- KRDevCtl hooks ------------------------------------------------------------------
  int DoInitailize(std::string* profileName) override;
  int DoCreateDevice() override;
  int DoReleaseDevice() override;
  int DoReadCustProps(uint16_t id, KR_PROPVALUE* value) override;
  int DoWriteCustProp(uint16_t id, KR_PROPVALUE value) override;
  int CreateMainScanThread() override;
  int DoCheckDeviceCondition() override;
  int DoCheckScanReady() override;
  int JobEnd() override;
  int DoButtonDectect(bool* pressed) override;
  int DoCheckReturnError(unsigned long code) override;
  int DoBatch(bool enter) override;
  int DoCheckPropList() override;
  int DoScanModeSetting() override;
  int DoSetWindowInfo() override;
  int DoADFCheck() override;
  int DoSendLUTTable() override;
  int DoTryLampOn() override;
  int DoLoadPaper(bool* firstSheet, bool* paperEnd) override;
  int DoStartScan() override;
  int DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) override;
  int DoAdjustmentAfterPageScan(bool firstPage, KR_IMAGEDATA_INFO* info) override;
  int DoScanDelay(bool firstPage, uint64_t* pageStart) override;
  int DoClearDeviceDataBuf(bool discard) override;
  int DoImageProcess(KR_IMAGE_PARAMS* params, bool firstPage) override;
  int DoStartImageProcessing(ImageDescription** desc, KR_IMAGE_PARAMS* params) override;
  int DoFinishImageProcessing() override;
  int DoPrepareOptionImageProcessParams(KR_SCAN_IMAGE* image, void** block) override;
  int DoSingleFacePreProcess(KRIMG** img, ImageDescription** desc, bool front, KR_IMAGE_PARAMS* params) override;
  int DoDistortion(KRIMG** img, ImageDescription** desc, bool front) override;
  int DoGetCount(unsigned long* c1, unsigned long* c2, unsigned long* c3) override;
  int DoClearCount(uint8_t which) override;
  int DoCheckQTThreadSafe() override;
  bool IsA3CarrierSheetSize(unsigned long length) override;
  int DoCreateOriginaliPreviewImageData(KRIMG* img, ImageDescription** desc, bool flag,
                                        std::filesystem::path* url) override;

  // ----- the edition's operations ---------------------------------------------------------
  int DoCheckDeviceIsReserve(bool* reserved) override;
  int DoEEPRomUpdate() override;
  int GetHardwareStatus(KRGorsk_HARDWARE_STATUS* status) override;
  int DoLoadPaperEx(bool* firstSheet, bool* paperEnd, char* front, long frontSize, bool* carrierSheet,
                    int* judgementValue) override;
  int DoLoadPaperEx(bool* paperEnd, char* front, long frontSize, bool* carrierSheet, int* judgementValue) override;
  int LockDevice() override;
  int UnlockDevice() override;
  void CloseConnection() override;

 private:
  // Records the call; returns the set result, or `scripted` when none is set.
  int record(const char* name, std::vector<long> args, int scripted = 0);
  // Records the call; the result set for it, if any.
  std::optional<int> recordHook(const char* name, std::vector<long> args);
  // The edition's crop of DoSingleFacePreProcess.
  int preProcessFace(KRIMG** img, ImageDescription** desc, KR_IMAGE_PARAMS* params);
  // The shared loading step of the three load hooks.
  int load(const char* name, bool* firstSheet, bool* paperEnd, bool* carrierSheet, int* judgementValue,
           std::vector<long> args);

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<std::string, int> results_;
  std::vector<KRScriptedSheet> sheets_;
  int loads_ = 0;       // load calls so far
  int reading_ = -1;    // the sheet currently in the reader
  int read_ = 0;        // sheets handed out
  unsigned long counters_[3] = {0, 0, 0};
  KRGorsk_HARDWARE_STATUS hardwareStatus_ = {};
  std::string profileName_ = kKRScriptedProfileName;
  std::atomic<bool> networkLock_{false};
};

}  // namespace kr::test
