/*
 * Splits a controller's hooks between a script and the real controller code, so that the real
 * image path can run without a scanner. Device hooks are answered by script_, a separate object
 * held by reference. Image hooks first report to script_ and go on to the real implementation
 * unless a result was set for them. The scan thread started here calls back into these same hooks,
 * so the object has to stay alive until that thread has ended.
 */
#include "KRDevCtlPaskTestModel.h"

#include <thread>

namespace kr::test {

KRDevCtlPaskTestModel::KRDevCtlPaskTestModel(KRDevCtlScriptedModel& script, uint8_t hardwareType) : script_(script) {
  // The type is set on this object; script_ has a type of its own, which this call does not
  // change.
  SetDeviceType(hardwareType);
}

KRDevCtlPaskTestModel::~KRDevCtlPaskTestModel() {
  // The base destructor waits for a running scan thread; wait here already,
  // while this object's hooks are still there for that thread.
  if (GetScanRunning()) WaitForScanThreadEnd(KRDevCtlWaitLimitMs());
}

// ----- device hooks ----------------------------------------------------------------------------

int KRDevCtlPaskTestModel::DoInitailize(std::string* profileName) { return script_.DoInitailize(profileName); }
// Plain forwards like this one run on script_, so they neither read nor change this controller's
// own fields. A hook that needs those fields has to be written out, as DoBatch is.
int KRDevCtlPaskTestModel::DoCreateDevice() { return script_.DoCreateDevice(); }
int KRDevCtlPaskTestModel::DoReleaseDevice() { return script_.DoReleaseDevice(); }
int KRDevCtlPaskTestModel::DoReadCustProps(uint16_t id, KR_PROPVALUE* value) {
  return script_.DoReadCustProps(id, value);
}
int KRDevCtlPaskTestModel::DoWriteCustProp(uint16_t id, KR_PROPVALUE value) {
  return script_.DoWriteCustProp(id, value);
}

int KRDevCtlPaskTestModel::CreateMainScanThread() {
  // Without a set result the call counts as successful.
  const int rc = script_.recordCall("CreateMainScanThread", {}).value_or(0);
  // A nonzero result stands for a failed start and no thread is made. With an empty scanThreadBody
  // the start succeeds but nothing runs.
  if (rc != 0 || !script_.scanThreadBody) return rc;
  // The thread gets its own copy of the body but only a plain pointer to this controller. As it is
  // detached, nobody can join it: its end is awaited through WaitForScanThreadEnd, as the
  // destructor does.
  std::thread(script_.scanThreadBody, this).detach();
  return 0;
}

int KRDevCtlPaskTestModel::DoCheckDeviceCondition() { return script_.DoCheckDeviceCondition(); }
int KRDevCtlPaskTestModel::DoCheckScanReady() { return script_.DoCheckScanReady(); }
int KRDevCtlPaskTestModel::JobEnd() { return script_.JobEnd(); }
int KRDevCtlPaskTestModel::DoButtonDectect(bool* pressed) { return script_.DoButtonDectect(pressed); }
int KRDevCtlPaskTestModel::DoCheckReturnError(unsigned long code) { return script_.DoCheckReturnError(code); }

int KRDevCtlPaskTestModel::DoBatch(bool enter) {
  // Records m_bForceBatch of this controller as the second argument, so a test can see its value
  // at the moment of the call. Entering batch mode without force is recorded as {1, 0}.
  const int rc = script_.recordCall("DoBatch", {enter ? 1 : 0, m_bForceBatch ? 1 : 0}).value_or(0);
  // The mode changes even if the script answers with an error.
  m_bBatchMode = enter;
  return rc;
}

int KRDevCtlPaskTestModel::DoCheckPropList() { return script_.DoCheckPropList(); }
int KRDevCtlPaskTestModel::DoScanModeSetting() { return script_.DoScanModeSetting(); }
int KRDevCtlPaskTestModel::DoADFCheck() { return script_.DoADFCheck(); }
int KRDevCtlPaskTestModel::DoSendLUTTable() { return script_.DoSendLUTTable(); }
int KRDevCtlPaskTestModel::DoTryLampOn() { return script_.DoTryLampOn(); }
int KRDevCtlPaskTestModel::DoLoadPaper(bool* firstSheet, bool* paperEnd) {
  return script_.DoLoadPaper(firstSheet, paperEnd);
}
int KRDevCtlPaskTestModel::DoStartScan() { return script_.DoStartScan(); }
int KRDevCtlPaskTestModel::DoGetImageData(char** front, unsigned long* frontSize, char** back,
                                          unsigned long* backSize) {
  return script_.DoGetImageData(front, frontSize, back, backSize);
}
int KRDevCtlPaskTestModel::DoAdjustmentAfterPageScan(bool firstPage, KR_IMAGEDATA_INFO* info) {
  return script_.DoAdjustmentAfterPageScan(firstPage, info);
}
int KRDevCtlPaskTestModel::DoScanDelay(bool firstPage, uint64_t* pageStart) {
  return script_.DoScanDelay(firstPage, pageStart);
}
int KRDevCtlPaskTestModel::DoClearDeviceDataBuf(bool discard) { return script_.DoClearDeviceDataBuf(discard); }
int KRDevCtlPaskTestModel::DoGetCount(unsigned long* c1, unsigned long* c2, unsigned long* c3) {
  return script_.DoGetCount(c1, c2, c3);
}
int KRDevCtlPaskTestModel::DoClearCount(uint8_t which) { return script_.DoClearCount(which); }

int KRDevCtlPaskTestModel::SetWindow(KRHoda_WINDOW_INFO* front, KRHoda_WINDOW_INFO* back) {
  // Notes only whether each window was given, not its contents: a front window alone is recorded
  // as {1, 0}.
  return script_.recordCall("SetWindow", {front ? 1 : 0, back ? 1 : 0}).value_or(0);
}

// ----- image hooks -----------------------------------------------------------------------------

int KRDevCtlPaskTestModel::DoSetWindowInfo() {
  // The test is for the presence of a result, not for its value: a set 0 also skips the real work
  // and reports success. The other image hooks with this form behave alike.
  if (const auto set = script_.recordCall("DoSetWindowInfo", {})) return *set;
  // The class name in front is needed: a plain call would be dispatched to this override again and
  // never end.
  return KRDevCtlPask::DoSetWindowInfo();
}

int KRDevCtlPaskTestModel::DoImageProcess(KR_IMAGE_PARAMS* params, bool firstPage) {
  // The return value of recordCall is not used here, so a set result does not stop the pipeline. A
  // null params is recorded as -1 for both sizes, which keeps it apart from a face of size 0.
  script_.recordCall("DoImageProcess", {firstPage ? 1 : 0, params ? static_cast<long>(params->ulFrontSize) : -1,
                                        params ? static_cast<long>(params->ulBackSize) : -1});
  // Names the base class directly and so passes over the override of KRDevCtlPask.
  if (script_.pipeline == KRDevCtlScriptedModel::Pipeline::Base) return KRDevCtl::DoImageProcess(params, firstPage);
  return KRDevCtlPask::DoImageProcess(params, firstPage);
}

int KRDevCtlPaskTestModel::DoStartImageProcessing(ImageDescription** desc, KR_IMAGE_PARAMS* params) {
  if (const auto set = script_.recordCall("DoStartImageProcessing", {})) return *set;
  return KRDevCtlPask::DoStartImageProcessing(desc, params);
}

int KRDevCtlPaskTestModel::DoFinishImageProcessing() {
  if (const auto set = script_.recordCall("DoFinishImageProcessing", {})) return *set;
  return KRDevCtlPask::DoFinishImageProcessing();
}

int KRDevCtlPaskTestModel::DoPrepareOptionImageProcessParams(KR_SCAN_IMAGE* image, void** block) {
  if (const auto set = script_.recordCall("DoPrepareOptionImageProcessParams", {})) {
    // With a forced result no block is made. Clearing the pointer keeps a caller that frees the
    // block afterwards from using an old value.
    if (block) *block = nullptr;
    return *set;
  }
  return KRDevCtlPask::DoPrepareOptionImageProcessParams(image, block);
}

int KRDevCtlPaskTestModel::DoSingleFacePreProcess(KRIMG** img, ImageDescription** desc, bool front,
                                                  KR_IMAGE_PARAMS* params) {
  // A forced result leaves the image and the description as the caller passed them. The recorded
  // flag tells the front (1) from the back (0).
  if (const auto set = script_.recordCall("DoSingleFacePreProcess", {front ? 1 : 0})) return *set;
  return KRDevCtlPask::DoSingleFacePreProcess(img, desc, front, params);
}

int KRDevCtlPaskTestModel::DoDistortion(KRIMG** img, ImageDescription** desc, bool front) {
  if (const auto set = script_.recordCall("DoDistortion", {front ? 1 : 0})) return *set;
  return KRDevCtlPask::DoDistortion(img, desc, front);
}

int KRDevCtlPaskTestModel::DoCheckQTThreadSafe() {
  if (const auto set = script_.recordCall("DoCheckQTThreadSafe", {})) return *set;
  return KRDevCtlPask::DoCheckQTThreadSafe();
}

bool KRDevCtlPaskTestModel::IsA3CarrierSheetSize(unsigned long length) {
  // A set result is read as a truth value: 0 forces "not this size", and other values force "this
  // size".
  if (const auto set = script_.recordCall("IsA3CarrierSheetSize", {static_cast<long>(length)})) return *set != 0;
  return KRDevCtlPask::IsA3CarrierSheetSize(length);
}

int KRDevCtlPaskTestModel::DoCreateOriginaliPreviewImageData(KRIMG* img, ImageDescription** desc, bool flag,
                                                             std::filesystem::path* url) {
  if (const auto set = script_.recordCall("DoCreateOriginaliPreviewImageData", {flag ? 1 : 0})) {
    // The path is emptied together with the forced result, so the caller cannot take an earlier
    // path for a new preview.
    if (url) url->clear();
    return *set;
  }
  return KRDevCtlPask::DoCreateOriginaliPreviewImageData(img, desc, flag, url);
}

}  // namespace kr::test
