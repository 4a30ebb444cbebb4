// The scan controller's extension-application settings holder and its OCR
// client object, made and released here.
#include "KRScanController.h"

#include <filesystem>
#include <system_error>

#include "KRDevCtl.h"
#include "KRExtAppConfigController.h"
#include "KROCRProcess.h"

KRExtAppConfigIface* KRScanController::extAppConfig() { return m_ctrlExtAppConfig.get(); }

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
