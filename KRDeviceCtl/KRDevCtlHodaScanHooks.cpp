// KRDevCtlHoda: the hooks of the scan job itself (window, scan start, image
// data, page pacing, the scan thread) and of the page image pipeline.
//
// This controller opens, checks and prepares a scanner of the family and runs
// every command of its set, but it does not drive a scan job yet: each hook
// below that a job needs answers 0xF0000001 with a console line, so a job
// started on it ends at once with that code instead of running half-built
// steps. The image framework's global parameters and the thread-safety switch
// are complete.
#include "KRDevCtlHoda.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"

namespace {

int notBuilt(const char* function) {
  KRDEV_LOG_AS("KRDevCtlHoda", function, kKRDevErrGeneral, "This controller does not run scan jobs");
  return static_cast<int>(kKRDevErrGeneral);
}

}  // namespace

int KRDevCtlHoda::CreateMainScanThread() { return notBuilt(__func__); }
int KRDevCtlHoda::DoSetWindowInfo() { return notBuilt(__func__); }
int KRDevCtlHoda::DoStartScan() { return notBuilt(__func__); }

int KRDevCtlHoda::DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) {
  if (front) *front = nullptr;
  if (back) *back = nullptr;
  if (frontSize) *frontSize = 0;
  if (backSize) *backSize = 0;
  return notBuilt(__func__);
}

int KRDevCtlHoda::DoAdjustmentAfterPageScan(bool, KR_IMAGEDATA_INFO*) { return notBuilt(__func__); }
int KRDevCtlHoda::DoScanDelay(bool, uint64_t*) { return notBuilt(__func__); }
int KRDevCtlHoda::DoClearDeviceDataBuf(bool) { return notBuilt(__func__); }
int KRDevCtlHoda::DoStartImageProcessing(ImageDescription**, KR_IMAGE_PARAMS*) { return notBuilt(__func__); }
int KRDevCtlHoda::DoFinishImageProcessing() { return KRDevCtl::DoFinishImageProcessing(); }

int KRDevCtlHoda::DoPrepareOptionImageProcessParams(KR_SCAN_IMAGE*, void** block) {
  if (block) *block = nullptr;
  return notBuilt(__func__);
}

int KRDevCtlHoda::DoSingleFacePreProcess(KRIMG**, ImageDescription**, bool, KR_IMAGE_PARAMS*) {
  return notBuilt(__func__);
}
int KRDevCtlHoda::DoDistortion(KRIMG**, ImageDescription**, bool) { return notBuilt(__func__); }

bool KRDevCtlHoda::IsA3CarrierSheetSize(unsigned long) { return false; }

int KRDevCtlHoda::DoCheckQTThreadSafe() {
  gQTThreadSafe.store(1);
  return 0;
}

void KRDevCtlHoda::CreateSvcImgGlobalParams(KRSVC_IMAGE_GLOBAL_PARAMS* global) {
  if (!global) return;
  KRDevCtl::CreateSvcImgGlobalParams(global);
  global->pModelGammaLUT1 = m_pCSGammaLUT;
  global->pModelGammaLUT2 = m_pCSDocGammaLUT;
}
