// The scan controller's calls into the parts of the manager that are not
// built yet: the crop tool and the system power watch. Each answers "not available" (kKRScanNotAvailable)
// or, where the call has no result, does nothing. The OCR client object is
// made and released here too.
#include "KRScanController.h"

#include <filesystem>
#include <system_error>

#include "KRDevCtl.h"
#include "KRExtAppConfigController.h"
#include "KROCRProcess.h"

// ----- crop tool ---------------------------------------------------------------------------
// The crop tool's exchange is built later: no automatic crop has failed, no
// overhead-model sheet waits for it and nothing is combined.
int KRScanController::isCropFailed() { return 0; }
bool KRScanController::getLenkSheetImgIndexAndCount(uint32_t*, uint32_t*, uint32_t*) { return false; }
uint32_t KRScanController::combineCropResultFiles() { return 0; }

KRExtAppConfigIface* KRScanController::extAppConfig() { return m_ctrlExtAppConfig.get(); }

// ----- system power -------------------------------------------------------------------
// System sleep and wake are not watched yet: no run loop to run or stop, and
// the callback has nothing to wake.
void KRScanController::CreateSystemPowerThread() {}
void KRScanController::stopSystemPowerThread() {}
void SystemPowerCallback(void*, uint32_t, uint32_t, void*) {}

// ----- OCR client -------------------------------------------------------------------
KROCRProcess* KRScanController::createOCRProcess() { return new KROCRProcess(this); }

// Stops a running searchable-PDF thread, then frees the job's page entries
// and the OCR client object. A thread that does not end within the bound
// still uses both: they are left to it.
void KRScanController::releaseOCRProcess() {
  if (!KRStopSearchablePDFThread(*this, kKRSearchableStopLimitMs)) return;
  KROCRProcess::releaseStructPDFOCRInfo(m_arrPDFInfoForOCR);
  delete m_ocrProcess;
  m_ocrProcess = nullptr;
}
